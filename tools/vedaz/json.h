// The small JSON of `dump --json` and `load`: a value tree, a compact
// writer, and a parser that treats its input as untrusted (bounded nesting,
// every malformed piece an error with its position).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vedaz::json {

struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool flag = false;
    std::string text;  // Number: its literal as written; String: its UTF-8 contents
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    static Value number(long long v);
    static Value number(std::uint32_t v) { return number(static_cast<long long>(v)); }
    static Value numberLiteral(std::string literal);
    static Value string(std::string utf8);
    static Value boolean(bool v);
    static Value array();
    static Value object();

    Value& push(Value v);                       // array
    Value& set(std::string key, Value v);       // object, in writing order
    const Value* find(const char* key) const;   // object member, or null

    bool isNumber() const { return kind == Kind::Number; }
    bool isString() const { return kind == Kind::String; }
    bool isArray() const { return kind == Kind::Array; }
    bool isObject() const { return kind == Kind::Object; }
};

void write(const Value& v, std::string& out);

// Parses one JSON text (surrounding blanks allowed).  False with a message
// naming the column when it is not valid JSON.
bool parse(const std::string& text, Value& out, std::string& error);

// Numbers of a parsed value: false when it is no number or out of range.
bool toInteger(const Value& v, long long lo, long long hi, long long& out);

// Bytes that stand for themselves (identifiers): one character per byte,
// U+0000..U+00FF, as UTF-8.  And back: false when a character is above U+00FF.
std::string bytesToText(const std::uint8_t* bytes, std::size_t n);
bool textToBytes(const std::string& utf8, std::string& bytes);

std::string hex(const std::uint8_t* bytes, std::size_t n);
// False when the text is not pairs of hex digits.
bool unhex(const std::string& text, std::string& bytes);

}  // namespace vedaz::json
