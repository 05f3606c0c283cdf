#include "storage/page_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/config.h"
#include "storage/header.h"
#include "storage/journal.h"
#include "storage/pager.h"
#include "vadevudez.h"

namespace vv {

// A clean frame holds a page as it is on disk (or, while a cache slot shows
// it, as the slot is changing it); a dirty one the page's new content, and
// its image on disk when that was at hand and the journal may need it
// (null: read it from the file when the journal needs it).  `used`: looked
// up since the eviction hand last passed, so it is passed over once more.
// `ahead`: read ahead of a walk in page order and not looked up since (the
// walk's own first look does not count as a use).  `streamed`: read for
// such a walk, and listed in the store's ring of them.
struct StoreFrame {
    std::int32_t page;
    std::uint8_t* image;
    std::uint8_t* original;
    bool dirty;
    bool used;
    bool ahead;
    bool streamed;
};

// The pages read for a walk in page order, oldest first (see readIntoFrame).
constexpr std::int32_t kStreamRing = 64;

struct PageStore {
    std::uint16_t index[32768];  // page -> frame number + 1; 0: none
    StoreFrame* frames;
    std::int32_t count;
    std::int32_t cap;
    std::int32_t dirtyCount;
    std::int32_t originalCount;  // dirty frames that keep their original
    std::int32_t hand;  // where trimClean looks next
    std::int32_t* order;  // the dirty frames of a spill, in page order
    std::int32_t orderCap;
    std::uint8_t** spare;  // page buffers kept for the next frames
    std::int32_t spareCount;
    std::int32_t pageSize;
    // The walk in page order: the page after the last one read for a miss
    // (0: none yet), the misses in a row that followed on, whether the last
    // miss strayed from the walk, and the ring of the pages read for it.
    std::int32_t streamNext;
    std::int32_t streak;
    bool strayed;
    std::int32_t ring[kStreamRing];
    std::int32_t ringHead;
    std::int32_t ringCount;
    // Pages a search missed while the store was full and that were not
    // kept (see readIntoFrame), and how many since the set was last cleared.
    PageSet missed;
    std::int32_t missedCount;
    PageSet journaled;  // pages whose original image is in the journal
    bool anyJournaled;  // a page is marked in `journaled`
    // The pages marked lie in journaledLow..journaledHigh: a commit clears
    // only the bytes that hold them, not the whole set (4 KB).
    std::int32_t journaledLow;
    std::int32_t journaledHigh;
    plat::FileHandle journal;
    plat::FileId journalId;  // of the open journal file
    // The journal was kept open when the data file last closed: before it is
    // used again it must be found to be still the file at its name.
    bool journalKept;
    std::int64_t journalSize;  // of the open journal file
    std::int64_t journalEnd;  // 0: nothing written by this transaction
    std::int32_t armedApart;  // journal writes in a row that needed armJournal's byte
    std::uint32_t nonce;
    // Header bytes 0..29 as committed, and as this transaction has them: the
    // counts are written in place as these bytes, not as a whole page 0.
    std::uint8_t committedHeader[kJournalImageSize];
    std::uint8_t pendingHeader[kJournalImageSize];
    bool headerPending;
    bool headerLowPending;  // bytes 0..15 too (only a new file sets them)
    // Opened by name and its directory not yet synced by this process: the
    // process that made it may have died before its first sync, leaving the
    // name itself not yet on disk.
    bool journalDirUnsynced;
    bool wroteInPlace;
    bool hotLeft;
    bool broken;  // a call failed part way: the batch is lost
};

namespace {

constexpr std::int32_t kSpareMax = 64;
// Journal records go out in runs of about this many bytes (the buffer is
// held beside a full store while a spill writes them).
constexpr std::int64_t kJournalRunBytes = 64 * 1024;
// A page read when the store is full looks this far for a frame to let go.
constexpr std::int32_t kReadTrimSteps = 64;
// Adjacent pages go in place in writes of up to this many bytes.
constexpr std::int64_t kInPlaceRunBytes = 64 * 1024;
constexpr std::int32_t kRunPagesMax = 128;  // 64 KB of the smallest pages
// A spill of at least this many pages puts them in order by a walk of the
// page index instead of a sort.
constexpr std::int32_t kScanOrderFrom = 256;

std::int32_t gBudgetPages = 0;

// Page buffers one store may hold: frames, and the originals dirty frames
// keep beside their images.
std::int32_t budgetPages(std::int32_t pageSize) {
    if (gBudgetPages > 0) return gBudgetPages;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(pageBudgetBytes() / pageSize, 64, 65000));
}

std::int32_t buffersHeld(const PageStore* s) { return s->count + s->originalCount; }

PageStore* ensureStore(FileControl* fc) {
    if (fc->commit.store) return fc->commit.store;
    auto* s = static_cast<PageStore*>(zn_alloc_mem(static_cast<zn_ulong>(sizeof(PageStore)), 0));
    if (!s) return nullptr;
    std::memset(s, 0, sizeof *s);
    s->journal = plat::kInvalidFile;
    s->pageSize = fc->pageSize;
    encodeHeaderImage(fc, s->committedHeader);
    fc->commit.store = s;
    return s;
}

StoreFrame* findFrame(const PageStore* s, std::int32_t page) {
    if (!s || page < 0 || page >= 32768) return nullptr;
    std::uint16_t i = s->index[page];
    return i ? &s->frames[i - 1] : nullptr;
}

void release(PageStore* s, std::uint8_t* buffer) {
    if (!buffer) return;
    if (s->spareCount < kSpareMax && s->spare) s->spare[s->spareCount++] = buffer;
    else zn_free_mem(buffer);
}

// The cache slot that shows this frame's image, or null.
CacheSlot* slotShowing(FileControl* fc, const std::uint8_t* image) {
    CacheSlot* slots = slotsOf(fc);
    for (int t = 0; t < fc->slotCount; ++t)
        if (slots[t].buffer == image && slots[t].buffer != slots[t].own) return &slots[t];
    return nullptr;
}

void dropFrames(FileControl* fc, PageStore* s) {
    for (std::int32_t i = 0; i < s->count; ++i) {
        StoreFrame& f = s->frames[i];
        s->index[f.page] = 0;
        // A slot that shows the frame takes its buffer as its own.
        if (CacheSlot* shown = slotShowing(fc, f.image)) {
            release(s, shown->own);
            shown->own = f.image;
        } else {
            release(s, f.image);
        }
        release(s, f.original);
    }
    s->count = 0;
    s->dirtyCount = 0;
    s->originalCount = 0;
    s->hand = 0;
    s->streamNext = 0;
    s->streak = 0;
    s->strayed = false;
    s->ringCount = 0;
}

void dropOriginal(PageStore* s, StoreFrame& f) {
    if (!f.original) return;
    release(s, f.original);
    f.original = nullptr;
    --s->originalCount;
}

// Removes frame i (its slot in the array goes to the last frame).
void removeFrame(PageStore* s, std::int32_t i) {
    StoreFrame& f = s->frames[i];
    s->index[f.page] = 0;
    if (f.dirty) --s->dirtyCount;
    release(s, f.image);
    dropOriginal(s, f);
    if (i != s->count - 1) {
        f = s->frames[s->count - 1];
        s->index[f.page] = static_cast<std::uint16_t>(i + 1);
    }
    --s->count;
}

// Clean frames go while the store holds more than `most` buffers: they
// are only copies of the disk.  A hand goes round the frames (a clock): a
// frame looked up since the hand last passed it stays for one more round,
// so the pages every search passes through (the index pages) stay while
// data pages met once go.  A frame a slot shows stays.  The hand takes at
// most `steps` steps (0: as many as it needs to go round twice).
void trimClean(FileControl* fc, PageStore* s, std::int32_t most, std::int32_t steps = 0) {
    if (buffersHeld(s) <= most || s->count == s->dirtyCount) return;
    if (steps <= 0) steps = 2 * s->count + 1;
    for (std::int32_t tries = steps; buffersHeld(s) > most && tries > 0 && s->count > 0; --tries) {
        if (s->hand >= s->count) s->hand = 0;
        StoreFrame& f = s->frames[s->hand];
        if (f.dirty || slotShowing(fc, f.image)) {
            ++s->hand;
        } else if (f.used) {
            f.used = false;
            ++s->hand;
        } else {
            removeFrame(s, s->hand);  // the last frame moves here
        }
    }
}

std::uint8_t* newBuffer(FileControl* fc, PageStore* s) {
    return s->spareCount ? s->spare[--s->spareCount]
                         : static_cast<std::uint8_t*>(zn_alloc_mem(static_cast<zn_ulong>(fc->pageSize), 0));
}

void freeSpares(PageStore* s) {
    for (std::int32_t i = 0; i < s->spareCount; ++i) zn_free_mem(s->spare[i]);
    s->spareCount = 0;
}

// A frame for a page not yet held; its image is uninitialised.
StoreFrame* addFrame(FileControl* fc, PageStore* s, std::int32_t page) {
    if (page < 0 || page >= 32768) return nullptr;
    if (!s->spare) {
        s->spare = static_cast<std::uint8_t**>(zn_alloc_mem(static_cast<zn_ulong>(sizeof(std::uint8_t*) * kSpareMax), 0));
        if (!s->spare) return nullptr;
    }
    if (s->count == s->cap) {
        std::int32_t cap = s->cap ? s->cap * 2 : 16;
        void* grown = zn_realloc_mem(s->frames, static_cast<zn_ulong>(sizeof(StoreFrame) * cap), 0);
        if (!grown) return nullptr;
        s->frames = static_cast<StoreFrame*>(grown);
        s->cap = cap;
    }
    std::uint8_t* image = newBuffer(fc, s);
    if (!image) return nullptr;
    StoreFrame& f = s->frames[s->count++];
    f.page = page;
    f.image = image;
    f.original = nullptr;
    f.dirty = false;
    f.used = false;
    f.ahead = false;
    f.streamed = false;
    s->index[page] = static_cast<std::uint16_t>(s->count);
    return &f;
}

bool syncing(SyncMode m) { return m != SyncMode::Off; }

void closeJournal(PageStore* s) {
    if (s->journal != plat::kInvalidFile) plat::closeFile(s->journal);
    s->journal = plat::kInvalidFile;
    s->journalKept = false;
    s->journalDirUnsynced = false;
}

// The journal for the transactions of this opening.  One kept open since
// an earlier opening is taken when it is still the file at its name, with
// its size as it is now: between two openings other processes may have
// written it, rolled it back, cut it, removed it or put another file in its
// place, and the size is what tells a hot journal.  Otherwise the journal
// at the name is opened, or created; an opening after one that found a
// plain file there does not ask by name first.
bool openJournal(FileControl* fc, PageStore* s) {
    wchar_t jp[kJournalPathBuf];
    if (!journalPathOf(fc->fileName, jp)) return false;
    if (s->journal != plat::kInvalidFile && s->journalKept) {
        const int same = plat::sameFileAt(s->journal, s->journalId, jp, &s->journalSize);
        if (same == 1) {
            s->journalKept = false;
            return true;
        }
        closeJournal(s);
        if (same < 0) return false;
        // Something else is at the name now: it is asked for its type before
        // it is opened.
        fc->plainFileSeen &= static_cast<std::uint8_t>(~kPlainJournal);
    }
    if (s->journal != plat::kInvalidFile) return true;
    bool created = false;
    // Its id is asked only where it may be kept open.
    s->journal = plat::openOrCreate(jp, &created, &s->journalSize, fc->plainFileSeen & kPlainJournal,
                                    plat::openFileLeavesNameFree() ? &s->journalId : nullptr);
    if (s->journal == plat::kInvalidFile) {
        fc->plainFileSeen &= static_cast<std::uint8_t>(~kPlainJournal);
        return false;
    }
    fc->plainFileSeen |= kPlainJournal;
    s->journalDirUnsynced = true;
    return true;
}

// Opens the journal (creating it the first time) and writes its header,
// with the first records when there are any.  `bytes` starts with room for
// the header.  `last`: no records follow before the journal is armed, so
// the write may end with the zeros of journalPadFor (bytes has room for
// kJournalPadBytes more); they are past journalEnd, where the next records
// go.
bool writeJournal(FileControl* fc, PageStore* s, std::uint8_t* bytes, std::int64_t n, bool withHeader, bool last) {
    if ((s->journal == plat::kInvalidFile || s->journalKept) && !openJournal(fc, s)) return false;
    if (withHeader) {
        JournalHeader h{s->nonce, fc->pageSize, fc->commit.committedPageCount, {}};
        std::memcpy(h.headerImage, s->committedHeader, kJournalImageSize);
        encodeJournalHeader(h, bytes);
    }
    const std::uint8_t* from = withHeader ? bytes : bytes + kJournalHeaderSize;
    std::int64_t length = withHeader ? n : n - kJournalHeaderSize;
    std::int64_t pad = last ? journalPadFor(s->journalSize, s->journalEnd + length) : 0;
    if (pad > 0) std::memset(bytes + n, 0, static_cast<std::size_t>(pad));
    else pad = 0;
    if (plat::writeAt(s->journal, s->journalEnd, from, static_cast<std::int32_t>(length + pad)) != length + pad)
        return false;
    s->journalEnd += length;
    s->journalSize = std::max(s->journalSize, s->journalEnd + pad);
    return true;
}

bool isJournaled(const PageStore* s, std::int32_t page) { return (s->journaled.bits[page >> 3] >> (page & 7)) & 1; }

void markJournaled(PageStore* s, std::int32_t page) {
    if (!s->anyJournaled) s->journaledLow = s->journaledHigh = page;
    s->journaledLow = std::min(s->journaledLow, page);
    s->journaledHigh = std::max(s->journaledHigh, page);
    s->journaled.testAndAdd(page);
    s->anyJournaled = true;
}

bool needsRecord(const FileControl* fc, const PageStore* s, const StoreFrame& f) {
    return f.dirty && f.page < fc->commit.committedPageCount && !isJournaled(s, f.page);
}

// Step 1 of a commit or spill: the originals of every frame within the
// original file that the journal does not hold yet, then the sync.  The
// file still holds those originals, since every in-place write of a page
// is journaled first.  The header goes out even without a record: the
// rollback of pages added past the end is the cut it records.  A page
// counts as journaled only once all of this succeeded: a failure (which
// need not break the batch, when a reading call wrote a slot back) leaves
// the pages to be journaled again before any of them goes in place.
std::int16_t journalOriginals(FileControl* fc, PageStore* s, SyncMode mode, std::int32_t dirty) {
    if (fc->commit.committedPageCount <= 0) return 0;  // a new file: nothing to roll back to
    const std::int32_t recordSize = fc->pageSize + kJournalRecordExtra;
    const std::int32_t perRun = static_cast<std::int32_t>(std::max<std::int64_t>(1, kJournalRunBytes / recordSize));
    std::int32_t pending = 0;
    for (std::int32_t i = 0; i < dirty; ++i)
        if (needsRecord(fc, s, s->frames[s->order[i]])) ++pending;
    if (pending == 0 && s->journalEnd > 0) return 0;
    const std::int32_t runRecords = std::min(pending, perRun);
    auto* buf = static_cast<std::uint8_t*>(
        zn_alloc_mem(static_cast<zn_ulong>(kJournalHeaderSize + static_cast<std::int64_t>(runRecords) * recordSize +
                                           kJournalPadBytes),
                     0));
    if (!buf) return ZN_E_NO_MEMORY;
    std::int16_t rc = 0;
    std::int32_t i = 0, done = 0;
    bool header = s->journalEnd == 0;
    if (header) s->nonce = newJournalNonce();
    do {
        std::int32_t inRun = 0;
        std::uint8_t* at = buf + kJournalHeaderSize;
        for (; i < dirty && inRun < runRecords; ++i) {
            const StoreFrame& f = s->frames[s->order[i]];
            if (!needsRecord(fc, s, f)) continue;
            if (f.original) {
                std::memcpy(at + 4, f.original, static_cast<std::size_t>(fc->pageSize));
            } else if (plat::readAt(fc->osHandle, static_cast<std::int64_t>(f.page) * fc->pageSize, at + 4,
                                    fc->pageSize) != fc->pageSize) {
                rc = ZN_E_IO;
                break;
            }
            encodeJournalRecord(s->nonce, f.page, at + 4, fc->pageSize, at);
            at += recordSize;
            ++inRun;
        }
        if (rc) break;
        done += inRun;
        if (!writeJournal(fc, s, buf, at - buf, header, done == pending)) rc = ZN_E_IO;
        header = false;
    } while (rc == 0 && done < pending);
    zn_free_mem(buf);
    const std::int64_t written = s->journalSize;
    if (rc == 0 && !armJournal(s->journal, &s->journalSize)) rc = ZN_E_IO;
    s->armedApart = s->journalSize != written ? s->armedApart + 1 : 0;
    if (rc) return rc;
    if (syncing(mode)) {
        if (!plat::syncFile(s->journal)) return ZN_E_IO;
        if (s->journalDirUnsynced) {
            wchar_t jp[kJournalPathBuf];
            if (!journalPathOf(fc->fileName, jp) || !plat::syncDirectoryOf(jp)) return ZN_E_IO;
        }
    }
    s->journalDirUnsynced = false;
    for (std::int32_t k = 0; k < dirty; ++k) {
        const StoreFrame& f = s->frames[s->order[k]];
        if (needsRecord(fc, s, f)) markJournaled(s, f.page);
    }
    return 0;
}

// The most pages one write in place carries.
std::int32_t runPagesMost(std::int32_t pageSize) {
    return std::clamp<std::int32_t>(static_cast<std::int32_t>(kInPlaceRunBytes / pageSize), 1, kRunPagesMax);
}

// The dirty frames s->order[0..dirty) (in page order) in place.  A run of
// adjacent pages goes out in one gathered write straight from the frames:
// a batch of appended or neighbouring pages costs a few system calls, not
// one for each page, and no copy.
std::int16_t writeInPlace(FileControl* fc, PageStore* s, std::int32_t dirty) {
    const std::int32_t ps = fc->pageSize;
    const std::int32_t most = runPagesMost(ps);
    const void* pieces[kRunPagesMax];
    for (std::int32_t i = 0; i < dirty;) {
        const StoreFrame& first = s->frames[s->order[i]];
        std::int32_t n = 0;
        while (i + n < dirty && n < most && s->frames[s->order[i + n]].page == first.page + n) {
            pieces[n] = s->frames[s->order[i + n]].image;
            ++n;
        }
        s->wroteInPlace = true;
        const std::int64_t at = static_cast<std::int64_t>(first.page) * ps;
        if (plat::writeAtGather(fc->osHandle, at, pieces, n, ps) != n * ps) return ZN_E_IO;
        i += n;
    }
    return 0;
}

// Room in s->order for at least `n` entries (it grows to one for each
// frame); false when it cannot grow.
bool orderRoom(PageStore* s, std::int32_t n) {
    if (s->orderCap >= n) return true;
    void* grown = zn_realloc_mem(s->order, static_cast<zn_ulong>(sizeof(std::int32_t) * s->count), 0);
    if (!grown) return false;
    s->order = static_cast<std::int32_t*>(grown);
    s->orderCap = s->count;
    return true;
}

// Journal first, then every frame in place, in page order; the frames go.
std::int16_t spill(FileControl* fc, PageStore* s, SyncMode mode, bool withHeader) {
    if (!orderRoom(s, s->dirtyCount)) return ZN_E_NO_MEMORY;
    std::int32_t dirty = 0;
    if (s->dirtyCount >= kScanOrderFrom) {
        // Many pages: the page index is walked in page order, which costs
        // less than sorting them.
        const auto pages = static_cast<std::int32_t>(std::size(s->index));
        for (std::int32_t page = 0; page < pages && dirty < s->dirtyCount; ++page)
            if (const std::uint16_t at = s->index[page]; at && s->frames[at - 1].dirty) s->order[dirty++] = at - 1;
    } else {
        for (std::int32_t i = 0; i < s->count && dirty < s->dirtyCount; ++i)
            if (s->frames[i].dirty) s->order[dirty++] = i;
        std::sort(s->order, s->order + dirty,
                  [s](std::int32_t a, std::int32_t b) { return s->frames[a].page < s->frames[b].page; });
    }
    if (std::int16_t rc = journalOriginals(fc, s, mode, dirty)) return rc;
    if (std::int16_t rc = writeInPlace(fc, s, dirty)) return rc;
    if (withHeader && s->headerPending) {
        // The bytes that change after creation: the counts and the update
        // version (a new file: all of them).
        const int from = s->headerLowPending ? 0 : kHdrCounts;
        s->wroteInPlace = true;
        if (plat::writeAt(fc->osHandle, from, s->pendingHeader + from, kJournalImageSize - from) !=
            kJournalImageSize - from)
            return ZN_E_IO;
        s->headerPending = false;
        s->headerLowPending = false;
    }
    // What is written is what the disk holds now.
    for (std::int32_t i = 0; i < dirty; ++i) {
        StoreFrame& f = s->frames[s->order[i]];
        dropOriginal(s, f);
        f.dirty = false;
    }
    s->dirtyCount = 0;
    trimClean(fc, s, budgetPages(fc->pageSize));
    return 0;
}

void clearJournaled(PageStore* s) {
    if (s->anyJournaled) {
        const std::int32_t from = s->journaledLow >> 3;
        std::memset(s->journaled.bits + from, 0, static_cast<std::size_t>((s->journaledHigh >> 3) - from + 1));
    }
    s->anyJournaled = false;
}

void resetTransaction(FileControl* fc, PageStore* s) {
    encodeHeaderImage(fc, s->committedHeader);
    s->headerPending = false;
    s->headerLowPending = false;
    clearJournaled(s);
    s->journalEnd = 0;
    s->wroteInPlace = false;
    fc->commit.committedPageCount = fc->pageCount;
}

// Undoes the transaction on disk; the FileControl is the caller's to reload.
void rollBackNow(FileControl* fc, PageStore* s) {
    dropFrames(fc, s);
    s->headerPending = false;
    s->headerLowPending = false;
    if (s->wroteInPlace || s->journalEnd > 0) {
        if (s->journal == plat::kInvalidFile || rollBackJournal(fc->osHandle, s->journal, syncMode(), &s->journalSize) < 0)
            s->hotLeft = s->wroteInPlace || s->journal != plat::kInvalidFile;
    }
    clearJournaled(s);
    s->journalEnd = 0;
    s->wroteInPlace = false;
}

// Without syncs a transaction that outgrows its budget does not spill all
// it holds: the hand of the clock goes on, and a frame it finds unused goes,
// a clean one at once, a pending one written in place first (its original
// journaled first), in a batch of the hand's walk sorted by page, so that
// neighbours share a write.  A page looked up since the hand last passed it
// stays, and keeps being changed in memory however many pages are written
// meanwhile: each write of a page in place before the commit is an eviction
// of it.  The walk frees up to this many buffers more than it must (an
// eighth of the budget at most), so that the pages read next find room.
// (With syncs each batch would cost a sync of the journal: there the whole
// transaction spills at once.)
constexpr std::int32_t kEvictBatch = 32;

// Frees buffers until the store holds at most `most`, or, once the hand has
// gone round once (every frame was used: the bits are all clear now), at
// most `budget`: the frames it meets first in its second round are the
// least recently used, but not by much, and go only as far as they must.
std::int16_t evictCold(FileControl* fc, PageStore* s, std::int32_t most, std::int32_t budget) {
    std::int32_t need = buffersHeld(s) - most;
    if (need <= 0) return 0;
    if (!orderRoom(s, s->count)) return ZN_E_NO_MEMORY;
    std::int32_t victims = 0;
    const std::int32_t round = s->count;
    const std::int32_t runMost = runPagesMost(fc->pageSize);
    // A page may be met more than once (by the hand in its second round,
    // or as a neighbour): the order holds one entry for each frame at
    // least, and the walk stops when it is full.
    for (std::int32_t steps = 2 * s->count + 1; need > 0 && steps > 0 && s->count > 0 && victims < s->orderCap; --steps) {
        if (steps == round + 1) need -= most < budget ? budget - most : 0;
        if (s->hand >= s->count) s->hand = 0;
        StoreFrame& f = s->frames[s->hand];
        if (f.used) {
            f.used = false;
            ++s->hand;
        } else if (slotShowing(fc, f.image)) {
            ++s->hand;
        } else if (!f.dirty) {
            need -= f.original ? 2 : 1;
            removeFrame(s, s->hand);  // the last frame moves here
        } else {
            // Its unused pending neighbours go with it, in the same write
            // (one write's worth of pages at most): the hand would let them
            // go anyway, and each would cost a write of its own.
            const std::int32_t page = f.page;
            std::int32_t run = 0;
            for (int dir = -1; dir <= 1; dir += 2) {
                for (std::int32_t p = dir < 0 ? page - 1 : page;
                     p >= 0 && p < 32768 && run < runMost && victims < s->orderCap; p += dir) {
                    StoreFrame* n = findFrame(s, p);
                    if (!n || !n->dirty || (p != page && (n->used || slotShowing(fc, n->image)))) break;
                    need -= n->original ? 2 : 1;
                    s->order[victims++] = p;  // pages: frames move as others go
                    ++run;
                }
            }
            ++s->hand;
        }
    }
    if (victims == 0) return 0;
    std::sort(s->order, s->order + victims);
    victims = static_cast<std::int32_t>(std::unique(s->order, s->order + victims) - s->order);
    for (std::int32_t i = 0; i < victims; ++i) s->order[i] = s->index[s->order[i]] - 1;
    if (std::int16_t rc = journalOriginals(fc, s, syncMode(), victims)) return rc;
    if (std::int16_t rc = writeInPlace(fc, s, victims)) return rc;
    for (std::int32_t i = 0; i < victims; ++i) s->order[i] = s->frames[s->order[i]].page;
    for (std::int32_t i = 0; i < victims; ++i) {
        StoreFrame* f = findFrame(s, s->order[i]);
        f->dirty = false;
        --s->dirtyCount;
        removeFrame(s, static_cast<std::int32_t>(f - s->frames));
    }
    return 0;
}

// Frame f becomes pending; over the budget, clean frames go, then the
// pending ones spill (see above for a transaction without syncs).
std::int16_t makePending(FileControl* fc, PageStore* s, StoreFrame* f) {
    if (!f->dirty) {
        f->dirty = true;
        ++s->dirtyCount;
    }
    const std::int32_t budget = budgetPages(fc->pageSize);
    if (!syncing(syncMode())) {
        f->used = true;  // the hand passes it over once
        return buffersHeld(s) > budget ? evictCold(fc, s, budget - std::clamp(budget / 8, 1, kEvictBatch), budget) : 0;
    }
    if (buffersHeld(s) > budget) {
        trimClean(fc, s, budget);
        if (buffersHeld(s) > budget) return spill(fc, s, syncMode(), false);
    }
    return 0;
}

// Makes the clean frame f pending, keeping a copy of its image (the disk's)
// as the original the journal needs; false when no buffer was to be had.
bool pendWithOriginal(FileControl* fc, PageStore* s, StoreFrame* f) {
    std::uint8_t* copy = newBuffer(fc, s);
    if (!copy) return false;
    std::memcpy(copy, f->image, static_cast<std::size_t>(fc->pageSize));
    f->original = copy;
    ++s->originalCount;
    f->dirty = true;
    ++s->dirtyCount;
    return true;
}

// Read-ahead.  A walk of the records in key order over a file filled in
// key order meets its data pages in page order, and misses most of them
// when the file is bigger than the budget.  A miss that follows on from
// the one before (at most kAheadGap pages past the last page read: the
// pages between were held, or were no data pages), and followed on from
// the one before that too, reads the pages after it as well, as far as the
// next page the store or a slot holds, in one transfer: 2 pages at the
// first such miss, then 4, 8, up to kAheadBytes.  (A miss of a search
// follows on from the one before it seldom, two in a row hardly ever.)  One
// miss elsewhere (the index page that leads to the next data pages) does
// not end the walk; a second in a row does.  The
// frames of the walk are listed in a ring, oldest first, and at the next
// miss that follows on, when the store is full, those the walk has left
// behind are the first to go (but a page looked up again since, or one a
// slot shows), so that the pages the store held before the walk (the index
// pages, the pages of searches) stay.  In a file bigger than the budget,
// which the store cannot hold whole, they go as soon as the ring holds
// kRingBytes: the walk then goes through the file in a few frames of its
// own, whose buffers stay in the processor's cache (the copy of a page
// into a buffer that is not costs nearly twice as much).
constexpr std::int32_t kAheadGap = 16;
constexpr std::int64_t kAheadBytes = 64 * 1024;
constexpr std::int32_t kAheadPagesMost = 16;
constexpr std::int64_t kRingBytes = 256 * 1024;

std::int32_t aheadPagesMost(std::int32_t pageSize) {
    return std::clamp<std::int32_t>(static_cast<std::int32_t>(kAheadBytes / pageSize), 1, kAheadPagesMost);
}

std::int32_t ringPagesMost(std::int32_t pageSize) {
    return std::clamp<std::int32_t>(static_cast<std::int32_t>(kRingBytes / pageSize), 2 * aheadPagesMost(pageSize),
                                    kStreamRing);
}

// Where the walk stands after a miss: `next` is the page after the ones
// the miss read (or after the page it let pass); a stray miss leaves the
// walk where it was.
void noteMiss(PageStore* s, std::int32_t next, std::int32_t streak, bool stray) {
    if (!stray) {
        s->streamNext = next;
        s->streak = streak;
    }
    s->strayed = stray;
}

void ringPush(PageStore* s, StoreFrame* f) {
    if (s->ringCount == kStreamRing) {
        // The oldest is the clock's from now on.
        if (StoreFrame* old = findFrame(s, s->ring[s->ringHead])) old->streamed = false;
        s->ringHead = (s->ringHead + 1) % kStreamRing;
        --s->ringCount;
    }
    s->ring[(s->ringHead + s->ringCount) % kStreamRing] = f->page;
    ++s->ringCount;
    f->streamed = true;
}

// The oldest page of the ring leaves it, and its frame goes when the walk
// alone has used it.
void ringPopOldest(FileControl* fc, PageStore* s) {
    StoreFrame* f = findFrame(s, s->ring[s->ringHead]);
    s->ringHead = (s->ringHead + 1) % kStreamRing;
    --s->ringCount;
    if (!f || !f->streamed) return;  // gone, or read again since
    f->streamed = false;
    if (!f->dirty && !f->used && !slotShowing(fc, f->image)) removeFrame(s, static_cast<std::int32_t>(f - s->frames));
}

// Whether a page a search missed, with the store full, is to be read
// without a frame of its own: true the first time (it is noted), false when
// it was noted before.  The notes are cleared when they have collected as
// many pages as the budget holds, so that "before" means "not long ago".
bool admitLater(PageStore* s, std::int32_t page) {
    if (s->missed.testAndAdd(page)) return false;
    if (++s->missedCount >= budgetPages(s->pageSize)) {
        s->missed.clear();
        s->missedCount = 0;
    }
    return true;
}

}  // namespace

