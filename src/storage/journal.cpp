#include "storage/journal.h"

#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <iterator>
#include <random>

#include "engine/le.h"
#include "vadevudez.h"

namespace vv {
namespace {

constexpr std::uint8_t kMagic[8] = {'V', 'V', 'J', 'O', 'U', 'R', 'N', 'L'};
constexpr std::uint32_t kJournalFormat = 1;
constexpr wchar_t kSuffix[] = L"-journal";

}  // namespace

namespace {

// One byte at the end, so that the size changes parity.
bool growByOne(plat::FileHandle journal, std::int64_t* size) {
    static const std::uint8_t kZero = 0;
    if (*size < 0) *size = plat::fileSize(journal);
    if (*size < 0 || plat::writeAt(journal, *size, &kZero, 1) != 1) return false;
    ++*size;
    return true;
}

}  // namespace

bool armJournal(plat::FileHandle journal, std::int64_t* size) {
    return (*size >= 0 && !journalIdleBySize(*size)) || growByOne(journal, size);
}

std::int64_t journalPadFor(std::int64_t size, std::int64_t end) {
    if (size < 0) return -1;
    if (end >= size || size % 2 == 0) return 0;
    return size + 1 - end <= kJournalPadBytes ? size + 1 - end : -1;
}

bool clearJournal(plat::FileHandle journal, std::int64_t* size) {
    static const std::uint8_t kZeros[kJournalHeaderSize] = {};
    if (plat::writeAt(journal, 0, kZeros, kJournalHeaderSize) != kJournalHeaderSize) return false;
    // A journal kept at its size is overwritten in place by the next commit,
    // which is far cheaper than growing it again (and than cutting it); a
    // big one is cut.
    if (*size < 0 || *size > kJournalKeepBytes) {
        if (!plat::truncateFile(journal, 0)) return false;
        *size = 0;
    }
    return true;
}

bool markJournalIdle(plat::FileHandle journal, std::int64_t* size) {
    return (*size >= 0 && journalIdleBySize(*size)) || growByOne(journal, size);
}

bool commitBySize(plat::FileHandle journal, std::int64_t* size, std::int64_t end, std::int32_t armedApart) {
    std::int64_t cutTo = -1;
    if (*size < 0 || (*size > kJournalKeepBytes && end > kJournalKeepBytes)) cutTo = 0;
    else if (end >= kJournalHeaderSize && end <= kJournalKeepBytes && *size + 2 - end > kJournalPadBytes &&
             (armedApart >= kJournalCutAfter || *size > kJournalKeepBytes))
        cutTo = end - 1;
    if (cutTo < 0) return growByOne(journal, size);
    if (!plat::truncateFile(journal, cutTo)) return false;
    *size = cutTo;
    return true;
}

bool invalidateJournal(plat::FileHandle journal, std::int64_t* size, SyncMode mode) {
    return clearJournal(journal, size) && markJournalIdle(journal, size) &&
           (mode != SyncMode::Full || plat::syncFile(journal));
}

namespace {

// The journal's header: 1 sound (in *h), 0 none (a journal too short to
// hold one, or one cleared), -1 it cannot be read.  The size is asked only
// when the read fails, to tell a short journal from a failing one.
std::int16_t readJournalHeader(plat::FileHandle journal, JournalHeader* h) {
    std::uint8_t head[kJournalHeaderSize];
    if (plat::readAt(journal, 0, head, kJournalHeaderSize) != kJournalHeaderSize) {
        const std::int64_t size = plat::fileSize(journal);
        return size >= 0 && size < kJournalHeaderSize ? 0 : ZN_E_IO;
    }
    return decodeJournalHeader(head, h) ? 1 : 0;
}

}  // namespace

std::int16_t journalIsHot(plat::FileHandle journal) {
    JournalHeader h{};
    return readJournalHeader(journal, &h);
}

bool journalPathOf(const wchar_t* dataPath, wchar_t out[kJournalPathBuf]) {
    std::size_t n = std::wcslen(dataPath);
    constexpr std::size_t s = std::size(kSuffix) - 1;
    if (n == 0 || n + s + 1 > static_cast<std::size_t>(kJournalPathBuf)) return false;
    std::wmemcpy(out, dataPath, n);
    std::wmemcpy(out + n, kSuffix, s + 1);
    return true;
}

// Four lanes of 64-bit words (the bytes after the last whole 32 padded
// with zeros into one more round), each folded by multiply and shift, then
// joined with the length and halved to 32 bits.  Not cryptographic: it only
// has to tell a torn or stale record from a sound one, and be quick.
std::uint32_t journalChecksum(std::uint32_t nonce, const std::uint8_t* bytes, std::int32_t n) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    // The lanes are four named scalars: kept in an array, they are turned
    // into vector code whose 64-bit multiplies are built from 32-bit ones,
    // which takes more than twice as long over a page as four imuls.
    std::uint64_t l0 = 0x243F6A8885A308D3ull ^ nonce, l1 = 0x13198A2E03707344ull ^ nonce,
                  l2 = 0xA4093822299F31D0ull ^ nonce, l3 = 0x082EFA98EC4E6C89ull ^ nonce;
    auto mix = [](std::uint64_t& lane, std::uint64_t word) {
        lane = (lane ^ word) * kMul;
        lane ^= lane >> 29;
    };
    auto round = [&](const std::uint8_t* p) {
        mix(l0, getU64(p));
        mix(l1, getU64(p + 8));
        mix(l2, getU64(p + 16));
        mix(l3, getU64(p + 24));
    };
    std::int32_t i = 0;
    for (; i + 32 <= n; i += 32) round(bytes + i);
    if (i < n) {
        std::uint8_t tail[32] = {};
        std::memcpy(tail, bytes + i, static_cast<std::size_t>(n - i));
        round(tail);
    }
    std::uint64_t h = static_cast<std::uint64_t>(n);
    for (std::uint64_t v : {l0, l1, l2, l3}) mix(h, v);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void encodeJournalHeader(const JournalHeader& h, std::uint8_t out[kJournalHeaderSize]) {
    std::memset(out, 0, kJournalHeaderSize);
    std::memcpy(out, kMagic, sizeof kMagic);
    putU32(out + 8, kJournalFormat);
    putU32(out + 12, h.nonce);
    putU32(out + 16, static_cast<std::uint32_t>(h.pageSize));
    putU32(out + 20, static_cast<std::uint32_t>(h.originalPageCount));
    std::memcpy(out + 24, h.headerImage, kJournalImageSize);
    putU32(out + 60, journalChecksum(h.nonce, out, 60));
}

bool decodeJournalHeader(const std::uint8_t in[kJournalHeaderSize], JournalHeader* h) {
    if (std::memcmp(in, kMagic, sizeof kMagic) != 0 || getU32(in + 8) != kJournalFormat) return false;
    h->nonce = getU32(in + 12);
    if (getU32(in + 60) != journalChecksum(h->nonce, in, 60)) return false;
    std::uint32_t pageSize = getU32(in + 16), pages = getU32(in + 20);
    if (pageSize < 512 || pageSize > 32767 || pages < 4 || pages > 32767) return false;
    h->pageSize = static_cast<std::int32_t>(pageSize);
    h->originalPageCount = static_cast<std::int32_t>(pages);
    std::memcpy(h->headerImage, in + 24, kJournalImageSize);
    return true;
}

void encodeJournalRecord(std::uint32_t nonce, std::int32_t page, const std::uint8_t* image, std::int32_t pageSize,
                         std::uint8_t* out) {
    putU32(out, static_cast<std::uint32_t>(page));
    if (out + 4 != image) std::memmove(out + 4, image, static_cast<std::size_t>(pageSize));
    putU32(out + 4 + pageSize, journalChecksum(nonce, out, 4 + pageSize));
}

std::uint32_t newJournalNonce() {
    // Seeded once per process from the system's entropy, then stepped: a
    // nonce only has to differ from the journals this name had before.
    static std::uint64_t state = [] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }();
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>(z ^ (z >> 31));
}

