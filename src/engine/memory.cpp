// The engine's allocator.  Every block handed to the application comes from
// here so that the application can give it back through the engine, whatever
// runtime the application itself was built with.
#include <cstdlib>

#include "platform/fault.h"
#include "vadevudez.h"

extern "C" {

// The tag names the allocation site for debugging; it does not change what
// is allocated.
void* zn_alloc_mem(zn_ulong size, zn_long /*tag*/) {
    if (vv::plat::faultHit(vv::plat::FaultPoint::Alloc)) return nullptr;
    return std::malloc(size ? size : 1);
}

void* zn_realloc_mem(void* p, zn_ulong size, zn_long /*tag*/) {
    // A failed reallocation leaves the block as it was, as realloc does.
    if (vv::plat::faultHit(vv::plat::FaultPoint::Alloc)) return nullptr;
    return std::realloc(p, size ? size : 1);
}

void zn_free_mem(void* p) { std::free(p); }

}  // extern "C"