const std::uint8_t* storedPage(const FileControl* fc, std::int32_t page) {
    const StoreFrame* f = findFrame(fc->commit.store, page);
    return f ? f->image : nullptr;
}

bool storedColdPage(const FileControl* fc, std::int32_t page) {
    const StoreFrame* f = findFrame(fc->commit.store, page);
    return f && !f->ahead;
}

std::int16_t storePage(FileControl* fc, std::int32_t page, const std::uint8_t* image) {
    PageStore* s = ensureStore(fc);
    if (!s) return ZN_E_NO_MEMORY;
    StoreFrame* f = findFrame(s, page);
    // The clean image is the original the journal needs, unless the page
    // lies past the file as committed or is journaled already; a frame a
    // slot shows is written over in place (the file holds the original).
    if (f && !f->dirty && page < fc->commit.committedPageCount && !isJournaled(s, page) &&
        !slotShowing(fc, f->image)) {
        std::uint8_t* fresh = newBuffer(fc, s);
        if (!fresh) return ZN_E_NO_MEMORY;
        f->original = f->image;
        f->image = fresh;
        ++s->originalCount;
    }
    if (!f) f = addFrame(fc, s, page);
    if (!f) return ZN_E_NO_MEMORY;
    std::memcpy(f->image, image, static_cast<std::size_t>(fc->pageSize));
    return makePending(fc, s, f);
}