std::int16_t rollBackJournal(plat::FileHandle data, plat::FileHandle journal, SyncMode mode,
                             std::int64_t* journalSize) {
    std::int64_t known = journalSize ? *journalSize : -1;
    if (known >= 0 && journalIdleBySize(known)) return 0;
    JournalHeader h{};
    if (std::int16_t found = readJournalHeader(journal, &h); found <= 0) return found;
    std::int64_t end = known >= 0 ? known : plat::fileSize(journal);
    if (end < 0) return ZN_E_IO;
    if (journalIdleBySize(end)) return 0;
    const std::int32_t recordSize = h.pageSize + kJournalRecordExtra;
    auto* record = static_cast<std::uint8_t*>(zn_alloc_mem(static_cast<zn_ulong>(recordSize), 0));
    if (!record) return ZN_E_NO_MEMORY;
    bool ok = true;
    for (std::int64_t at = kJournalHeaderSize; ok && at + recordSize <= end; at += recordSize) {
        if (plat::readAt(journal, at, record, recordSize) != recordSize) {
            ok = false;
            break;
        }
        std::uint32_t page = getU32(record);
        if (page >= static_cast<std::uint32_t>(h.originalPageCount) ||
            getU32(record + 4 + h.pageSize) != journalChecksum(h.nonce, record, 4 + h.pageSize))
            break;  // never synced, so its page was never overwritten
        ok = plat::writeAt(data, static_cast<std::int64_t>(page) * h.pageSize, record + 4, h.pageSize) == h.pageSize;
    }
    zn_free_mem(record);
    if (!ok || plat::writeAt(data, 0, h.headerImage, kJournalImageSize) != kJournalImageSize) return ZN_E_IO;
    const std::int64_t original = static_cast<std::int64_t>(h.originalPageCount) * h.pageSize;
    std::int64_t size = plat::fileSize(data);
    if (size < 0 || (size > original && !plat::truncateFile(data, original))) return ZN_E_IO;
    if (mode != SyncMode::Off && !plat::syncFile(data)) return ZN_E_IO;
    const bool cleared = invalidateJournal(journal, &end, mode);
    if (journalSize) *journalSize = cleared ? end : -1;
    return cleared ? 1 : ZN_E_IO;
}

