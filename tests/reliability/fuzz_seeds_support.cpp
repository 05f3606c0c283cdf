// The seed corpora: valid inputs of every target, each written by the
// engine itself where it can write that kind of input, so that the fuzzer
// starts from what real files look like.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "dictionary/ddz_bytes.h"
#include "engine/config.h"
#include "platform/fault.h"
#include "platform/platform.h"
#include "storage/journal.h"
#include "storage/page_store.h"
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
    const std::int32_t number = 42;
    void* rec = zncreaterec(fh, "PERS", kLayouts[layout].keyType == ZN_KEYTYPE_NUMERIC ? static_cast<const void*>(&number)
                                                                                      : "A1");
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
    auto* b = static_cast<std::uint8_t*>(rec);
    Input out(b, b + (b[0] | b[1] << 8));
    znreleaserec(rec);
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

// A small database made by the engine on disk, 512-byte pages (or as
// given): records
// of several sizes (some bodies in overflow chains), attachments, and
// deleted records whose pages went to the free list.  Gives the data file's
// bytes and the stream of it.
void sampleDatabase(const Layout& l, int records, Input* file, Input* stream, std::int16_t pageSize = 512) {
    vvtest::TempDir dir;
    std::int16_t dict = ddz_createdatabase("SEED", pageSize, l.keyType, l.keyOrder, l.classLen, l.objLen, 0);
    ddz_registerdatatype(dict, 1650, 16);
    std::int16_t fh = ddz_initfilew(dict, dir.wfile("seed.dat").c_str(), 2);
    zncreatefile(fh);
    znupdateuserrecsizes(fh);
    for (int i = 0; i < records; ++i) {
        char obj[16];
        std::snprintf(obj, sizeof obj, "R%04d", i);
        std::int32_t number = i * 7;
        void* rec = zncreaterec(fh, i % 3 ? "ART" : "CUST",
                                l.keyType == ZN_KEYTYPE_NUMERIC ? static_cast<const void*>(&number) : obj);
        std::string text(i % 5 == 4 ? 300 : 5 + i, static_cast<char>('a' + i % 26));
        zninsertatt(fh, &rec, 1200, &number, 1);
        zninsertatt(fh, &rec, 1500, text.data(), static_cast<std::int16_t>(text.size()));
        if (i % 4 == 1) {
            std::vector<std::uint8_t> ahm(static_cast<std::size_t>(40 + 60 * i), static_cast<std::uint8_t>(i));
            znsaverecwithahm(fh, rec, ahm.data(), static_cast<zn_long>(ahm.size()));
        } else {
            znsaverec(fh, rec);
        }
        if (i % 6 == 5) {
            char classId[ZN_MAX_CLASSID_LEN + 1] = {};
            std::uint8_t objId[ZN_MAX_ID_LEN + 1] = {};
            zngetID(fh, rec, classId, objId);
            zndeleterec(fh, classId, objId);
        }
        znreleaserec(rec);
    }
    zn_long len = 0;
    void* buf = zncreatestreambuf(fh, &len);
    if (buf) stream->assign(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + len);
    znreleasestreambuf(buf);
    znreleasefile(fh);
    ddz_releasedatabase(dict);
    *file = vvtest::readFile(dir.file("seed.dat"));
}

std::vector<Input> databaseSeeds(bool streams) {
    std::vector<Input> files, streamsMade;
    const int records[] = {0, 12, 24, 3};
    for (std::size_t i = 0; i < std::size(kLayouts); ++i) {
        Input file, stream;
        sampleDatabase(kLayouts[i], records[i], &file, &stream);
        files.push_back(file);
        streamsMade.push_back(stream);
    }
    return streams ? streamsMade : files;
}

