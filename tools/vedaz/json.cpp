/*
 * Builds, writes and parses JSON as a tree of values, and converts raw bytes to and from text that
 * JSON can carry. Numbers keep their literal text all the way through, so no digits are lost
 * between parse and write, and toInteger converts one only when asked. The parser goes down the
 * text recursively with one shared position, and its first error ends the whole parse. Strings are
 * held as UTF-8 with the escapes resolved; write puts back the escapes it needs.
 */
#include "json.h"

#include <cerrno>
#include <cstdlib>

namespace vedaz::json {

Value Value::number(long long v) { return numberLiteral(std::to_string(v)); }
// The literal is not checked, and write puts it out as it stands, so the caller must pass a
// well-formed JSON number.
Value Value::numberLiteral(std::string literal) {
    Value v;
    v.kind = Kind::Number;
    v.text = std::move(literal);
    return v;
}
// The text must already be UTF-8, because writing copies bytes from 0x80 up without checking them.
Value Value::string(std::string utf8) {
    Value v;
    v.kind = Kind::String;
    v.text = std::move(utf8);
    return v;
}
Value Value::boolean(bool b) {
    Value v;
    v.kind = Kind::Bool;
    v.flag = b;
    return v;
}
Value Value::array() {
    Value v;
    v.kind = Kind::Array;
    return v;
}
Value Value::object() {
    Value v;
    v.kind = Kind::Object;
    return v;
}

// The kind is not checked: items pushed to a value that is not an array are kept but never
// written. The returned reference lets calls be chained.
Value& Value::push(Value v) {
    items.push_back(std::move(v));
    return *this;
}

// Members keep the order in which they were set, and an equal key is added, not replaced. After
// setting "a" to 1 and then to 2, write shows both and find returns the 1.
Value& Value::set(std::string key, Value v) {
    members.emplace_back(std::move(key), std::move(v));
    return *this;
}

// Gives null both for a missing key and for a value that is not an object, so a caller can search
// without testing the kind first. The pointer leads into this value and must not outlive it.
const Value* Value::find(const char* key) const {
    if (kind != Kind::Object) return nullptr;
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

// ---------------------------------------------------------------- writing

namespace {

void writeString(const std::string& s, std::string& out) {
    static const char* kHex = "0123456789abcdef";
    out += '"';
    // The character must be unsigned. As a negative number, a byte of a multi-byte character would
    // pass for a control character and index kHex out of range.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

}  // namespace

// Appends to out without clearing it, and adds no blanks or line ends. The call goes as deep as
// the values are nested.
void write(const Value& v, std::string& out) {
    switch (v.kind) {
        case Value::Kind::Null: out += "null"; break;
        case Value::Kind::Bool: out += v.flag ? "true" : "false"; break;
        case Value::Kind::Number: out += v.text; break;
        case Value::Kind::String: writeString(v.text, out); break;
        case Value::Kind::Array:
            out += '[';
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i) out += ',';
                write(v.items[i], out);
            }
            out += ']';
            break;
        case Value::Kind::Object:
            out += '{';
            for (std::size_t i = 0; i < v.members.size(); ++i) {
                if (i) out += ',';
                writeString(v.members[i].first, out);
                out += ':';
                write(v.members[i].second, out);
            }
            out += '}';
            break;
    }
}

// ---------------------------------------------------------------- parsing

namespace {

// Bounds the recursion of Parser::value, so that a long run of opening brackets cannot use up the
// stack. The outermost value has depth 0, so values at depth 33 are refused.
constexpr int kMaxDepth = 32;

// The leading byte tells the length and each further byte carries 6 bits: 0xE9 becomes 0xC3 0xA9.
// The code point is not checked here; the callers pass none above 0x10FFFF and no surrogates.
void appendUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 character at s[i]; false for a malformed sequence.
bool nextUtf8(const std::string& s, std::size_t& i, std::uint32_t& cp) {
    // The caller must make sure that i is inside the text. On failure i is not moved, so an error
    // message can still name the place where the character starts.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    int extra;
    if (c < 0x80) {
        cp = c;
        extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        extra = 3;
    } else {
        return false;
    }
    // The last byte of the sequence must still be inside the text. A two-byte character that
    // starts at the final byte is refused here, before anything past the end is read.
    if (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The smallest code point that needs each length. It catches characters written longer than
    // necessary: 0xC0 0xAF decodes to 0x2F, which is below 0x80 and so refused. Surrogates are not
    // valid in UTF-8 either.
    static const std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
    return true;
}

// One parse over one text, which is held by reference and must outlive the parser. Each method
// starts at i and, when it succeeds, leaves i just behind what it read. A failure is recorded once
// by fail and passed up as false without being overwritten.
struct Parser {
    const std::string& s;
    std::size_t i = 0;
    std::string error;

    bool fail(const std::string& what) {
        // The column counts bytes from 1, not characters, and line ends do not reset it.
        error = what + " at column " + std::to_string(i + 1);
        return false;
    }
    void blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    }
    bool literal(const char* word) {
        std::size_t n = std::char_traits<char>::length(word);
        // Near the end of the text compare looks at fewer characters, so a cut word fails without
        // reading too far. What follows the word is left to the caller: "nullx" fails there.
        if (s.compare(i, n, word) != 0) return fail("unexpected text");
        i += n;
        return true;
    }
    bool hex4(std::uint32_t& v) {
        // All four digits are known to be there before the loop starts, so it needs no check of
        // its own.
        if (i + 4 > s.size()) return fail("a cut \\u escape");
        v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s[i++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return fail("a bad \\u escape");
        }
        return true;
    }
    bool string(std::string& out) {
        // The caller has already seen the quote at i, so it is skipped without a test. Text is
        // appended to out, which the callers pass in empty.
        ++i;  // the opening quote
        for (;;) {
            if (i >= s.size()) return fail("an unterminated string");
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"') {
                ++i;
                return true;
            }
            if (c < 0x20) return fail("a control character in a string");
            if (c != '\\') {
                std::uint32_t cp;
                std::size_t start = i;
                // The character is decoded only to check it; its original bytes are then copied
                // unchanged.
                if (!nextUtf8(s, i, cp)) return fail("invalid UTF-8");
                out.append(s, start, i - start);
                continue;
            }
            if (++i >= s.size()) return fail("an unterminated string");
            char e = s[i++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF && s.compare(i, 2, "\\u") == 0) {
                        // If the second escape is not a low half, the position goes back to it, so
                        // that it is read again as a character of its own.
                        std::size_t back = i;
                        i += 2;
                        std::uint32_t lo;
                        if (!hex4(lo)) return false;
                        if (lo >= 0xDC00 && lo <= 0xDFFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        else i = back;
                    }
                    // A joined pair is above this range by now, so only an unmatched half is
                    // replaced. It must be, because UTF-8 cannot hold it.
                    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate
                    appendUtf8(cp, out);
                    break;
                }
                default: return fail("a bad escape");
            }
        }
    }
    bool number(Value& out) {
        std::size_t start = i;
        if (s[i] == '-') ++i;
        // Tells whether at least one digit was there, which is how "-", "1." and "1e" are refused.
        auto digits = [&] {
            std::size_t d = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
            return i > d;
        };
        if (!digits()) return fail("a bad number");
        if (i < s.size() && s[i] == '.') {
            ++i;
            if (!digits()) return fail("a bad number");
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
            if (!digits()) return fail("a bad number");
        }
        // The text is kept as written, so 1.50 stays 1.50 and a number too large for any machine
        // type is still carried.
        out = Value::numberLiteral(s.substr(start, i - start));
        return true;
    }
    bool value(Value& out, int depth) {
        // Tested on entry, so arrays and objects share the one limit and need only pass depth + 1.
        if (depth > kMaxDepth) return fail("nesting too deep");
        blanks();
        if (i >= s.size()) return fail("a missing value");
        char c = s[i];
        if (c == '{') {
            out = Value::object();
            ++i;
            blanks();
            // The empty object is handled apart because the loop insists on a name. For the same
            // reason a comma before the closing brace is an error.
            if (i < s.size() && s[i] == '}') {
                ++i;
                return true;
            }
            for (;;) {
                blanks();
                if (i >= s.size() || s[i] != '"') return fail("a missing member name");
                std::string key;
                if (!string(key)) return false;
                blanks();
                if (i >= s.size() || s[i] != ':') return fail("a missing ':'");
                ++i;
                Value v;
                if (!value(v, depth + 1)) return false;
                out.set(std::move(key), std::move(v));
                blanks();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == '}') {
                    ++i;
                    return true;
                }
                return fail("a missing ',' or '}'");
            }
        }
        if (c == '[') {
            out = Value::array();
            ++i;
            blanks();
            // As with objects, only an empty array may close here. After a comma a value must
            // follow, so "[1,]" fails at the bracket.
            if (i < s.size() && s[i] == ']') {
                ++i;
                return true;
            }
            for (;;) {
                Value v;
                if (!value(v, depth + 1)) return false;
                out.push(std::move(v));
                blanks();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == ']') {
                    ++i;
                    return true;
                }
                return fail("a missing ',' or ']'");
            }
        }
        if (c == '"') {
            out = Value::string("");
            // Decodes straight into the new value, so after a failure it may hold part of the
            // string.
            return string(out.text);
        }
        if (c == 't') {
            out = Value::boolean(true);
            return literal("true");
        }
        if (c == 'f') {
            out = Value::boolean(false);
            return literal("false");
        }
        if (c == 'n') {
            out = Value();
            return literal("null");
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return fail("unexpected text");
    }
};

}  // namespace

