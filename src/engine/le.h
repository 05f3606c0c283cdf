// Little-endian field access for everything the engine keeps on disk or in
// record buffers.  Fields are read and written byte by byte so that the
// layout never depends on the host's byte order or alignment.
#pragma once

#include <cstdint>

namespace vv {

inline std::uint16_t getU16(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline std::int16_t get16(const void* p) { return static_cast<std::int16_t>(getU16(p)); }

inline std::uint32_t getU32(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
inline std::int32_t get32(const void* p) { return static_cast<std::int32_t>(getU32(p)); }

inline void putU16(void* p, std::uint16_t v) {
    auto* b = static_cast<std::uint8_t*>(p);
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put16(void* p, std::int16_t v) { putU16(p, static_cast<std::uint16_t>(v)); }

inline void putU32(void* p, std::uint32_t v) {
    auto* b = static_cast<std::uint8_t*>(p);
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
    b[2] = static_cast<std::uint8_t>(v >> 16);
    b[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void put32(void* p, std::int32_t v) { putU32(p, static_cast<std::uint32_t>(v)); }

inline std::uint64_t getU64(const void* p) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint64_t>(getU32(b)) | (static_cast<std::uint64_t>(getU32(b + 4)) << 32);
}
inline void putU64(void* p, std::uint64_t v) {
    auto* b = static_cast<std::uint8_t*>(p);
    putU32(b, static_cast<std::uint32_t>(v));
    putU32(b + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace vv
