/*
 * Turns one attribute's stored bytes into members of a JSON object and back again. On the way out,
 * valueToJson picks the text, list or single-item form, and the converters below it raise one
 * shared "inexact" flag when the readable form loses something, which makes it add the raw bytes
 * as "hex". On the way in, valueFromJson takes "hex" before anything else, and otherwise rebuilds
 * the bytes from "value", with "count" deciding between a list and one item. The two directions
 * mirror each other case by case, so a change to the form of a data type has to be made in both
 * itemToJson and itemFromJson.
 */
#include "values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "inspect/inspect.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

constexpr int kPointFloats = 3;

// ---------------------------------------------------------------- out

json::Value realToJson(double d, int digits, bool& inexact) {
    if (std::isnan(d)) {
        inexact = true;  // the payload only survives in "hex"
        return json::Value::string("NaN");
    }
    // An infinity has no payload to lose: the sign is all there is, so the flag stays as it was.
    if (std::isinf(d)) return json::Value::string(d > 0 ? "Infinity" : "-Infinity");
    char buf[40];
    // Nine significant digits identify any float and seventeen any double. The float nearest 0.1
    // is written as 0.100000001, which strtof reads back to the same bits.
    std::snprintf(buf, sizeof buf, "%.*g", digits, d);
    return json::Value::numberLiteral(buf);
}

