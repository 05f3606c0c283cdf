// The seed corpora: valid inputs of every target, each written by the
// engine itself where it can write that kind of input, so that the fuzzer
// starts from what real files look like.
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

}  // namespace

std::vector<Input> seeds(const std::string& target) {
    static const std::map<std::string, std::function<std::vector<Input>()>> makers = {
        {"dictionary_load", &dictionarySeeds},
    };
    auto it = makers.find(target);
    return it == makers.end() ? std::vector<Input>{} : it->second();
}

}  // namespace vvfuzz
