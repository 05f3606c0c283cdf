// CZnStreamBuffer: a stream held as one block from the engine's allocator.
// Copies duplicate the bytes, so that every block has one owner.
#include "classes/core.h"

CZnStreamBuffer::CZnStreamBuffer() : bufferLength(0), bufferData(nullptr) {}

CZnStreamBuffer::~CZnStreamBuffer() { reset(); }

// A copy that runs out of memory is empty, as a failed copyDataFrom.
CZnStreamBuffer::CZnStreamBuffer(const CZnStreamBuffer& other) : CZnStreamBuffer() {
    copyDataFrom(other.bufferData, other.bufferLength);
}

CZnStreamBuffer& CZnStreamBuffer::operator=(const CZnStreamBuffer& other) {
    if (this != &other) copyDataFrom(other.bufferData, other.bufferLength);
    return *this;
}

CZnStreamBuffer::CZnStreamBuffer(CZnStreamBuffer&& other) noexcept
    : bufferLength(other.bufferLength), bufferData(other.bufferData) {
    other.bufferLength = 0;
    other.bufferData = nullptr;
}

CZnStreamBuffer& CZnStreamBuffer::operator=(CZnStreamBuffer&& other) noexcept {
    if (this != &other) {
        reset();
        bufferLength = other.bufferLength;
        bufferData = other.bufferData;
        other.bufferLength = 0;
        other.bufferData = nullptr;
    }
    return *this;
}

void CZnStreamBuffer::reset() {
    zn_free_mem(bufferData);
    bufferData = nullptr;
    bufferLength = 0;
}

zn_long CZnStreamBuffer::length() const { return bufferLength; }

const unsigned char* CZnStreamBuffer::data() const { return bufferData; }

bool CZnStreamBuffer::copyDataFrom(const void* bytes, zn_long length) {
    // The new block is filled before the old one is freed: the bytes may be
    // this buffer's own.
    unsigned char* copy = nullptr;
    if (bytes && length > 0) {
        copy = static_cast<unsigned char*>(zn_alloc_mem(static_cast<zn_ulong>(length), vv::objects::kTag));
        if (copy) std::memcpy(copy, bytes, static_cast<std::size_t>(length));
    }
    reset();
    if (!copy) return false;
    bufferData = copy;
    bufferLength = length;
    return true;
}