// The bits are copied with memcpy, since p may be unaligned and reading it through a float pointer
// would break the aliasing rules.
float floatAt(const std::uint8_t* p) {
    std::uint32_t bits = vv::getU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double doubleAt(const std::uint8_t* p) {
    std::uint64_t bits = vv::getU64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

json::Value itemToJson(int type, int size, const std::uint8_t* p, bool& inexact) {
    switch (type) {
        case ZN_DT_BYTE: return json::Value::number(static_cast<long long>(p[0]));
        case ZN_DT_SHORT: return json::Value::number(static_cast<long long>(vv::get16(p)));
        case ZN_DT_LONG: return json::Value::number(static_cast<long long>(vv::get32(p)));
        // Day is in byte 0, month in byte 1 and the year in the two bytes from 2. Nothing is
        // checked against a calendar, so an all-zero date becomes "0000-00-00" and itemFromJson
        // accepts it again.
        case ZN_DT_DATE: {
            char buf[24];
            std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", vv::getU16(p + 2), p[1], p[0]);
            return json::Value::string(buf);
        }
        case ZN_DT_FLOAT: return realToJson(floatAt(p), 9, inexact);
        case ZN_DT_DOUBLE: return realToJson(doubleAt(p), 17, inexact);
        case ZN_DT_POINT: {
            json::Value xyz = json::Value::array();
            for (int k = 0; k < kPointFloats; ++k) xyz.push(realToJson(floatAt(p + 4 * k), 9, inexact));
            return xyz;
        }
        default: return json::Value::string(json::hex(p, static_cast<std::size_t>(size)));
    }
}

// Converts in two passes: the call with a null buffer returns the length needed, the second fills
// a string of that size. A length of zero gives an empty string, which the callers' round-trip
// comparisons then judge.
std::wstring toWide(int codePage, const char* s, std::size_t n) {
    std::size_t need = vv::narrowToWide(codePage, s, n, nullptr, 0);
    std::wstring w(need, L'\0');
    if (need) vv::narrowToWide(codePage, s, n, w.data(), need);
    return w;
}

std::string toNarrow(int codePage, const std::wstring& w) {
    std::size_t need = vv::wideToNarrow(codePage, w.data(), w.size(), nullptr, 0);
    std::string s(need, '\0');
    if (need) vv::wideToNarrow(codePage, w.data(), w.size(), s.data(), need);
    return s;
}

}  // namespace

// A value that is not counted is read as exactly one item whatever its count says, so v.bytes must
// hold at least itemSize bytes then.
void valueToJson(const StoredValue& v, json::Value& attribute) {
    const auto total = static_cast<std::size_t>(v.count) * static_cast<std::size_t>(v.itemSize);
    bool inexact = false;
    if (v.type == ZN_DT_STRING) {
        const char* s = reinterpret_cast<const char*>(v.bytes);
        int codePage = vv::codePageForCharset(v.charset);
        std::wstring wide = toWide(codePage, s, total);
        if (v.charset != 0) attribute.set("charset", json::Value::number(static_cast<long long>(v.charset)));
        attribute.set("value", json::Value::string(toNarrow(vv::kCodePageUtf8, wide)));
        // The text is converted back and compared over its full stored length, zero bytes
        // included; any difference means the readable text alone could not restore it.
        inexact = toNarrow(codePage, wide) != std::string(s, total);
    } else if (v.counted) {
        json::Value list = json::Value::array();
        for (int k = 0; k < v.count; ++k)
            list.push(itemToJson(v.type, v.itemSize, v.bytes + static_cast<std::size_t>(k) * v.itemSize, inexact));
        // The presence of "count" is what marks a list for valueFromJson. An array of one item
        // gives count 1 and [5], a single item just 5, and an empty array gives count 0 and [].
        attribute.set("count", json::Value::number(static_cast<long long>(v.count)));
        attribute.set("value", std::move(list));
    } else {
        attribute.set("value", itemToJson(v.type, v.itemSize, v.bytes, inexact));
    }
    if (inexact) attribute.set("hex", json::Value::string(json::hex(v.bytes, total)));
}

// ---------------------------------------------------------------- in

namespace {

// A text for a message: quoted, and cut when it is long.
std::string shownText(const std::string& utf8) {
    constexpr std::size_t kShown = 40;
    // The limit counts bytes, not characters. If a three-byte character fills bytes 39 to 41, byte
    // 40 is a continuation byte and the cut moves back to 39.
    std::size_t cut = utf8.size();
    if (cut > kShown) {
        cut = kShown;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    }
    std::string shown;
    json::write(json::Value::string(cut < utf8.size() ? utf8.substr(0, cut) + "..." : utf8), shown);
    return shown;
}

// Accepts a JSON number or exactly the three strings realToJson writes. A NaN read here gets the
// library's default payload; the original one comes back only through "hex".
bool real(const json::Value& v, bool single, double& out) {
    if (v.isString()) {
        if (v.text == "NaN") out = std::nan("");
        else if (v.text == "Infinity") out = HUGE_VAL;
        else if (v.text == "-Infinity") out = -HUGE_VAL;
        else return false;
        return true;
    }
    if (!v.isNumber()) return false;
    // The conversion functions set errno on a range error but never reset it, so an old value
    // would be mistaken for a failure of this number.
    errno = 0;
    char* end = nullptr;
    // A float is read as a float, so that its nine digits round once.
    out = single ? std::strtof(v.text.c_str(), &end) : std::strtod(v.text.c_str(), &end);
    // The whole text must be used up. Underflow is accepted and overflow is not: as a float, 1e-50
    // becomes 0 and passes, while 1e39 becomes infinity and is refused.
    return *end == 0 && (errno == 0 || out == 0 || std::isfinite(out));
}

void putFloat(float f, std::string& out) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    std::uint8_t b[4];
    vv::putU32(b, bits);
    out.append(reinterpret_cast<char*>(b), 4);
}

// Appends the item's bytes to out, so that a list builds up over several calls. A point whose
// second coordinate is bad has already added its first, so out is of use only when every call
// returned true.
bool itemFromJson(const json::Value& v, int type, int size, std::string& out) {
    std::uint8_t b[8];
    long long n;
    double d;
    switch (type) {
        case ZN_DT_BYTE:
            if (!json::toInteger(v, 0, 255, n)) return false;
            out += static_cast<char>(n);
            return true;
        case ZN_DT_SHORT:
            if (!json::toInteger(v, INT16_MIN, INT16_MAX, n)) return false;
            vv::put16(b, static_cast<std::int16_t>(n));
            out.append(reinterpret_cast<char*>(b), 2);
            return true;
        case ZN_DT_LONG:
            if (!json::toInteger(v, INT32_MIN, INT32_MAX, n)) return false;
            vv::put32(b, static_cast<std::int32_t>(n));
            out.append(reinterpret_cast<char*>(b), 4);
            return true;
        case ZN_DT_DATE: {
            unsigned year, month, day;
            char tail;
            // The extra %c catches trailing text: "2024-05-01" converts three fields,
            // "2024-05-01x" four. The limits that follow are the widths of the stored fields, not
            // those of a calendar.
            if (!v.isString() || std::sscanf(v.text.c_str(), "%u-%u-%u%c", &year, &month, &day, &tail) != 3 ||
                year > 0xFFFF || month > 0xFF || day > 0xFF)
                return false;
            b[0] = static_cast<std::uint8_t>(day);
            b[1] = static_cast<std::uint8_t>(month);
            vv::putU16(b + 2, static_cast<std::uint16_t>(year));
            out.append(reinterpret_cast<char*>(b), 4);
            return true;
        }
        case ZN_DT_FLOAT:
            if (!real(v, true, d)) return false;
            putFloat(static_cast<float>(d), out);
            return true;
        case ZN_DT_DOUBLE: {
            if (!real(v, false, d)) return false;
            std::uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            vv::putU64(b, bits);
            out.append(reinterpret_cast<char*>(b), 8);
            return true;
        }
        case ZN_DT_POINT:
            if (!v.isArray() || v.items.size() != kPointFloats) return false;
            for (const auto& c : v.items) {
                if (!real(c, true, d)) return false;
                putFloat(static_cast<float>(d), out);
            }
            return true;
        default: {
            std::string bytes;
            if (!v.isString() || !json::unhex(v.text, bytes) || static_cast<int>(bytes.size()) != size) return false;
            out += bytes;
            return true;
        }
    }
}

}  // namespace

