// Writing a data file as a stream: into a stream file, or into a memory
// block that the caller then owns.
#include "vadevudez.h"

extern "C" {

void znreleasestreambuf(void* block) { zn_free_mem(block); }

}  // extern "C"
