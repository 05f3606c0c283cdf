// The fuzz targets' bodies.  Notices are swallowed (a damaged input draws
// many) and open retries do not sleep, so that an input runs in well under
// a millisecond.
#include "reliability/fuzz_harness.h"

#include <cstring>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace vvfuzz {
namespace {

void discard(void*, const wchar_t*, const wchar_t*) {}

// Scratch files of this process, gone when it ends.
struct Scratch {
    vvtest::TempDir dir;
    std::wstring input = dir.wfile("input");
    std::wstring copy = dir.wfile("copy");
    std::string inputNarrow = dir.file("input");

    Scratch() {
        vv::plat::setNoticeSink(&discard, nullptr);
        vv::plat::setRetryDelayMs(0);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

void writeInput(const std::uint8_t* data, std::size_t size) {
    Scratch& s = scratch();
    vvtest::writeFile(s.inputNarrow, std::vector<std::uint8_t>(data, data + size));
}

void ignoreRow(void*, unsigned, const char*) {}

// Every query on every entry of a loaded dictionary.
void queryDictionary(std::int16_t h) {
    const auto* d = static_cast<const vv::Dictionary*>(ddz_getdbptr(h));
    if (!d) return;
    char symbol[ZN_SYMBOL_SIZE + 1];
    char mask[2 * sizeof d->name + 8];
    std::int16_t keyType, keyOrder, classLen, objLen, type, size, length, decimals;
    ddz_getIDinfo(h, &keyType, &keyOrder, &classLen, &objLen);
    ddz_makemask(h, mask);
    ZnListSink sink{nullptr, &ignoreRow};
    ddz_fillattlist(h, &sink, 1);
    ddz_fillclasslist(h, &sink, 0);
    for (std::int32_t i = 0; i < d->attributeCount; ++i) {
        std::int16_t id = d->attributes[i].id;
        ddz_attIDtosymbol(h, id, symbol);
        ddz_attsymboltoID(h, symbol);
        ddz_getattinfo(h, id, symbol, &type, &size, &length, &decimals);
        ddz_attitemsize(h, id);
        ddz_getcharset(h, id);
        for (std::int16_t m = 0; m < 64; ++m)
            if (ddz_getrecmemberinfo(h, id, m, symbol, &type, &size, &length, &decimals) != 0) break;
    }
    for (std::int32_t i = 0; i < d->classCount; ++i) {
        char classId[ZN_MAX_CLASSID_LEN];
        ddz_classIDtosymbol(h, d->classes[i].classId, symbol);
        ddz_classsymboltoID(h, symbol, classId);
    }
}

}  // namespace

void dictionaryLoad(const std::uint8_t* data, std::size_t size) {
    writeInput(data, size);
    Scratch& s = scratch();
    for (std::int16_t mode : {ZN_DDZ_MODE_BINARY, ZN_DDZ_MODE_PASSWORD, ZN_DDZ_MODE_FULL}) {
        std::int16_t h = ddz_opendatabasew(s.input.c_str(), mode, "secret");
        if (h < 0) continue;
        queryDictionary(h);
        // What was loaded in full can be written out and read back.
        if (mode == ZN_DDZ_MODE_FULL && ddz_savedatabasew(h, s.copy.c_str()) == 0) {
            std::int16_t again = ddz_opendatabasew(s.copy.c_str(), ZN_DDZ_MODE_FULL, "");
            if (again >= 0) ddz_releasedatabase(again);
        }
        ddz_releasedatabase(h);
    }
}

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {
        {"dictionary_load", &dictionaryLoad},
    };
    return all;
}

}  // namespace vvfuzz
