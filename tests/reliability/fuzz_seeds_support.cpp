// The seed corpora: valid inputs of every target, each written by the
// engine itself where it can write that kind of input, so that the fuzzer
// starts from what real files look like.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "dictionary/ddz_bytes.h"
#include "reliability/fuzz_harness.h"
#include "support/testkit.h"
#include "vadevudez.h"

namespace vvfuzz {
namespace {

using Input = std::vector<std::uint8_t>;

// Loads a dictionary file in full and saves it again: the engine's own form.
Input resaved(const Input& file, const char* password = nullptr) {
    vvtest::TempDir dir;
    vvtest::writeFile(dir.file("in.ddz"), file);
    std::int16_t h = ddz_opendatabasew(dir.wfile("in.ddz").c_str(), ZN_DDZ_MODE_FULL, "");
    if (h < 0) return file;
    if (password) ddz_setpassword(h, password);
    Input out = file;
    if (ddz_savedatabasew(h, dir.wfile("out.ddz").c_str()) == 0) out = vvtest::readFile(dir.file("out.ddz"));
    ddz_releasedatabase(h);
    return out;
}

std::vector<Input> dictionarySeeds() {
    using namespace vvtest;
    HeaderFields numeric;
    numeric.keyType = ZN_KEYTYPE_NUMERIC;
    numeric.keyOrder = 2;
    Input cutAfterClasses = header12({}).raw(sampleAttributes().v).raw(sampleClasses().v).v;
    return {
        resaved(sampleFile12()),
        resaved(sampleFile12(), "secret"),
        resaved(sampleFile12(numeric)),
        header11({}).raw(sampleBody().v).v,
        cutAfterClasses,
        header12({}).i16(0).i16(0).i16(0).v,
    };
}

// A record built with the engine's own insertions: a long, a text, an
// array of shorts, a point, a binary user type and a wide text.
Input sampleRecord(int layout) {
    MemoryFile file(kLayouts[layout]);
    std::int16_t fh = file.handle();
    auto head = static_cast<std::size_t>(file.headSize());
    void* rec = zn_alloc_mem(static_cast<zn_ulong>(head), 0);
    auto* b = static_cast<std::uint8_t*>(rec);
    std::memset(b, ' ', head);
    b[0] = static_cast<std::uint8_t>(head);
    b[1] = 0;
    std::memcpy(b + 2, "PERS", std::min<std::size_t>(4, head - 2));
    const std::int32_t value = 7;
    const std::int16_t shorts[3] = {-5, 0, 30000};
    const float point[3] = {1.5f, -2.0f, 3.25f};
    const std::uint8_t blob[16] = {'A', 'B', 'C', 0, 1, 2};
    zninsertatt(fh, &rec, 1200, &value, 1);
    zninsertatt(fh, &rec, 1500, "Bob", 3);
    zninsertatt(fh, &rec, 1100, shorts, 3);
    zninsertatt(fh, &rec, 1217, point, 1);
    zninsertatt(fh, &rec, 1650, blob, 1);
    zninsertwsz(fh, &rec, 1510, L"\u00e9t\u00e9", 1);
    b = static_cast<std::uint8_t*>(rec);
    Input out(b, b + (b[0] | b[1] << 8));
    zn_free_mem(rec);
    return out;
}

std::vector<Input> recordSeeds() {
    std::vector<Input> all;
    for (int layout = 0; layout < static_cast<int>(std::size(kLayouts)); ++layout) {
        vvtest::Bytes in;
        in.u8(static_cast<std::uint8_t>(layout));
        // Filters: 1200 ">=" 5, 1500 contains "o", 1217 "Y<" 0.
        in.u8(3);
        in.i16(1200).u8(0).u8(4).i32(5);
        in.i16(1500).u8(7).u8(1).u8('o');
        in.i16(1217).u8(10).u8(4).i32(0);
        // Edits: replace 1200, remove 1100, wide text into 1500.
        in.u8(3);
        in.i16(1200).i16(1).u8(0).u8(0);
        in.i16(1100).i16(0).u8(0).u8(2);
        in.i16(1500).i16(0).u8(0xFF).u8(9);
        in.raw(sampleRecord(layout));
        all.push_back(in.v);
    }
    return all;
}

}  // namespace

std::vector<Input> seeds(const std::string& target) {
    static const std::map<std::string, std::function<std::vector<Input>()>> makers = {
        {"dictionary_load", &dictionarySeeds},
        {"record_attributes", &recordSeeds},
    };
    auto it = makers.find(target);
    return it == makers.end() ? std::vector<Input>{} : it->second();
}

}  // namespace vvfuzz