std::uint8_t* shownPage(FileControl* fc, std::int32_t page) {
    StoreFrame* f = findFrame(fc->commit.store, page);
    if (!f) return nullptr;
    if (f->ahead) f->ahead = false;
    else f->used = true;
    return f->image;
}

std::uint8_t* readIntoFrame(FileControl* fc, std::int32_t page, bool* failed) {
    *failed = false;
    PageStore* s = ensureStore(fc);
    if (!s || page < 0 || page >= 32768 || findFrame(s, page)) return nullptr;
    const std::int32_t ps = fc->pageSize;
    const bool onward = s->streamNext > 0 && page >= s->streamNext && page < s->streamNext + kAheadGap;
    const std::int32_t streak = onward ? s->streak + 1 : 0;
    const bool stray = !onward && s->streak >= 2 && !s->strayed;
    const bool walk = streak >= 2;
    std::int32_t want = walk ? std::min(aheadPagesMost(ps), 1 << std::min(streak - 1, 4)) : 1;
    for (std::int32_t k = 1; k < want; ++k) {
        const std::int32_t p = page + k;
        if (p >= fc->pageCount || p >= 32768 || findFrame(s, p) || heldByASlot(fc, p)) want = k;
    }
    const std::int32_t budget = budgetPages(ps);
    if (walk) {
        const bool ownFrames = fc->pageCount > budget;
        while (s->ringCount > 0 && (buffersHeld(s) + want > budget ||
                                    (ownFrames && s->ringCount + want > ringPagesMost(ps))))
            ringPopOldest(fc, s);
    }
    if (buffersHeld(s) >= budget) {
        // A full store keeps a page a search misses only when it was missed
        // once before, not long ago: a page met once and never again would
        // only put out another, and is read into the slot's own buffer,
        // which is warm in the processor's cache, where a frame let go is
        // not.  Pages searched again and again (the index pages, the hot
        // pages of skewed keys) still come in, at their second miss.  A
        // store mostly of pending pages (a batch of changes) keeps every
        // page, as the page read is most often changed next.
        if (!walk && 2 * s->dirtyCount < s->count && admitLater(s, page)) {
            noteMiss(s, page + 1, streak, stray);
            return nullptr;
        }
        // A short look: a store full of pending pages (they go only when
        // they spill) must not cost a walk round all of them on every read.
        trimClean(fc, s, budget - 1, kReadTrimSteps + 2 * fc->slotCount);
        if (buffersHeld(s) >= budget) return nullptr;
    }
    want = std::min(want, budget - buffersHeld(s));
    void* pieces[kAheadPagesMost];
    std::int32_t added = 0;
    for (; added < want; ++added) {
        StoreFrame* f = addFrame(fc, s, page + added);
        if (!f) break;
        pieces[added] = f->image;
    }
    if (added == 0) return nullptr;
    const std::int64_t at = static_cast<std::int64_t>(page) * ps;
    std::int32_t got = added > 1 ? plat::readAtScatter(fc->osHandle, at, pieces, added, ps) : -1;
    // A failed read of the run is tried again as the read of the page alone,
    // which fails as it would have without the run.
    if (got < ps) got = plat::readAt(fc->osHandle, at, pieces[0], ps);
    const std::int32_t whole = got > 0 ? got / ps : 0;
    // What was not read in whole (past the end of the file) goes.
    for (std::int32_t k = std::max(whole, 1); k < added; ++k) {
        StoreFrame* f = findFrame(s, page + k);
        removeFrame(s, static_cast<std::int32_t>(f - s->frames));
    }
    if (whole == 0) {
        dropUnreadFrame(fc, page);
        *failed = true;
        return nullptr;
    }
    for (std::int32_t k = 0; k < whole; ++k) {
        StoreFrame* f = findFrame(s, page + k);
        f->ahead = k > 0;
        if (walk) ringPush(s, f);
    }
    noteMiss(s, page + whole, streak, stray);
    return static_cast<std::uint8_t*>(pieces[0]);
}

