// Copying attribute values out of a record: by id, or walking the items in
// stored order with the file's attribute cursor.
//
// A copy goes into the caller's buffer or into a new block of the value's
// size plus one byte (released with znreleaseatt).  Into a buffer only what
// fits is copied: whole values for arrays, a cut text with its terminator.
// The count handed back is always the stored one, so a caller can tell that
// it got less.
#include <cstring>

#include "engine/errors.h"
#include "engine/le.h"
#include "engine/monitor.h"
#include "record/attribute.h"
#include "record/record_file.h"
#include "vadevudez.h"

namespace vv {

namespace {

// The copy-out rule.  A negative size, or a text buffer without room for
// its terminator, gets nothing and gives null.
void* copyValues(const std::uint8_t* rec, const Item& it, void* buffer, int size) {
    int n = it.count;
    const int s = it.itemSize;
    const bool text = it.type == ZN_DT_STRING;
    std::uint8_t* out;
    if (buffer) {
        if (size < (text ? 1 : 0)) return nullptr;
        if (text) {
            if (n + 1 > size) n = size - 1;
        } else if (n * s > size) {
            n = size / s;
        }
        out = static_cast<std::uint8_t*>(buffer);
    } else {
        out = static_cast<std::uint8_t*>(zn_alloc_mem(static_cast<zn_ulong>(n * s + 1), 0));
        if (!out) {
            reportError(ZN_E_NO_MEMORY, nullptr);
            return nullptr;
        }
        monitorAdjustAttributes(1);
        out[n * s] = 0;
    }
    std::memcpy(out, rec + it.value, static_cast<std::size_t>(n * s));
    if (text) out[n] = 0;
    return out;
}

void clearFirstByte(void* buffer, int size) {
    if (buffer && size > 0) *static_cast<std::uint8_t*>(buffer) = 0;
}

// The item at the walk's new cursor, or null when the walk is over.
void* copyAtCursor(RecordFile* fc, const std::uint8_t* rec, int cursor, std::int16_t* attId,
                   std::int16_t* count, void* buffer, int size) {
    const int len = get16(rec);
    // An id of 0 ends the area: the walk is over rather than broken.
    if (cursor > 0 && cursor + 2 <= len && get16(rec + cursor) == 0) cursor = 0;
    fc->attCursor = static_cast<std::int16_t>(cursor);
    if (cursor <= 0) {
        clearFirstByte(buffer, size);
        return nullptr;
    }
    Item it;
    const bool readable = readItem(fc, rec, len, cursor, &it);
    if (attId) *attId = static_cast<std::int16_t>(it.id);
    if (!readable) return nullptr;
    if (count) *count = static_cast<std::int16_t>(it.count);
    return copyValues(rec, it, buffer, size);
}

}  // namespace

void* copyAttribute(const RecordFile* fc, const std::uint8_t* rec, int id, std::int16_t* count,
                    void* buffer, int size) {
    const int len = get16(rec);
    // Ids are positive; 0 and below are refused before anything is touched.
    if (id <= 0 || len <= attributeAreaStart(fc)) return nullptr;
    Item it;
    if (findItem(fc, rec, id, &it) != Lookup::Found) {
        clearFirstByte(buffer, size);
        return nullptr;
    }
    if (it.end == 0) return nullptr;
    if (count) *count = static_cast<std::int16_t>(it.count);
    return copyValues(rec, it, buffer, size);
}

void* copyFirstAttribute(RecordFile* fc, void* record, std::int16_t* attId, std::int16_t* count, void* buffer,
                         std::int16_t size) {
    if (count) *count = 0;
    if (!fc || !record) return nullptr;
    const auto* rec = static_cast<const std::uint8_t*>(record);
    const int len = get16(rec);
    const int start = attributeAreaStart(fc);
    const int cursor = len < start ? -2 : (len == start ? 0 : start);
    return copyAtCursor(fc, rec, cursor, attId, count, buffer, size);
}

void* copyNextAttribute(RecordFile* fc, void* record, std::int16_t* attId, std::int16_t* count, void* buffer,
                        std::int16_t size) {
    if (count) *count = 0;
    if (!fc || !record) return nullptr;
    if (fc->attCursor <= 0) {
        clearFirstByte(buffer, size);
        return nullptr;
    }
    const auto* rec = static_cast<const std::uint8_t*>(record);
    const int cursor = nextItem(fc, rec, fc->attCursor);
    return copyAtCursor(fc, rec, cursor, attId, count, buffer, size);
}

void* copyAttributeOf(RecordFile* fc, void* record, std::int16_t attId, std::int16_t* count, void* buffer,
                      std::int16_t size) {
    if (count) *count = 0;
    if (!fc || !record) return nullptr;
    return copyAttribute(fc, static_cast<const std::uint8_t*>(record), attId, count, buffer, size);
}

}  // namespace vv
