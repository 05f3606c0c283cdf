// Reading items: the one place that decides an item's form and extent.
#include "record/attribute.h"

#include "engine/errors.h"
#include "engine/le.h"
#include "record/record_file.h"
#include "vadevudez.h"

namespace vv {

namespace {

void warnOverflow() { reportWarning(kWarnAttributeOverflow, "WARNING:Attribute overflow!"); }

}  // namespace

int attributeAreaStart(const RecordFile* fc) { return fc->keyOffset + fc->keyLength; }

bool readItem(const RecordFile* fc, const std::uint8_t* rec, int len, int p, Item* it) {
    *it = Item{};
    // Filled in before any check; end stays 0 on every early return below, which is how callers
    // recognise an unreadable item.
    it->offset = p;
    if (p + 2 > len) {
        warnOverflow();
        return false;
    }
    const std::int16_t stored = get16(rec + p);
    // -32768 has no positive counterpart: no attribute can carry it.
    if (stored == -32768) return false;
    it->id = stored < 0 ? -stored : stored;
    it->type = ddz_getdatatype(stored);
    // Text keeps a positive id yet carries a count, so the sign alone does not settle the form.
    if (stored < 0 || it->type == ZN_DT_STRING) {
        if (p + 4 > len) {
            warnOverflow();
            return false;
        }
        it->count = get16(rec + p + 2);
        it->value = p + 4;
    } else {
        it->count = 1;
        it->value = p + 2;
    }
    it->itemSize = ddz_datatypesize(fc->dictHandle, static_cast<std::int16_t>(it->type));
    if (it->itemSize <= 0 || it->count < 0) return false;
    // Both factors are below 32768, so the product fits an int.
    const int end = it->value + it->count * it->itemSize;
    // Two 4-byte values at p = 20 have their count at 22, values from 24 and end 32, so len must
    // be at least 32.
    if (end > len) {
        warnOverflow();
        return false;
    }
    it->end = end;
    return true;
}

int nextItem(const RecordFile* fc, const std::uint8_t* rec, int p) {
    const int len = get16(rec);
    if (p >= len) return 0;
    Item it;
    if (!readItem(fc, rec, len, p, &it)) return -1;
    // The offset returned may hold an id of 0; copyAtCursor checks for that before reading an item
    // there.
    return it.end == len ? 0 : it.end;
}

Lookup findItem(const RecordFile* fc, const std::uint8_t* rec, int id, Item* it) {
    const int len = get16(rec);
    int p = attributeAreaStart(fc);
    // Every readable item is at least 2 bytes long, so p grows on each turn.
    while (p < len) {
        // A single leftover byte cannot hold an id; it falls through to readItem, which warns and
        // makes the walk Broken.
        if (p + 2 <= len) {
            const std::int16_t stored = get16(rec + p);
            if (stored == 0) return Lookup::AbsentAtZero;
            if (stored == id || stored == -id) {
                // The result is dropped on purpose: callers must test it->end before using the
                // values.
                readItem(fc, rec, len, p, it);
                return Lookup::Found;
            }
        }
        if (!readItem(fc, rec, len, p, it)) return Lookup::Broken;
        p = it->end;
    }
    // Here *it holds the last item passed, or is untouched if the area was empty.
    return Lookup::AbsentAtEnd;
}

const std::uint8_t* findValues(const RecordFile* fc, const std::uint8_t* rec, int id, Item* it) {
    const int len = get16(rec);
    if (id <= 0 || len <= attributeAreaStart(fc)) return nullptr;
    if (findItem(fc, rec, id, it) != Lookup::Found || it->end == 0) return nullptr;
    // Points into the record itself, so an insertion or removal can invalidate it.
    return rec + it->value;
}

}  // namespace vv