std::uint8_t* frameForRead(FileControl* fc, std::int32_t page) {
    PageStore* s = ensureStore(fc);
    if (!s || findFrame(s, page)) return nullptr;
    const std::int32_t budget = budgetPages(fc->pageSize);
    if (buffersHeld(s) >= budget) {
        // A short look: a store full of pending pages (they go only when
        // they spill) must not cost a walk round all of them on every read.
        trimClean(fc, s, budget - 1, kReadTrimSteps + 2 * fc->slotCount);
        if (buffersHeld(s) >= budget) return nullptr;
    }
    StoreFrame* f = addFrame(fc, s, page);
    return f ? f->image : nullptr;
}

void dropUnreadFrame(FileControl* fc, std::int32_t page) {
    PageStore* s = fc->commit.store;
    StoreFrame* f = findFrame(s, page);
    if (f && !f->dirty) removeFrame(s, static_cast<std::int32_t>(f - s->frames));
}

std::int16_t markStoredDirty(FileControl* fc, std::int32_t page) {
    PageStore* s = fc->commit.store;
    StoreFrame* f = findFrame(s, page);
    if (!f) return ZN_E_IO;  // a slot shows only frames the store holds
    // Changed in place: the original is the file's, read when the journal
    // needs it.
    return makePending(fc, s, f);
}