// When this returns false, out may be partly filled and should not be used. The error then names
// the column.
bool parse(const std::string& text, Value& out, std::string& error) {
    Parser p{text, 0, {}};
    if (!p.value(out, 0)) {
        error = p.error;
        return false;
    }
    p.blanks();
    // The text must hold exactly one value, with blanks allowed around it. "1 2" fails at column
    // 3.
    if (p.i != text.size()) {
        p.fail("text after the value");
        error = p.error;
        return false;
    }
    return true;
}

bool toInteger(const Value& v, long long lo, long long hi, long long& out) {
    // A fraction or an exponent is refused by its looks, even when the number is whole, as 1.0 and
    // 1e3 are. On each refusal out keeps its old value.
    if (!v.isNumber() || v.text.find_first_of(".eE") != std::string::npos) return false;
    // strtoll signals overflow through errno and does not clear it on success, so an older error
    // would be mistaken for one of its own.
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(v.text.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || n < lo || n > hi) return false;
    out = n;
    return true;
}

// Takes each byte as the code point of the same number, so any bytes at all give valid UTF-8.
// Bytes from 0x80 up take two: 0xE9 becomes 0xC3 0xA9. textToBytes turns this back.
std::string bytesToText(const std::uint8_t* bytes, std::size_t n) {
    std::string s;
    for (std::size_t k = 0; k < n; ++k) appendUtf8(bytes[k], s);
    return s;
}

bool textToBytes(const std::string& utf8, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp;
        // Only code points up to 0xFF stand for a byte, so text with a euro sign, U+20AC, is
        // refused. The bytes converted before it remain in `bytes`.
        if (!nextUtf8(utf8, i, cp) || cp > 0xFF) return false;
        bytes += static_cast<char>(cp);
    }
    return true;
}

// Gives two lowercase digits for each byte, the high half first, so 0x0A becomes "0a".
std::string hex(const std::uint8_t* bytes, std::size_t n) {
    static const char* kHex = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        s += kHex[bytes[k] >> 4];
        s += kHex[bytes[k] & 15];
    }
    return s;
}

bool unhex(const std::string& text, std::string& bytes) {
    // An odd length is refused before `bytes` is touched, and it also guarantees that text[k + 1]
    // below exists. Empty text is accepted and gives no bytes.
    if (text.size() % 2) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (std::size_t k = 0; k < text.size(); k += 2) {
        int hi = digit(text[k]), lo = digit(text[k + 1]);
        // A bad digit shows as -1 and must be caught before the two are combined. For "4f" they
        // give 4 * 16 + 15 = 79.
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

}  // namespace vedaz::json
