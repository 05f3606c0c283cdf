// The shipped library's fault seam: nothing ever fails on purpose.
#include "platform/fault.h"

namespace vv::plat {

bool faultHit(FaultPoint) { return false; }

}  // namespace vv::plat
