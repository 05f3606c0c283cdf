// Inserting, replacing and removing items in a record.
//
// A record holds at most one item per attribute id and keeps its items in
// the order of first insertion: a replacement is rewritten where the old
// item stands, moving only the bytes behind it, and a new attribute goes
// after the last item.  The block is reallocated only when the item's
// length changes.
//
// Every check comes before the first byte is moved, so a refused insertion
// leaves the record exactly as it was.  Unlike a plain realloc-or-free, a
// record that cannot grow is also left as it was, still the caller's: only
// the new value is lost, never the record.
#include <cstring>

#include "engine/errors.h"
#include "engine/le.h"
#include "record/attribute.h"
#include "record/record_file.h"
#include "vadevudez.h"

namespace vv {

std::int16_t refuseRecordSize(RecordFile* fc) {
    reportWarning(kWarnMaxRecordLen, "Maximum record len!");
    return failWith(fc, static_cast<std::int16_t>(ZN_E_RECSIZE));
}

std::int16_t removeAttribute(RecordFile* fc, std::uint8_t* rec, int id) {
    if (id <= 0) return ZN_E_TYPE_CONFLICT;
    const int len = get16(rec);
    const int start = attributeAreaStart(fc);
    if (len < start) return -1;
    if (len == start) return 0;
    Item it;
    switch (findItem(fc, rec, id, &it)) {
    case Lookup::AbsentAtEnd:
    case Lookup::AbsentAtZero:
        return 0;
    case Lookup::Broken:
        return -1;
    case Lookup::Found:
        break;
    }
    if (it.end == 0) return -1;
    std::memmove(rec + it.offset, rec + it.end, static_cast<std::size_t>(len - it.end));
    put16(rec, static_cast<std::int16_t>(len - (it.end - it.offset)));
    return 1;
}

std::int16_t insertAttribute(RecordFile* fc, std::uint8_t** record, int id, const void* value,
                             int count) {
    if (id <= 0 || count < 0) return ZN_E_TYPE_CONFLICT;
    std::uint8_t* rec = *record;
    if (count == 0) return removeAttribute(fc, rec, id);
    if (!value) return ZN_E_NULL_ATTRIBUTE;

    const int len = get16(rec);
    if (len < 0 || attributeAreaStart(fc) > len) return -1;
    Item it;
    int p = len, oldLen = 0;
    switch (findItem(fc, rec, id, &it)) {
    case Lookup::Found:
        if (it.end == 0) return -1;
        p = it.offset;
        oldLen = it.end - it.offset;
        break;
    case Lookup::AbsentAtEnd:
        break;
    case Lookup::AbsentAtZero:
        // Appending behind an id of 0 would store a value no walk ever
        // reaches again; the record is treated as broken instead.
    case Lookup::Broken:
        return -1;
    }

    const int type = ddz_getdatatype(static_cast<std::int16_t>(id));
    const int size = ddz_datatypesize(fc->dictHandle, static_cast<std::int16_t>(type));
    if (size <= 0) return -1;
    const bool text = type == ZN_DT_STRING;
    const bool shortForm = count == 1 && !text;
    // count and size are below 32768, so even the largest item fits an int.
    const int newItemLen = shortForm ? 2 + size : 4 + count * size;
    const int newLen = len + newItemLen - oldLen;
    if (newLen > ZN_MAX_RECORD_LEN) return refuseRecordSize(fc);

    const int tail = len - (p + oldLen);
    if (newItemLen < oldLen) {
        std::memmove(rec + p + newItemLen, rec + p + oldLen, static_cast<std::size_t>(tail));
        // A block that cannot shrink is simply kept larger than needed.
        if (void* smaller = zn_realloc_mem(rec, static_cast<zn_ulong>(newLen), 0))
            rec = static_cast<std::uint8_t*>(smaller);
    } else if (newItemLen > oldLen) {
        void* larger = zn_realloc_mem(rec, static_cast<zn_ulong>(newLen), 0);
        if (!larger) return reportError(ZN_E_NO_MEMORY, nullptr);
        rec = static_cast<std::uint8_t*>(larger);
        std::memmove(rec + p + newItemLen, rec + p + oldLen, static_cast<std::size_t>(tail));
    }
    *record = rec;

    const auto stored = static_cast<std::int16_t>(shortForm || text ? id : -id);
    put16(rec + p, stored);
    int at = p + 2;
    if (!shortForm) {
        put16(rec + at, static_cast<std::int16_t>(count));
        at += 2;
    }
    std::memcpy(rec + at, value, static_cast<std::size_t>(count * size));
    put16(rec, static_cast<std::int16_t>(newLen));
    return 0;
}

}  // namespace vv