bool readStoredBytes(FileControl* fc, std::int32_t page, int offset, void* out, int n) {
    if (const std::uint8_t* image = storedPage(fc, page)) {
        std::memcpy(out, image + offset, static_cast<std::size_t>(n));
        return true;
    }
    return plat::readAt(fc->osHandle, static_cast<std::int64_t>(page) * fc->pageSize + offset, out, n) == n;
}

std::int16_t storeHeaderBytes(FileControl* fc, int offset, const void* bytes, int n) {
    PageStore* s = ensureStore(fc);
    if (!s) return ZN_E_NO_MEMORY;
    if (offset + n <= kJournalImageSize) {
        if (!s->headerPending) std::memcpy(s->pendingHeader, s->committedHeader, kJournalImageSize);
        std::memcpy(s->pendingHeader + offset, bytes, static_cast<std::size_t>(n));
        s->headerPending = true;
        if (offset < kHdrCounts) s->headerLowPending = true;
        // A page 0 held for the user types sees the same bytes.
        if (StoreFrame* f = findFrame(s, 0)) std::memcpy(f->image + offset, bytes, static_cast<std::size_t>(n));
        return 0;
    }
    StoreFrame* f = findFrame(s, 0);
    if (!f) {
        f = addFrame(fc, s, 0);
        if (!f) return ZN_E_NO_MEMORY;
        if (plat::readAt(fc->osHandle, 0, f->image, fc->pageSize) != fc->pageSize) {
            // A frame that holds no image must not stay.
            removeFrame(s, static_cast<std::int32_t>(f - s->frames));
            return ZN_E_IO;
        }
        if (s->headerPending) {
            // The disk's original goes to the journal; the frame shows the
            // header bytes this transaction has set.
            if (!pendWithOriginal(fc, s, f)) {
                removeFrame(s, static_cast<std::int32_t>(f - s->frames));
                return ZN_E_NO_MEMORY;
            }
            const int from = s->headerLowPending ? 0 : kHdrCounts;
            std::memcpy(f->image + from, s->pendingHeader + from, static_cast<std::size_t>(kJournalImageSize - from));
        }
    }
    if (!f->dirty && !pendWithOriginal(fc, s, f)) return ZN_E_NO_MEMORY;
    std::memcpy(f->image + offset, bytes, static_cast<std::size_t>(n));
    return 0;
}

