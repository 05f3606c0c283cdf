// The shipped library's fault seam: nothing ever fails on purpose.
#include "platform/fault.h"

namespace vv::plat {

bool faultHit(FaultPoint) { return false; }

void ioObserve(IoEvent, FileHandle, const wchar_t*, std::int64_t, const void*, std::int64_t) {}

void beforeLock() {}

}  // namespace vv::plat