void appendU32(Input& in, std::size_t v) {
    for (int i = 0; i < 4; ++i) in.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An input of the hotJournal target.
Input hotInput(std::uint8_t how, const Input& file, const Input& journal) {
    Input in{how};
    appendU32(in, file.size());
    in.insert(in.end(), file.begin(), file.end());
    in.insert(in.end(), journal.begin(), journal.end());
    return in;
}

// A hot journal as a batch cut short by an I/O error leaves it: the
// database of sampleDatabase changed (per call, or in one batch of quick
// update at a budget of a few pages, so that it spills) with its n-th write
// and every one after it failing; the data file and its journal as they
// are then.  Gives false when the journal is not hot by then.
bool cutShortBatch(int layout, bool quick, vv::SyncMode mode, int failAt, Input* file, Input* journal,
                   std::int16_t pageSize = 512) {
    const Layout& l = kLayouts[layout];
    Input start, stream;
    sampleDatabase(l, 24, &start, &stream, pageSize);
    vvtest::TempDir dir;
    vvtest::writeFile(dir.file("hot.dat"), start);
    // The failed writes draw notices: none is of interest here.
    vv::plat::setNoticeSink([](void*, const wchar_t*, const wchar_t*) {}, nullptr);
    SyncScope sync(mode);
    BudgetScope budget(quick ? 8 : vv::storeBudgetPages());
    std::int16_t fh = znopendatabasew(nullptr, dir.wfile("hot.dat").c_str(), 0);
    if (fh >= 0) {
        if (quick) znbeginquickupdate(fh);
        vv::fault::arm(vv::plat::FaultPoint::Write, failAt, true);
        // Every record of the file replaced by a longer one (so that the
        // journal holds the originals of its pages), new records, some
        // long enough for an overflow chain, and two of the file's deleted.
        std::vector<void*> found;
        for (void* r = znfirstrec(fh); r; r = znnextrec(fh, nullptr)) found.push_back(r);
        for (void* r : found) {
            const std::string text(40, 'r');
            zninsertatt(fh, &r, 1500, text.data(), static_cast<std::int16_t>(text.size()));
            znsaverec(fh, r);
            znreleaserec(r);
        }
        for (int i = 0; i < (quick ? 40 : 12); ++i) {
            char obj[16];
            std::snprintf(obj, sizeof obj, "N%03d", i);
            std::int32_t number = 5000 + i;
            void* rec = zncreaterec(fh, "ART", l.keyType == ZN_KEYTYPE_NUMERIC ? static_cast<const void*>(&number) : obj);
            std::string text(i % 4 == 0 ? 1500 : 20 + i, static_cast<char>('A' + i));
            zninsertatt(fh, &rec, 1200, &number, 1);
            zninsertatt(fh, &rec, 1500, text.data(), static_cast<std::int16_t>(text.size()));
            znsaverec(fh, rec);
            znreleaserec(rec);
        }
        deleteFirstRecord(fh);
        deleteFirstRecord(fh);
        if (quick) znendquick(fh);
        *file = vvtest::readFile(dir.file("hot.dat"));
        *journal = vvtest::readFile(dir.file("hot.dat-journal"));
        vv::fault::disarm();
        znreleasefile(fh);
    }
    vv::JournalHeader h{};
    return fh >= 0 && !vv::journalIdleBySize(static_cast<std::int64_t>(journal->size())) &&
           vv::decodeJournalHeader(journal->data(), &h);
}

// Hot journals the engine left, each opened one of the target's four
// ways; and two beside a file whose journal they are not: one of another
// layout, one of another page size.
std::vector<Input> hotJournalSeeds() {
    std::vector<Input> all;
    Input firstJournal;
    int n = 0;
    for (bool quick : {false, true})
        for (int failAt : {2, 3, 5})
            for (int layout = 0; layout < static_cast<int>(std::size(kLayouts)); layout += 1 + quick) {
                Input file, journal;
                const vv::SyncMode mode = n % 2 ? vv::SyncMode::Off : vv::SyncMode::Normal;
                if (!cutShortBatch(layout, quick, mode, failAt, &file, &journal)) continue;
                const auto how = static_cast<std::uint8_t>((n % 4) | layout << 2 | (mode == vv::SyncMode::Normal ? 0x10 : 0));
                all.push_back(hotInput(how, file, journal));
                if (firstJournal.empty()) firstJournal = journal;
                ++n;
            }
    Input other, stream;
    sampleDatabase(kLayouts[1], 12, &other, &stream);
    if (!firstJournal.empty()) all.push_back(hotInput(1 << 2 | 1, other, firstJournal));
    Input file, journal;
    if (cutShortBatch(0, true, vv::SyncMode::Off, 3, &file, &journal, 1024)) all.push_back(hotInput(1, other, journal));
    return all;
}

}  // namespace

std::vector<Input> seeds(const std::string& target) {
    static const std::map<std::string, std::function<std::vector<Input>()>> makers = {
        {"dictionary_load", &dictionarySeeds},
        {"record_attributes", &recordSeeds},
        {"data_file", [] { return databaseSeeds(false); }},
        {"stream_read", [] { return databaseSeeds(true); }},
        {"hot_journal", &hotJournalSeeds},
    };
    auto it = makers.find(target);
    return it == makers.end() ? std::vector<Input>{} : it->second();
}

}  // namespace vvfuzz
