// VIrozi: the open data file as a stream, and a stream as the object's new
// (in-memory) data file.
#include "classes/core.h"

namespace {

using Core = VIroziCore;

}  // namespace

bool VIrozi::writeStreamBuffer(CZnStreamBuffer& buffer) {
    if (!initStatus(false)) return false;
    buffer.reset();
    zn_long length = 0;
    void* block = zncreatestreambuf(fileHandle, &length);
    // The engine's block is given back with znreleasestreambuf, the buffer's
    // own with zn_free_mem: the bytes are copied across.
    bool copied = block && length > 0 && buffer.copyDataFrom(block, length);
    if (block) znreleasestreambuf(block);
    return copied || Core::fail(*this, ZN_E_NO_MEMORY);
}

bool VIrozi::writeStreamFile(const char* path) {
    if (!initStatus(false)) return false;
    if (!path) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    std::int16_t rc = znwritestream(fileHandle, path);
    return rc == 0 || Core::fail(*this, rc);
}

bool VIrozi::writeStreamFile(const wchar_t* path) {
    if (!initStatus(false)) return false;
    if (!path) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    std::int16_t rc = znwritestreamw(fileHandle, path);
    return rc == 0 || Core::fail(*this, rc);
}

bool VIrozi::readStreamFile(const char* path) {
    closeDatabase();
    if (!path) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    return Core::adoptStream(*this, znreadstream(path));
}

bool VIrozi::readStreamFile(const wchar_t* path) {
    closeDatabase();
    if (!path) return Core::fail(*this, ZN_E_NULL_ATTRIBUTE);
    return Core::adoptStream(*this, znreadstreamw(path));
}

bool VIrozi::readStreamBuffer(const unsigned char* data, zn_long length) {
    closeDatabase();
    if (!data || length <= 0) return Core::fail(*this, ZN_E_FILE_FORMAT);
    return Core::adoptStream(*this, znreadstreambuf(data, length));
}

bool VIrozi::readStreamBuffer(const CZnStreamBuffer& buffer) {
    return readStreamBuffer(buffer.data(), buffer.length());
}