std::int16_t lookForHotJournal(const wchar_t* dataPath) {
    wchar_t jp[kJournalPathBuf];
    if (!journalPathOf(dataPath, jp)) return 0;
    // Its size alone tells an idle journal, and no journal, in one query.
    const std::int64_t size = plat::fileSizeOf(jp);
    if (size == -1 || (size >= 0 && journalIdleBySize(size))) return 0;
    // Just seen to be a plain file: not asked by name again.
    plat::FileHandle j = size >= 0 ? plat::openUnlocked(jp, true) : plat::kInvalidFile;
    // A journal that is there but cannot be looked at may be hot.
    if (j == plat::kInvalidFile) return plat::fileExists(jp) ? ZN_E_IO : 0;
    std::int16_t hot = journalIsHot(j);
    plat::closeFile(j);
    return hot;
}

bool hasHotJournal(const wchar_t* dataPath) { return lookForHotJournal(dataPath) == 1; }

std::int16_t rollBackHeldFile(plat::FileHandle data, const wchar_t* path) {
    wchar_t jp[kJournalPathBuf];
    if (!journalPathOf(path, jp)) return 0;
    bool created = false;
    plat::FileHandle j = plat::openOrCreate(jp, &created);
    if (j == plat::kInvalidFile) return ZN_E_IO;
    std::int16_t r = rollBackJournal(data, j, syncMode());
    plat::closeFile(j);
    return r < 0 ? r : 0;
}

void removeIdleJournal(const wchar_t* path) {
    wchar_t jp[kJournalPathBuf];
    if (!journalPathOf(path, jp) || plat::fileSizeOf(jp) < 0) return;
    plat::FileHandle data = plat::tryOpenForUpdate(path);
    if (data == plat::kInvalidFile) return;
    // Under the lock no commit is under way: a journal with a sound header
    // was left by one that died, and stays for the next opening.
    if (lookForHotJournal(path) == 0) plat::deleteFile(jp);
    plat::closeFile(data);
}

std::int16_t recoverDataFile(const wchar_t* path, int attempts) {
    std::int16_t look = lookForHotJournal(path);
    if (look <= 0) return look;
    plat::FileHandle data = plat::openExisting(path, true, attempts);
    if (data == plat::kInvalidFile) return plat::fileExists(path) ? ZN_E_BUSY : ZN_E_IO;
    // Looked at again under the lock: whoever held the file before may have
    // rolled it back already.
    std::int16_t r = rollBackHeldFile(data, path);
    plat::closeFile(data);
    return r;
}

}  // namespace vv
