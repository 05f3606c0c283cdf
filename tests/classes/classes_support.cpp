/*
 * Builds the two test dictionaries as bytes and writes them when a DictDir is constructed. The
 * numeric one changes three header fields of the text one, so both register the same attributes,
 * classes and character set.
 */
#include "classes/classes_testing.h"

#include "dictionary/ddz_bytes.h"

namespace vvtest {

namespace {

// Each section starts with its number of entries, here 3, 2 and 1, which must be kept in step with
// the calls chained after it.
std::vector<std::uint8_t> dictionary(const HeaderFields& h) {
    Bytes b = header12(h);
    // A fixed-size binary attribute has decimals 1 and its size as length.
    b.i16(3).attr(kBinaryAtt, "PLATE", kBinarySize, 1).attr(1200, "AGE", 4, 0).attr(kUtf8Att, "WNAME", 40, 0);
    b.i16(2).cls("PERS", "Person").cls("CITY", "City");
    b.i16(1).charset(kUtf8Att, 1);
    return b.v;
}

HeaderFields textHeader() {
    HeaderFields h;
    h.name = "OBJECTS";
    h.keyType = 10;
    h.classIdLength = 4;
    h.objIdLength = 6;
    h.pageSize = 1024;
    h.userVersionId = 0;
    h.keyOrder = 1;
    h.updateVersion = kDictUpdateVersion;
    return h;
}

}  // namespace

std::vector<std::uint8_t> textDictionary() { return dictionary(textHeader()); }

std::vector<std::uint8_t> numericDictionary() {
    HeaderFields h = textHeader();
    h.keyType = ZN_KEYTYPE_NUMERIC;
    h.objIdLength = 4;
    h.keyOrder = ZN_KEYORDER_OBJ;
    return dictionary(h);
}

DictDir::DictDir() {
    writeFile(textDict(), textDictionary());
    writeFile(numericDict(), numericDictionary());
}

}  // namespace vvtest