// On false, bytes may hold part of the value and count may be unset, so the caller may use them
// only after true.
bool valueFromJson(const json::Value& attribute, int type, int itemSize, TextPolicy policy, std::string& bytes,
                   int& count, std::string& error) {
    const json::Value* value = attribute.find("value");
    const json::Value* hex = attribute.find("hex");
    const json::Value* given = attribute.find("count");
    // Stays -1 when there is no "count", which tells that apart from a count of 0.
    long long n = -1;
    if (given && !json::toInteger(*given, 0, INT16_MAX, n)) {
        error = "\"count\" is not an item count";
        return false;
    }
    bytes.clear();
    if (hex) {
        // The item size is tested before the remainder is taken, as a size of 0 would divide by
        // zero.
        if (!hex->isString() || !json::unhex(hex->text, bytes) || itemSize <= 0 || bytes.size() % itemSize != 0) {
            error = "\"hex\" is not whole items of " + std::to_string(itemSize) + " bytes";
            return false;
        }
        // Twelve bytes with an item size of 4 make 3 items, and a "count" of 2 beside them is an
        // error. Neither "value" nor the text policy is consulted on this path.
        count = static_cast<int>(bytes.size() / itemSize);
        if (n >= 0 && n != count) {
            error = "\"hex\" holds " + std::to_string(count) + " items, \"count\" says " + std::to_string(n);
            return false;
        }
        return true;
    }
    if (!value) {
        error = "the attribute has no \"value\"";
        return false;
    }
    if (type == ZN_DT_STRING) {
        // Character set 0 is the default because valueToJson leaves "charset" out for it.
        long long charset = 0;
        const json::Value* named = attribute.find("charset");
        if (!value->isString() || (named && !json::toInteger(*named, 0, 255, charset))) {
            error = "a text attribute needs a string \"value\" and a \"charset\" from 0 to 255";
            return false;
        }
        int codePage = vv::codePageForCharset(static_cast<int>(charset));
        std::wstring wide = toWide(vv::kCodePageUtf8, value->text.data(), value->text.size());
        bytes = toNarrow(codePage, wide);
        // A character the set lacks would be stored as a stand-in ('?'):
        // the text must come back as it was given.
        if (toWide(codePage, bytes.data(), bytes.size()) != wide) {
            if (policy == TextPolicy::Refuse) {
                error = "the text " + shownText(value->text) + " has characters that character set " +
                        std::to_string(charset) +
                        " cannot hold; nothing of the record is stored (--hex-text stores such texts as the hex "
                        "digits of their UTF-8 bytes)";
                return false;
            }
            bytes = json::hex(reinterpret_cast<const std::uint8_t*>(value->text.data()), value->text.size());
        }
        // Taken after the possible replacement by hex digits, so it is the length of what is
        // stored. A "count" given with a text is not compared with it.
        count = static_cast<int>(bytes.size());
        return true;
    }
    std::vector<const json::Value*> items;
    if (n >= 0) {
        if (!value->isArray() || value->items.size() != static_cast<std::size_t>(n)) {
            error = "\"value\" is not a list of \"count\" items";
            return false;
        }
        for (const auto& it : value->items) items.push_back(&it);
    } else {
        // Without "count" the value is one item even if it is an array, so a point's [x,y,z]
        // reaches itemFromJson whole and is not split into three items.
        items.push_back(value);
    }
    for (const json::Value* it : items) {
        if (!itemFromJson(*it, type, itemSize, bytes)) {
            std::string shown;
            json::write(*it, shown);
            error = shown + " is not a value of data type " + std::to_string(type);
            return false;
        }
    }
    count = static_cast<int>(items.size());
    return true;
}

}  // namespace vedaz
