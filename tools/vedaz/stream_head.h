// The head of a stream file: its 32-byte header and, when the stream
// begins with one, its block of user types.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "file_bytes.h"
#include "inspect/inspect.h"

namespace vedaz {

struct StreamHead {
    std::int16_t version = 0;
    vv::StreamLayout layout{};
    std::vector<std::pair<std::int16_t, std::int16_t>> userTypes;
};

// The layout fields of a stream's 32-byte header.
vv::StreamLayout decodeStreamLayout(const std::uint8_t* header);

// False when the file is shorter than a header or does not begin with the
// signature.  The version and layout are handed out as they are.
bool readStreamHead(const FileBytes& f, StreamHead& out);

}  // namespace vedaz
