#include "classes/classes_testing.h"

#include <algorithm>
#include <cstring>

namespace vvtest {

namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::int16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

void append16(std::vector<std::uint8_t>& b, std::int16_t v) {
    b.resize(b.size() + 2);
    put16(b, b.size() - 2, v);
}

void appendText(std::vector<std::uint8_t>& b, const std::string& text, std::size_t width) {
    std::size_t at = b.size();
    b.resize(at + width, 0);
    std::memcpy(&b[at], text.data(), std::min(text.size(), width - 1));
}

}  // namespace

DictLayout textLayout() {
    DictLayout d;
    d.updateVersion = kDictUpdateVersion;
    // A fixed-size binary attribute: decimals 1, its size in the length byte.
    d.attributes = {{kBinaryAtt, "PLATE", static_cast<std::uint8_t>(kBinarySize), 1},
                    {1200, "AGE", 4, 0},
                    {kUtf8Att, "WNAME", 40, 0}};
    d.classes = {"PERS", "CITY"};
    d.charsets = {{kUtf8Att, 1}};
    return d;
}

DictLayout numericLayout() {
    DictLayout d = textLayout();
    d.name = "NUMBERS";
    d.keyType = -4;
    d.objIdLength = 4;
    d.keyOrder = 2;
    return d;
}

std::vector<std::uint8_t> dictionaryFile(const DictLayout& d) {
    std::vector<std::uint8_t> b(64, 0);
    put32(b, 0, 12);
    std::memcpy(&b[4], d.name.data(), std::min<std::size_t>(d.name.size(), 13));
    put16(b, 18, d.keyType);
    put16(b, 20, d.classIdLength);
    put16(b, 22, d.objIdLength);
    put16(b, 26, d.pageSize);
    put32(b, 28, d.userVersionId);
    put16(b, 32, d.keyOrder);
    put32(b, 44, d.updateVersion);
    append16(b, static_cast<std::int16_t>(d.attributes.size()));
    for (const DictAttribute& a : d.attributes) {
        append16(b, a.id);
        appendText(b, a.symbol, 22);
        b.push_back(a.length);
        b.push_back(a.decimals);
    }
    append16(b, static_cast<std::int16_t>(d.classes.size()));
    for (const std::string& c : d.classes) {
        std::size_t at = b.size();
        b.resize(at + 4, ' ');
        std::memcpy(&b[at], c.data(), std::min<std::size_t>(c.size(), 4));
        appendText(b, c, 22);
    }
    append16(b, static_cast<std::int16_t>(d.charsets.size()));
    for (const auto& [att, charset] : d.charsets) {
        append16(b, att);
        b.push_back(charset);
        b.resize(b.size() + 3, 0);
    }
    return b;
}

DictDir::DictDir() {
    writeFile(textDict(), dictionaryFile(textLayout()));
    writeFile(numericDict(), dictionaryFile(numericLayout()));
}

}  // namespace vvtest
