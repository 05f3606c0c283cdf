// Helpers of the object interface's tests: dictionary files written out
// byte by byte, and a scratch directory holding one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/testkit.h"
#include "vadevudez.hpp"

namespace vvtest {

// Attribute id of the binary user type the test dictionaries register, and
// its item size.
constexpr std::int16_t kBinaryAtt = 1650;
constexpr int kBinarySize = 6;
// Text attribute whose own character set is UTF-8 (1).
constexpr std::int16_t kUtf8Att = 1501;
// Update version number of the test dictionaries.
constexpr std::int32_t kDictUpdateVersion = 77;

// A version 12 dictionary file with text identifiers: a 4-byte class
// identifier, a 6-byte object identifier, keys ordered by class first. It
// registers kBinaryAtt, gives kUtf8Att character set 1 and has the update
// version kDictUpdateVersion.
std::vector<std::uint8_t> textDictionary();
// The same with numeric object identifiers (key type -4).
std::vector<std::uint8_t> numericDictionary();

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

// A dictionary directory, notices captured instead of shown, and one object.
class ObjectsTest : public testing::Test {
protected:
    // Opens o on a new database of the text or numeric layout: on disk as
    // the file name, or in memory when name is empty.
    static bool openNew(VIrozi& o, const DictDir& d, bool numeric = false,
                        const std::string& name = "") {
        std::string dict = numeric ? d.numericDict() : d.textDict();
        return o.openDatabase(dict.c_str(), name.empty() ? "" : d.file(name).c_str(), true);
    }
    bool openNew(bool numeric = false, const std::string& name = "") {
        return openNew(db, dir, numeric, name);
    }
    // The bytes of the current record.
    std::vector<std::uint8_t> recordBytes() const {
        return std::vector<std::uint8_t>(db.curRecPtr(), db.curRecPtr() + db.curRecSize());
    }

    DictDir dir;
    NoticeCapture notices;
    VIrozi db;
};

}  // namespace vvtest
