/*
 * Turns identifiers typed on the command line into a RecordName, finds records by it and compares
 * records with it. parseBound splits its text and leaves the checking to parseName, which fills in
 * either the text or the number. The Keys passed along must describe the file the record comes
 * from, since they decide which form is used and where the key lies.
 */
#include "record_key.h"

#include <cstdlib>
#include <cstring>

#include "vadevudez.h"

namespace vedaz {

bool parseName(const vv::inspect::Keys& k, const std::string& cls, const std::string& obj, bool hasObject,
               RecordName& out, std::string& why) {
    if (cls.size() > static_cast<std::size_t>(k.classIdLength)) {
        why = "the class identifier '" + cls + "' is longer than the file's " + std::to_string(k.classIdLength) +
              " bytes";
        return false;
    }
    out.cls = cls;
    out.hasObject = hasObject;
    if (!hasObject) return true;
    if (k.numeric) {
        char* end = nullptr;
        unsigned long long n = std::strtoull(obj.c_str(), &end, 10);
        // strtoull wraps a negative number instead of refusing it, hence the test for a minus. The
        // end pointer catches "12x", and a number too large for it returns the maximum, which
        // fails the range test.
        if (obj.empty() || *end != 0 || n > 0xFFFFFFFFull || obj[0] == '-') {
            why = "the object identifier '" + obj + "' is not a number from 0 to 4294967295";
            return false;
        }
        // Lowest byte first, as in the record: 258 becomes 2, 1, 0, 0.
        for (int b = 0; b < 4; ++b) out.number[b] = static_cast<std::uint8_t>(n >> (8 * b));
        return true;
    }
    if (obj.size() > static_cast<std::size_t>(k.objIdLength)) {
        why = "the object identifier '" + obj + "' is longer than the file's " + std::to_string(k.objIdLength) +
              " bytes";
        return false;
    }
    out.obj = obj;
    return true;
}

bool parseBound(const vv::inspect::Keys& k, const std::string& text, RecordName& out, std::string& why) {
    // The first slash divides, so "A/B/C" is class "A" and object "B/C".
    auto slash = text.find('/');
    if (slash == std::string::npos) {
        // Keyed by the object alone, a bound is an object identifier.
        if (k.keyOrder != ZN_KEYORDER_CLASS_OBJ || k.numeric) return parseName(k, "", text, true, out, why);
        // The key begins with the class here, so a text without a slash stands for the whole
        // class.
        return parseName(k, text, "", false, out, why);
    }
    return parseName(k, text.substr(0, slash), text.substr(slash + 1), true, out, why);
}

void* findRecord(std::int16_t h, const RecordName& n, bool atOrAfter) {
    const void* obj = nullptr;
    vv::inspect::Keys k;
    vv::inspect::fileKeys(h, k);
    // The pointer leads into the caller's RecordName, which must outlive the search.
    if (n.hasObject) obj = k.numeric ? static_cast<const void*>(n.number) : static_cast<const void*>(n.obj.c_str());
    return znfindrec(h, n.cls.c_str(), obj, atOrAfter ? ZN_FIND_EQUAL_OR_NEXT : ZN_FIND_EXACT);
}

bool pastBound(const vv::inspect::Keys& k, const std::uint8_t* record, const RecordName& bound) {
    if (k.numeric) {
        // Little-endian bytes do not sort as numbers: 256 is 0, 1, 0, 0 and would compare below 1.
        // Both values are therefore rebuilt from the highest byte down.
        std::uint32_t a = 0, b = 0;
        for (int i = 3; i >= 0; --i) {
            a = (a << 8) | record[2 + k.classIdLength + i];
            b = (b << 8) | bound.number[i];
        }
        return a > b;
    }
    std::string key;
    if (k.keyOrder == ZN_KEYORDER_CLASS_OBJ) {
        key = bound.cls;
        // Padded with blanks as in the record; a shorter key would shift the object out of place.
        key.resize(static_cast<std::size_t>(k.classIdLength), ' ');
    }
    if (bound.hasObject) {
        std::string o = bound.obj;
        o.resize(static_cast<std::size_t>(k.objIdLength), ' ');
        key += o;
    } else {
        key.append(static_cast<std::size_t>(k.objIdLength), '\xff');   // the class's last object
    }
    // memcmp compares unsigned bytes, so 0xff ranks highest. An equal key is not past the bound,
    // which makes the bound inclusive.
    return std::memcmp(record + k.keyOffset, key.data(), key.size()) > 0;
}

}  // namespace vedaz