std::int16_t commitStore(FileControl* fc) {
    PageStore* s = fc->commit.store;
    if (!s || (s->dirtyCount == 0 && !s->headerPending && !s->wroteInPlace && s->journalEnd == 0 && !s->broken)) {
        fc->commit.committedPageCount = fc->pageCount;
        return 0;
    }
    if (s->broken) {
        // What the batch holds since the failed call must not be committed,
        // and what came before it was rolled back with it.
        rollBackNow(fc, s);
        s->broken = false;
        return ZN_E_IO;
    }
    const SyncMode mode = syncMode();
    std::int16_t rc = spill(fc, s, mode, true);
    if (rc == 0 && syncing(mode) && !plat::syncFile(fc->osHandle)) rc = ZN_E_IO;
    // The commit point: zeros over the journal's header, or with Sync=Off
    // its odd size alone (see commitBySize: with no sync to follow, the
    // zeros would say nothing the size does not).  Until then a failure
    // rolls back; a journal that cannot be cleared is rolled back too, or
    // left hot.
    const bool bySize = mode == SyncMode::Off;
    if (rc == 0 && s->journalEnd > 0 &&
        !(bySize ? commitBySize(s->journal, &s->journalSize, s->journalEnd, s->armedApart)
                : clearJournal(s->journal, &s->journalSize)))
        rc = ZN_E_IO;
    if (rc) {
        rollBackNow(fc, s);
        return rc;
    }
    // Past the commit point a failure can only make the commit less
    // durable: it is reported, and the commit stands.
    bool durable = true;
    if (s->journalEnd > 0 && !bySize) {
        if (mode == SyncMode::Full && !plat::syncFile(s->journal)) durable = false;
        // After the sync, so that it carries no new size (the next commit's
        // journal sync carries one).
        if (!markJournalIdle(s->journal, &s->journalSize)) durable = false;
    }
    resetTransaction(fc, s);
    return durable ? 0 : ZN_E_IO;
}

