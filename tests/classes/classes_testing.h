// Helpers of the object interface's tests: dictionary files written out
// byte by byte, and a scratch directory holding one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/testkit.h"

namespace vvtest {

// One attribute entry of a dictionary file (26 bytes on file).
struct DictAttribute {
    std::int16_t id;
    std::string symbol;
    std::uint8_t length;
    std::uint8_t decimals;
};

// What a version 12 dictionary file says about a database.
struct DictLayout {
    std::string name = "OBJECTS";
    std::int16_t keyType = 10;  // the key length; -4 for numeric identifiers
    std::int16_t classIdLength = 4;
    std::int16_t objIdLength = 6;
    std::int16_t pageSize = 1024;
    std::int32_t userVersionId = 0;
    std::int16_t keyOrder = 1;
    std::int32_t updateVersion = 0;
    std::vector<DictAttribute> attributes;
    std::vector<std::string> classes;  // 4-byte class identifiers
    std::vector<std::pair<std::int16_t, std::uint8_t>> charsets;
};

// Attribute id of the binary user type the test dictionaries register, and
// its item size.
constexpr std::int16_t kBinaryAtt = 1650;
constexpr int kBinarySize = 6;
// Text attribute whose own character set is UTF-8 (1).
constexpr std::int16_t kUtf8Att = 1501;
// Update version number of the test dictionaries.
constexpr std::int32_t kDictUpdateVersion = 77;

// Text identifiers: 4-byte class identifier, 6-byte object identifier, keys
// ordered by class first.
DictLayout textLayout();
// Numeric object identifiers (key type -4).
DictLayout numericLayout();

// The bytes of a version 12 dictionary file.
std::vector<std::uint8_t> dictionaryFile(const DictLayout& layout);

// A scratch directory with "text.ddz" and "numeric.ddz" in it.
class DictDir {
public:
    DictDir();
    std::string textDict() const { return dir_.file("text.ddz"); }
    std::string numericDict() const { return dir_.file("numeric.ddz"); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    std::wstring wfile(const std::string& name) const { return dir_.wfile(name); }

private:
    TempDir dir_;
};

}  // namespace vvtest
