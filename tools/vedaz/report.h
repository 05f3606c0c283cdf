// What `info` prints: "name: value" lines on standard output, and the
// problems met while reading a damaged file, each on a line of its own.
#pragma once

#include <cstdint>
#include <string>

namespace vedaz {

class Report {
public:
    explicit Report(std::string file) : file_(std::move(file)) {}

    void line(const std::string& name, const std::string& value);
    void line(const std::string& name, long long value) { line(name, std::to_string(value)); }
    // An indented detail line under the last field.
    void detail(const std::string& text);
    // A problem of the file; the first one is also named on standard error.
    void problem(const std::string& text);

    int problems() const { return problems_; }
    // kExitOk, or kExitDamaged when a problem was found.
    int exitCode() const;

private:
    std::string file_;
    int problems_ = 0;
    std::string first_;
};

// The name of a data type ("long", "text", "user type 1600", ...).
std::string typeName(int dataType);
// "text, 6 bytes" or "number"
std::string objectIdText(std::int16_t keyType, std::int16_t objIdLength);
// "1 (class identifier, then object identifier)"
std::string keyOrderText(int keyOrder);
// Identifier or symbol bytes as printable text (other bytes as \xNN).
std::string printable(const char* bytes, std::size_t n);

}  // namespace vedaz