std::int16_t openJournalForUpdate(FileControl* fc) {
    PageStore* s = ensureStore(fc);
    if (!s) return ZN_E_NO_MEMORY;
    if (!openJournal(fc, s)) return ZN_E_IO;
    // A journal just created is empty: its size says so without a read.
    return rollBackJournal(fc->osHandle, s->journal, syncMode(), &s->journalSize);
}

void abandonStore(FileControl* fc) {
    if (fc->commit.store) rollBackNow(fc, fc->commit.store);
}

void breakTransaction(FileControl* fc) {
    if (!fc->commit.store) return;
    rollBackNow(fc, fc->commit.store);
    fc->commit.store->broken = true;
}

bool storeLeftHotJournal(const FileControl* fc) { return fc->commit.store && fc->commit.store->hotLeft; }

void beginStore(FileControl* fc) {
    fc->commit.committedPageCount = fc->pageCount;
    PageStore* s = fc->commit.store;
    if (!s) return;
    dropFrames(fc, s);
    if (s->pageSize != fc->pageSize) {
        freeSpares(s);
        s->pageSize = fc->pageSize;
    }
    s->hotLeft = false;
    resetTransaction(fc, s);
}

void closeStore(FileControl* fc) {
    PageStore* s = fc->commit.store;
    if (!s) return;
    rollBackNow(fc, s);
    // The journal stays open for the next opening (which checks it against
    // its name): a per-call save then neither opens nor closes it.  Not
    // where an open file keeps other processes from removing it or making
    // another at its name, and not when it was left hot.
    if (s->journal != plat::kInvalidFile && !s->hotLeft && plat::openFileLeavesNameFree()) s->journalKept = true;
    else closeJournal(s);
    s->hotLeft = false;
    s->broken = false;
}

