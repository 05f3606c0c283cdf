// Giving back what an open data file holds: its OS file, its page buffers
// and, for an in-memory file, its pages.  Nothing is written.
#pragma once

namespace vv {

struct FileControl;

void releaseFileResources(FileControl* fc);

}  // namespace vv
