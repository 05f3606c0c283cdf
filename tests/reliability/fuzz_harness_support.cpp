// The fuzz targets' bodies.  Notices are swallowed (a damaged input draws
// many) and open retries do not sleep, so that an input runs in well under
// a millisecond.
#include "reliability/fuzz_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "dictionary/dictionary.h"
#include "engine/state.h"
#include "engine/status.h"
#include "platform/platform.h"
#include "query/filter.h"
#include "engine/config.h"
#include "engine/le.h"
#include "storage/check.h"
#include "storage/journal.h"
#include "storage/file_control.h"
#include "storage/page_store.h"
#include "support/list_recorder.h"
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
    std::wstring hot = dir.wfile("hot");
    std::string hotNarrow = dir.file("hot");

    Scratch() {
        vv::plat::setNoticeSink(&discard, nullptr);
        vv::plat::setRetryDelayMs(0);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// Runs the structural check: true when it found the file sound.  With
// VV_FUZZ_VERBOSE set (for an input run again by hand) it tells what the
// check found and where the engine last noticed damage, each with its
// place in the source.
bool checkAndShow(const char* stage, std::int16_t fh) {
    static const bool verbose = std::getenv("VV_FUZZ_VERBOSE") != nullptr;
    std::string site;
    std::string violation = vv::checkDataFile(vv::lookupFile(fh), &site);
    if (!verbose) return violation.empty();
    std::fprintf(stderr, "%s: check: %s%s%s%s\n", stage, violation.empty() ? "sound" : violation.c_str(),
                 site.empty() ? "" : " (", site.c_str(), site.empty() ? "" : ")");
    std::string engineSite = vv::damageSiteText();
    if (!engineSite.empty()) std::fprintf(stderr, "%s: the engine last saw damage at %s\n", stage, engineSite.c_str());
    return violation.empty();
}

void writeInput(const std::uint8_t* data, std::size_t size) {
    Scratch& s = scratch();
    vvtest::writeFile(s.inputNarrow, std::vector<std::uint8_t>(data, data + size));
}

// Every query on every entry of a loaded dictionary.
void queryDictionary(std::int16_t h) {
    const auto* d = static_cast<const vv::Dictionary*>(ddz_getdbptr(h));
    if (!d) return;
    char symbol[ZN_SYMBOL_SIZE + 1];
    char mask[2 * sizeof d->name + 8];
    std::int16_t keyType, keyOrder, classLen, objLen, type, size, length, decimals;
    ddz_getIDinfo(h, &keyType, &keyOrder, &classLen, &objLen);
    ddz_makemask(h, mask);
    static vvtest::ListRecorder list;  // a list control on every platform
    list.rows.clear();
    ddz_fillattlist(h, list.window(), 1);
    ddz_fillclasslist(h, list.window(), 0);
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

// Takes parameters from the front of an input; past its end every value
// is 0.
struct Reader {
    const std::uint8_t* p;
    std::size_t left;

    std::uint8_t u8() {
        if (!left) return 0;
        --left;
        return *p++;
    }
    std::int16_t i16() {
        auto lo = u8();
        return static_cast<std::int16_t>(lo | (u8() << 8));
    }
    // Up to n bytes.
    std::vector<std::uint8_t> bytes(std::size_t n) {
        n = std::min(n, left);
        std::vector<std::uint8_t> b(p, p + n);
        p += n;
        left -= n;
        return b;
    }
};

// Walks every item of a record, copying each value into a new block and
// into small buffers, and gives the ids met.
std::vector<std::int16_t> walkAttributes(std::int16_t fh, void* rec) {
    std::vector<std::int16_t> ids;
    std::int16_t id = 0, count = 0;
    char small[3];
    void* v = zncopyfirstatt(fh, rec, &id, &count, nullptr, 0);
    // A record holds at most 16000 items of 2 bytes.
    for (int i = 0; v && i < 16001; ++i) {
        if (ids.size() < 16) ids.push_back(id);
        znreleaseatt(v);
        zncopyatt(fh, rec, id, &count, small, static_cast<std::int16_t>(i % 4));
        v = zncopynextatt(fh, rec, &id, &count, nullptr, 0);
    }
    znreleaseatt(v);
    return ids;
}

void copyAsWideText(std::int16_t fh, void* rec, std::int16_t id, std::int32_t charset) {
    wchar_t buffer[8];
    for (zn_long size : {0, 2, 6, static_cast<int>(sizeof buffer)}) {
        wchar_t* w = zncopywsz(fh, rec, id, buffer, size, charset);
        if (w && w != buffer) zn_free_mem(w);
    }
}

// Walks a database in both directions, each record's attributes and
// attachment with it, and runs the structural check.  Navigation must end:
// no file holds more records than half its bytes.
bool walkDatabase(std::int16_t fh, std::size_t bytes) {
    const std::size_t bound = bytes / 2 + 2;
    std::size_t n = 0;
    for (void* r = znfirstrec(fh); r; r = znnextrec(fh, nullptr)) {
        if (++n > bound) __builtin_trap();  // navigation that never ends
        walkAttributes(fh, r);
        zn_long len = 0;
        znreleaseahm(zngetahm(fh, r, &len));
        zngetahmlen(fh, r);
        znreleaserec(r);
    }
    n = 0;
    for (void* r = znlastrec(fh); r; r = znprevrec(fh, nullptr)) {
        if (++n > bound) __builtin_trap();
        znreleaserec(r);
    }
    return checkAndShow("walk", fh);
}

// Changes a file that may be damaged: a new record saved, the first
// deleted, then the check again.
void changeDatabase(std::int16_t fh) {
    std::int32_t v = 1;
    const void* newId = zngetIDtype(fh) == ZN_KEYTYPE_NUMERIC ? static_cast<const void*>(&v) : "X";
    void* rec = zncreaterec(fh, "NEW", newId);
    zninsertatt(fh, &rec, 1200, &v, 1);
    znsaverec(fh, rec);
    znreleaserec(rec);
    deleteFirstRecord(fh);
    checkAndShow("change", fh);
}

// A record's key as zngetID gives it, as one string.
std::string keyOf(std::int16_t fh, void* rec) {
    char classId[ZN_MAX_CLASSID_LEN + 1] = {};
    char objId[ZN_MAX_ID_LEN + 1] = {};
    zngetID(fh, rec, classId, objId);
    return std::string(classId, sizeof classId) + std::string(objId, sizeof objId);
}

std::vector<std::uint8_t> bytesOf(const void* rec) {
    const auto* b = static_cast<const std::uint8_t*>(rec);
    return std::vector<std::uint8_t>(b, b + (b[0] | b[1] << 8));
}

// One batch of quick update on a file that may be damaged, at a budget of
// a few pages so that it evicts, spills through the journal and reads
// ahead (with Sync=Off, for an input of even size, pages are evicted a few
// at a time; with Normal the whole batch spills at once): new records (one long enough for an overflow chain), one
// replaced, two deleted, a walk, the commit point and the check.  On a
// file the check found sound, every call that succeeded must show after
// the commit point: what was saved is found as saved, what was deleted is
// gone.
void quickUpdate(std::int16_t fh, std::size_t bytes) {
    constexpr std::int32_t kBudgetPages = 8;
    BudgetScope budget(kBudgetPages);
    SyncScope sync(bytes % 2 ? vv::SyncMode::Normal : vv::SyncMode::Off);
    const bool sound = checkAndShow("before quick update", fh);
    if (znbeginquickupdate(fh) != 0) return;
    // Each key with the record it must give after the commit point, or
    // nothing when it must be gone.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> expected;
    bool allDone = true;
    const bool numeric = zngetIDtype(fh) == ZN_KEYTYPE_NUMERIC;
    const vv::FileControl* fc = vv::lookupFile(fh);
    const std::int32_t longText = std::min<std::int32_t>(4 * (fc ? fc->pageSize : 512), 20000);
    for (std::int32_t i = 0; i < 6; ++i) {
        std::int32_t number = 1000001 + 7 * i;
        char obj[8];
        std::snprintf(obj, sizeof obj, "Q%d", static_cast<int>(i));
        void* rec = zncreaterec(fh, i % 2 ? "QU" : "QV", numeric ? static_cast<const void*>(&number) : obj);
        if (!rec) continue;
        std::string text(i == 2 ? static_cast<std::size_t>(longText) : 3 + 5 * static_cast<std::size_t>(i),
                         static_cast<char>('k' + i));
        zninsertatt(fh, &rec, 1200, &number, 1);
        zninsertatt(fh, &rec, 1500, text.data(), static_cast<std::int16_t>(text.size()));
        if (rec && znsaverec(fh, rec) == 0) expected.emplace_back(keyOf(fh, rec), bytesOf(rec));
        else allDone = false;
        znreleaserec(rec);
    }
    // The first record replaced by a longer one.
    if (void* first = znfirstrec(fh)) {
        std::int32_t v = 77;
        zninsertatt(fh, &first, 1200, &v, 1);
        zninsertatt(fh, &first, 1500, "replaced in quick update", 24);
        if (first && znsaverec(fh, first) == 0) expected.emplace_back(keyOf(fh, first), bytesOf(first));
        else allDone = false;
        znreleaserec(first);
    }
    // The second and the last record deleted.
    std::vector<std::string> doomed;
    if (void* r = znfirstrec(fh)) {
        znreleaserec(r);
        if (void* second = znnextrec(fh, nullptr)) {
            doomed.push_back(keyOf(fh, second));
            znreleaserec(second);
        }
    }
    if (void* last = znlastrec(fh)) {
        doomed.push_back(keyOf(fh, last));
        znreleaserec(last);
    }
    for (const std::string& key : doomed) {
        if (zndeleterec(fh, key.data(), key.data() + ZN_MAX_CLASSID_LEN + 1) == 0) expected.emplace_back(key, std::vector<std::uint8_t>{});
        else allDone = false;
    }
    walkDatabase(fh, bytes + 128);
    if (znendquick(fh) != 0) allDone = false;
    const bool soundAfter = checkAndShow("quick update", fh);
    if (!sound || !allDone) return;
    if (!soundAfter) __builtin_trap();  // a sound file made unsound by valid calls
    // The last expectation of each key holds in a walk of the file.  (Not
    // asked of a search by the key: a damaged file may hold a key with a
    // byte below 32, which ends an identifier given as text, so that no
    // search can name it.)
    std::map<std::string, std::vector<std::uint8_t>> stored;
    std::size_t n = 0;
    for (void* r = znfirstrec(fh); r; r = znnextrec(fh, nullptr)) {
        if (++n > bytes / 2 + 64) __builtin_trap();  // navigation that never ends
        stored[keyOf(fh, r)] = bytesOf(r);
        znreleaserec(r);
    }
    std::map<std::string, std::vector<std::uint8_t>> last;
    for (const auto& [key, rec] : expected) last[key] = rec;
    for (const auto& [key, rec] : last) {
        auto it = stored.find(key);
        const bool right = rec.empty() ? it == stored.end() : it != stored.end() && it->second == rec;
        if (!right && std::getenv("VV_FUZZ_VERBOSE"))
            std::fprintf(stderr, "quick update: a record %s, %zu bytes expected, %zu found\n",
                         rec.empty() ? "deleted" : "saved", rec.size(), it == stored.end() ? 0 : it->second.size());
        if (!right) __builtin_trap();  // a saved record lost or changed, or a deleted one back
    }
}

// What recovery must make of a data file and the journal beside it.  A
// journal is hot when its size is even and at least a header's, and its
// header is sound; its records go back in order up to the first that is
// cut short, names a page at or past the original page count or fails its
// checksum; then the header image, and the file is cut to the original
// page count.  `hot` false: the data file must stay as it is.
struct Recovery {
    bool hot = false;
    bool modelled = true;  // false: it would make a file too big to compare
    std::vector<std::uint8_t> after;
};

Recovery recoveryOf(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& journal) {
    constexpr std::size_t kModelledBytes = 16u << 20;
    Recovery r;
    r.after = file;
    vv::JournalHeader h{};
    if (vv::journalIdleBySize(static_cast<std::int64_t>(journal.size())) ||
        !vv::decodeJournalHeader(journal.data(), &h))
        return r;
    r.hot = true;
    const std::size_t pageSize = static_cast<std::size_t>(h.pageSize);
    const std::size_t recordSize = pageSize + 8;
    for (std::size_t at = vv::kJournalHeaderSize; at + recordSize <= journal.size(); at += recordSize) {
        const std::uint8_t* p = journal.data() + at;
        const std::uint32_t page = vv::getU32(p);
        if (page >= static_cast<std::uint32_t>(h.originalPageCount) ||
            vv::getU32(p + 4 + pageSize) != vv::journalChecksum(h.nonce, p, static_cast<std::int32_t>(4 + pageSize)))
            break;
        const std::size_t end = (page + 1) * pageSize;
        if (end > kModelledBytes) {
            r.modelled = false;
            return r;
        }
        if (r.after.size() < end) r.after.resize(end, 0);
        std::memcpy(r.after.data() + page * pageSize, p + 4, pageSize);
    }
    if (r.after.size() < vv::kJournalImageSize) r.after.resize(vv::kJournalImageSize, 0);
    std::memcpy(r.after.data(), h.headerImage, vv::kJournalImageSize);
    const std::size_t original = static_cast<std::size_t>(h.originalPageCount) * pageSize;
    if (r.after.size() > original) r.after.resize(original);
    return r;
}

const char* const kOperators[] = {">=", "<=", "<>", ">", "<", "=", "!", "", " >= ", "Y>", "Z<", "X=", "GT", nullptr};

}  // namespace

void deleteFirstRecord(std::int16_t fh) {
    if (void* first = znfirstrec(fh)) {
        char classId[ZN_MAX_CLASSID_LEN + 1] = {};
        std::uint8_t objId[ZN_MAX_ID_LEN + 1] = {};
        zngetID(fh, first, classId, objId);
        zndeleterec(fh, classId, objId);
        znreleaserec(first);
    }
}

MemoryFile::MemoryFile(const Layout& l) {
    dict_ = ddz_createdatabase("FUZZ", 1024, l.keyType, l.keyOrder, l.classLen, l.objLen, 0);
    for (auto [id, size] : {std::pair<int, int>{1650, 16}, {1660, 14}, {1700, 300}, {2601, 1}})
        ddz_registerdatatype(dict_, static_cast<std::int16_t>(id), static_cast<std::int16_t>(size));
    file_ = ddz_initfile(dict_, nullptr, 2);
    if (file_ >= 0 && zncreatefile(file_) != 0) {
        znreleasefile(file_);
        file_ = -1;
    }
    headSize_ = 2 + l.classLen + (l.keyType == ZN_KEYTYPE_NUMERIC ? 4 : l.objLen);
}

MemoryFile::~MemoryFile() {
    if (file_ >= 0) znreleasefile(file_);
    ddz_releasedatabase(dict_);
}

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

void dataFile(const std::uint8_t* data, std::size_t size) {
    vv::clearDamageSite();
    writeInput(data, size);
    Scratch& s = scratch();
    std::int16_t fh = znopendatabasew(nullptr, s.input.c_str(), 0);
    if (fh < 0) return;
    walkDatabase(fh, size);
    // Held open for reading, navigation keeps its path through the pages.
    if (znbeginquickread(fh) == 0) {
        walkDatabase(fh, size);
        znendquick(fh);
    }
    changeDatabase(fh);
    quickUpdate(fh, size);
    znreleasefile(fh);
}

// Input:
//   u8 how: bits 0-1 the opening (0 from the file's header alone, then held
//      for update; 1 held for update, 2 held for reading, 3 per call, each
//      on a dictionary of layout bits 2-3 with pages of 512 bytes), bit 4
//      Sync=Normal instead of Off
//   u32 n, n bytes of the data file, the rest its journal
// The first access recovers: the data file must then be as recoveryOf
// says (or, where nothing could be read, as it was with the journal still
// hot), and nothing after it (a walk, the check, the end of the holding,
// the release) may change it.
void hotJournal(const std::uint8_t* data, std::size_t size) {
    vv::clearDamageSite();
    Scratch& s = scratch();
    Reader in{data, size};
    const std::uint8_t how = in.u8();
    std::uint32_t n = in.u8();
    n |= static_cast<std::uint32_t>(in.u8()) << 8;
    n |= static_cast<std::uint32_t>(in.u8()) << 16;
    n |= static_cast<std::uint32_t>(in.u8()) << 24;
    const std::vector<std::uint8_t> file = in.bytes(n);
    const std::vector<std::uint8_t> journal = in.bytes(in.left);
    const Recovery expected = recoveryOf(file, journal);
    if (!expected.modelled) return;
    vvtest::writeFile(s.hotNarrow, file);
    vvtest::writeFile(s.hotNarrow + "-journal", journal);

    SyncScope sync(how & 0x10 ? vv::SyncMode::Normal : vv::SyncMode::Off);
    const Layout& l = kLayouts[(how >> 2) & 3];
    std::int16_t dict = -1, fh = -1;
    bool opened = false;  // the file was read: recovery is done
    switch (how & 3) {
    case 0:
        fh = znopendatabasew(nullptr, s.hot.c_str(), 0);
        opened = fh >= 0;
        if (opened) znbeginquickupdate(fh);
        break;
    default:
        dict = ddz_createdatabase("HOT", 512, l.keyType, l.keyOrder, l.classLen, l.objLen, 0);
        ddz_registerdatatype(dict, 1650, 16);
        fh = ddz_initfilew(dict, s.hot.c_str(), 2);
        if (fh < 0) break;
        if ((how & 3) == 1) opened = znbeginquickupdate(fh) == 0;
        else if ((how & 3) == 2) opened = znbeginquickread(fh) == 0;
        else if (void* r = znfirstrec(fh)) {
            opened = true;
            znreleaserec(r);
        }
        break;
    }
    if (fh >= 0) {
        walkDatabase(fh, size);
        znendquick(fh);
    }
    // The file is read once it is no longer held: where opening a file has
    // sharing modes (Windows), one held open for update refuses every other
    // opening, this one's too.  So what the walk and the end of the holding
    // did is in it as well, and must not differ from the recovery either.
    const std::vector<std::uint8_t> recovered = vvtest::readFile(s.hotNarrow);
    const bool stillHot = vv::hasHotJournal(s.hot.c_str());
    if (!expected.hot) {
        if (recovered != file) __builtin_trap();  // no journal, yet the file changed
    } else if (recovered != expected.after || stillHot) {
        // Not rolled back: only where nothing was read, and the journal
        // waits for the next opening.
        if (opened || recovered != file || !stillHot) __builtin_trap();
    }
    if (fh >= 0) znreleasefile(fh);
    if (dict >= 0) ddz_releasedatabase(dict);
    if (vvtest::readFile(s.hotNarrow) != recovered) __builtin_trap();  // changed by letting it go
}

void streamRead(const std::uint8_t* data, std::size_t size) {
    vv::clearDamageSite();
    scratch();
    std::int16_t fh = znreadstreambuf(data, static_cast<zn_long>(size));
    if (fh < 0) return;
    walkDatabase(fh, size);
    changeDatabase(fh);
    znreleasefile(fh);
}

// Input: layout, filters, attribute edits, then the record's own bytes.
//   u8 layout
//   u8 n, n filters: i16 attribute id, u8 operator, u8 length, value bytes
//   u8 m, m edits: i16 attribute id, i16 count, u8 charset, u8 flags
//   the record: length field, identifiers, items
void recordAttributes(const std::uint8_t* data, std::size_t size) {
    scratch();
    Reader in{data, size};
    MemoryFile file(kLayouts[in.u8() % std::size(kLayouts)]);
    std::int16_t fh = file.handle();
    if (fh < 0) return;

    int filters = in.u8() % 8;
    for (int i = 0; i < filters; ++i) {
        std::int16_t id = in.i16();
        const char* op = kOperators[in.u8() % std::size(kOperators)];
        auto value = in.bytes(in.u8() % 20);
        znsetfilter(fh, id, op, value.data(), static_cast<zn_long>(value.size()));
    }
    struct Edit {
        std::int16_t id, count;
        std::int32_t charset;
        std::uint8_t flags;
    };
    std::vector<Edit> edits(in.u8() % 8);
    for (auto& e : edits) e = Edit{in.i16(), in.i16(), static_cast<std::int8_t>(in.u8()), in.u8()};

    // The record block covers at least the identifiers, as every record made
    // by the engine does; its length field may say anything up to the block.
    auto bytes = in.bytes(ZN_MAX_RECORD_LEN + 8);
    std::size_t blockSize = std::max<std::size_t>(bytes.size(), static_cast<std::size_t>(file.headSize()));
    auto* rec = static_cast<std::uint8_t*>(zn_alloc_mem(static_cast<zn_ulong>(blockSize), 0));
    std::memset(rec, 0, blockSize);
    if (!bytes.empty()) std::memcpy(rec, bytes.data(), bytes.size());
    std::int32_t len = static_cast<std::int16_t>(rec[0] | rec[1] << 8);
    if (len > static_cast<std::int32_t>(blockSize)) {
        rec[0] = static_cast<std::uint8_t>(blockSize);
        rec[1] = static_cast<std::uint8_t>(blockSize >> 8);
    }

    vv::FileControl* fc = vv::lookupFile(fh);
    vv::passesFilters(fc, rec);
    std::vector<std::int16_t> ids = walkAttributes(fh, rec);
    for (std::int16_t id : ids) copyAsWideText(fh, rec, id, -1);

    // Values for the edits: the input's bytes again, then zeros.
    static std::uint8_t values[64 * 1024];
    std::memset(values, 0, sizeof values);
    if (!bytes.empty()) std::memcpy(values, bytes.data(), std::min(bytes.size(), sizeof values));
    void* r = rec;
    for (const Edit& e : edits) {
        if (!r) break;
        if (e.flags & 1) {
            wchar_t text[33];
            std::size_t n = std::min<std::size_t>(e.flags >> 1, 32);
            for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<wchar_t>(values[2 * i] | values[2 * i + 1] << 8);
            text[n] = 0;
            zninsertwsz(fh, &r, e.id, text, e.charset);
        } else if (e.flags & 2) {
            znremoveatt(fh, &r, e.id);
        } else {
            // The value must hold count items: fewer are asked for when the
            // item size says it would not.
            std::int32_t itemSize = std::max<std::int16_t>(ddz_attitemsize(file.dict(), e.id), 1);
            std::int32_t count = std::min<std::int32_t>(e.count, static_cast<std::int32_t>(sizeof values) / itemSize);
            zninsertatt(fh, &r, e.id, values, static_cast<std::int16_t>(count));
        }
        if (r) copyAsWideText(fh, r, e.id, e.charset);
    }
    if (r) {
        vv::passesFilters(fc, static_cast<std::uint8_t*>(r));
        walkAttributes(fh, r);
    }
    zn_free_mem(r);
    znresetfilter(fh);
}

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {
        {"dictionary_load", &dictionaryLoad},
        {"record_attributes", &recordAttributes},
        {"data_file", &dataFile},
        {"stream_read", &streamRead},
        {"hot_journal", &hotJournal},
    };
    return all;
}

}  // namespace vvfuzz