void closeKeptJournal(FileControl* fc) {
    if (PageStore* s = fc->commit.store; s && s->journalKept) closeJournal(s);
}

void freeStore(FileControl* fc) {
    PageStore* s = fc->commit.store;
    if (!s) return;
    closeStore(fc);
    closeJournal(s);
    freeSpares(s);
    zn_free_mem(s->spare);
    zn_free_mem(s->order);
    zn_free_mem(s->frames);
    zn_free_mem(s);
    fc->commit.store = nullptr;
}

std::int64_t storedFileSize(FileControl* fc) {
    std::int64_t size = plat::fileSize(fc->osHandle);
    if (const PageStore* s = fc->commit.store)
        for (std::int32_t i = 0; i < s->count; ++i)
            size = std::max<std::int64_t>(size, static_cast<std::int64_t>(s->frames[i].page + 1) * fc->pageSize);
    return size;
}

void setStoreBudgetPages(std::int32_t pages) { gBudgetPages = pages > 0 ? pages : 0; }
std::int32_t storeBudgetPages() { return gBudgetPages; }

std::int16_t beginNewFileStore(FileControl* fc) {
    fc->commit.committedPageCount = 0;
    if (PageStore* s = fc->commit.store) {
        // A journal kept open is the old file's, and is removed below.
        closeJournal(s);
        dropFrames(fc, s);
        s->pageSize = fc->pageSize;
        freeSpares(s);
        resetTransaction(fc, s);
        fc->commit.committedPageCount = 0;
    }
    wchar_t jp[kJournalPathBuf];
    if (!journalPathOf(fc->fileName, jp)) return ZN_E_IO;
    if (plat::fileSizeOf(jp) < 0) return 0;
    plat::deleteFile(jp);
    if (plat::fileSizeOf(jp) <= 0) return 0;
    // Still there (held open elsewhere): emptied, it can do no harm.
    bool created = false;
    plat::FileHandle j = plat::openOrCreate(jp, &created);
    bool emptied = j != plat::kInvalidFile && plat::truncateFile(j, 0);
    if (j != plat::kInvalidFile) plat::closeFile(j);
    return emptied ? 0 : ZN_E_IO;
}

}  // namespace vv
