// Evaluating the conditions of a file on one record.
//
// This runs for every record a filtered walk finds, so it reads values in
// place: no copy of the attribute is made and nothing is allocated.  Texts
// are compared as (pointer, length) spans against the condition's
// NUL-terminated value, which is the same as comparing NUL-terminated
// copies, for any element size.
#include <cstring>

#include "engine/le.h"
#include "query/filter.h"
#include "record/attribute.h"
#include "storage/file_control.h"
#include "vadevudez.h"

namespace vv {

namespace {

template <class T>
int order(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The text a[0..n) against the NUL-terminated b, as unsigned bytes.
int compareText(const std::uint8_t* a, int n, const std::uint8_t* b) {
    for (int i = 0;; ++i) {
        const std::uint8_t ca = i < n ? a[i] : 0;
        if (ca != b[i]) return ca < b[i] ? -1 : 1;
        if (ca == 0) return 0;
    }
}

// Whether the upper-cased a[0..n) contains the (upper-cased) value.
bool containsUpper(const std::uint8_t* a, int n, const std::uint8_t* value) {
    const int m = static_cast<int>(std::strlen(reinterpret_cast<const char*>(value)));
    for (int start = 0; start + m <= n; ++start) {
        int i = 0;
        while (i < m && toUpperLatin(a[start + i]) == value[i]) ++i;
        if (i == m) return true;
    }
    return false;
}

bool applies(int op, int m) {
    switch (op) {
    case kOpGreaterEqual: return m >= 0;
    case kOpLessEqual: return m <= 0;
    case kOpNotEqual: return m != 0;
    case kOpGreater: return m > 0;
    case kOpLess: return m < 0;
    case kOpEqual: return m == 0;
    default: return false;
    }
}

// Bytes of an element that the comparison reads: the type's own size for
// the fixed types, the whole element for user types, nothing for a type
// without an order.
int widthOf(const FilterItem& f, int itemSize) {
    switch (f.valueType) {
    case ZN_DT_BYTE:
    case ZN_DT_SHORT:
    case ZN_DT_LONG:
    case ZN_DT_DATE:
    case ZN_DT_FLOAT:
    case ZN_DT_DOUBLE: return ddz_datatypesize(-1, f.valueType);
    case kCompareUserText: return itemSize;
    default: return 0;
    }
}

template <class F, class Bits>
F asFloat(Bits bits) {
    static_assert(sizeof(F) == sizeof(Bits));
    F f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The element at e against the condition's value: <0, 0, >0.
int compareElement(const FilterItem& f, const std::uint8_t* e, int itemSize) {
    const std::uint8_t* v = f.value;
    switch (f.valueType) {
    case ZN_DT_BYTE: return order(e[0], v[0]);
    case ZN_DT_SHORT: return order(get16(e), get16(v));
    case ZN_DT_LONG: return order(get32(e), get32(v));
    case ZN_DT_DATE:  // day, month, year: compared year first
        if (int m = order(getU16(e + 2), getU16(v + 2))) return m;
        if (int m = order(e[1], v[1])) return m;
        return order(e[0], v[0]);
    // Floating values: the sign of element - value, which is their order;
    // a NaN on either side gives 0, as equal.
    case ZN_DT_FLOAT: return order(asFloat<float>(getU32(e)), asFloat<float>(getU32(v)));
    case ZN_DT_DOUBLE: return order(asFloat<double>(getU64(e)), asFloat<double>(getU64(v)));
    case kCompareUserText: return compareText(e, trimmedLength(e, itemSize), v);
    default: return 0;  // a type without an order compares as equal
    }
}

// One condition on values present in the record: `count` elements of
// `itemSize` bytes at `data` (for text, `count` bytes of one text).
bool holds(const FilterItem& f, const std::uint8_t* data, int count, int itemSize) {
    if (f.valueType == ZN_DT_STRING) {
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, static_cast<std::size_t>(count)));
        const int n = zero ? static_cast<int>(zero - data) : count;
        if (f.op == kOpContains) return containsUpper(data, n, f.value);
        return applies(f.op, compareText(data, n, f.value));
    }
    const int width = widthOf(f, itemSize);
    for (int j = 0; j < count; ++j) {
        const int at = j * itemSize + f.coordOffset;
        if (at + width > count * itemSize) break;
        const std::uint8_t* e = data + at;
        if (f.valueType == kCompareUserText && f.op == kOpContains) {
            if (containsUpper(e, trimmedLength(e, itemSize), f.value)) return true;
            continue;
        }
        if (applies(f.op, compareElement(f, e, itemSize))) return true;
    }
    return false;
}

}  // namespace

bool passesFilters(FileControl* fc, const std::uint8_t* record) {
    const int len = get16(record);
    for (int i = 0; i < fc->filters.count; ++i) {
        const FilterItem& f = fc->filters.items[i];
        if (f.attId == 0) {
            // The object identifier is always there.
            if (f.op == kOpAbsent) return false;
            if (f.op == kOpAlways) continue;
            if (len < fc->objIdOffset + fc->objIdLength) return false;
            const std::uint8_t* id = record + fc->objIdOffset;
            const bool ok = f.valueType == ZN_DT_STRING
                                ? holds(f, id, trimmedLength(id, fc->objIdLength), 1)
                                : holds(f, id, 1, fc->objIdLength);
            if (!ok) return false;
            continue;
        }
        Item it;
        const std::uint8_t* values = findValues(fc, record, f.attId, &it);
        if (!values) {
            if (f.op == kOpAbsent) continue;
            return false;
        }
        if (f.op == kOpAbsent) return false;
        if (f.op == kOpAlways) continue;
        if (!holds(f, values, it.count, it.itemSize)) return false;
    }
    return true;
}

}  // namespace vv
