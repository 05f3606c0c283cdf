// Tables of the entries of data pages in a file in memory (see the header
// for why a table answers what the walk of the page answers).
#include "storage/entry_table.h"

#include <cstddef>
#include <cstring>

#include "engine/le.h"
#include "engine/status.h"
#include "storage/header.h"
#include "storage/page.h"
#include "storage/tree.h"
#include "vadevudez.h"

namespace vv {

// The table of one page.  Behind it: `capacity` key words, then `capacity`
// positions.  The key word of an entry is the number that orders it within
// the page: for numeric keys the key itself; else the up to eight key bytes
// behind the `common` bytes that every key of the page begins with, read
// most significant first and padded with zeros.  Keys of equal length that
// share their first `common` bytes are in the order of these words
// wherever the words differ.
struct PageEntries {
    std::uint64_t writes;     // the page's write count when made
    std::int16_t fill;        // the page's fill then
    std::uint16_t count;
    std::uint16_t capacity;
    std::uint8_t common;
};
static_assert(sizeof(PageEntries) % alignof(std::uint64_t) == 0);

// What the file knows of one page number.  `writes` first: a slot holds a
// pointer to it, which is also a pointer to the record.
struct PageRecord {
    std::uint64_t writes;
    std::uint64_t walked;     // writes + 1 at the last walk from the start; 0 none
    std::uint64_t refused;    // writes + 1 when the page was found unfit for a table
    PageEntries* table;
};

namespace {

constexpr int kChunkPages = 256;
// A page of fewer entries is not given a table: its walk asks for all of
// the page's lines at once and waits about as long as the halving would
// for the table's lines and then the entry's, one after the other (with
// entries of 130 bytes, pages of 4096 bytes are searched faster without a
// table, pages of 8192 bytes faster with one).
constexpr int kMinEntries = 48;
int minEntries = kMinEntries;
constexpr int kChunks = (kMaxPageCount + kChunkPages) / kChunkPages;

}  // namespace

// Records in chunks that never move once made, so that a slot's pointer
// into one stays good while the file lives.
struct EntryTables {
    PageRecord* chunks[kChunks];
};

namespace {

std::uint64_t* keyWords(PageEntries* t) { return reinterpret_cast<std::uint64_t*>(t + 1); }
const std::uint64_t* keyWords(const PageEntries* t) { return reinterpret_cast<const std::uint64_t*>(t + 1); }
std::uint16_t* positions(PageEntries* t) { return reinterpret_cast<std::uint16_t*>(keyWords(t) + t->capacity); }
const std::uint16_t* positions(const PageEntries* t) {
    return reinterpret_cast<const std::uint16_t*>(keyWords(t) + t->capacity);
}

// The key word of the key at k (see PageEntries), never reading past its
// keyLength bytes.
std::uint64_t keyWordOf(const FileControl* fc, const std::uint8_t* k, int common) {
    if (fc->keyType == ZN_KEYTYPE_NUMERIC) return getU32(k);
    const int n = fc->keyLength - common;
    if (n >= 8) return keyWord(k + common);
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w = (w << 8) | (i < n ? k[common + i] : 0u);
    return w;
}

// The bytes keys a and b begin with alike, for byte keys.
int commonBytes(const FileControl* fc, const std::uint8_t* a, const std::uint8_t* b) {
    if (fc->keyType == ZN_KEYTYPE_NUMERIC) return 0;
    int i = 0;
    while (i < fc->keyLength && a[i] == b[i]) ++i;
    return i;
}

PageRecord* recordOf(const CacheSlot& s) { return reinterpret_cast<PageRecord*>(s.pageWrites); }

// The walk of the whole page: the number of entries when every entry
// passes the search walk's checks, the last ends at the fill and the keys
// ascend strictly; else -1.  Positions go to `at` when given.
int walkWholePage(const FileControl* fc, const std::uint8_t* d, int fill, std::uint16_t* at) {
    const int head = recordHead(fc);
    int n = 0, pos = 0, previous = -1;
    while (pos < fill) {
        if (pos + 2 > fill) return -1;
        int size = get16(d + pos);
        if (size < head) {
            size = -size;
            if (size < head) return -1;
        }
        if (pos + size > fill) return -1;
        if (previous >= 0 && compareKeys(fc, d + previous + fc->keyOffset, d + pos + fc->keyOffset) >= 0)
            return -1;
        if (at) at[n] = static_cast<std::uint16_t>(pos);
        ++n;
        previous = pos;
        pos += size;
    }
    return n;
}

void makeTable(FileControl* fc, const CacheSlot& s, PageRecord* r) {
    const int fill = pageField(s);
    if (fill < 0 || fill > fc->dataAreaSize) return;
    const std::uint8_t* d = pageData(s);
    const int n = walkWholePage(fc, d, fill, nullptr);
    if (n <= 0 || n < minEntries) return;
    PageEntries* t = r->table;
    if (!t || t->capacity < n) {
        // Room for some growth, so that the table of a page that fills
        // slowly is not made again at every new size.
        const int capacity = n + n / 4 + 4;
        const std::size_t bytes = sizeof(PageEntries) + static_cast<std::size_t>(capacity) * (sizeof(std::uint64_t) + sizeof(std::uint16_t));
        auto* grown = static_cast<PageEntries*>(zn_alloc_mem(static_cast<zn_ulong>(bytes), 0));
        if (!grown) return;
        zn_free_mem(t);
        t = grown;
        t->capacity = static_cast<std::uint16_t>(capacity);
        r->table = t;
    }
    // Not valid until complete.
    t->writes = r->writes - 1;
    std::uint16_t* at = positions(t);
    walkWholePage(fc, d, fill, at);
    const int common = commonBytes(fc, d + at[0] + fc->keyOffset, d + at[n - 1] + fc->keyOffset);
    std::uint64_t* words = keyWords(t);
    for (int i = 0; i < n; ++i) words[i] = keyWordOf(fc, d + at[i] + fc->keyOffset, common);
    t->count = static_cast<std::uint16_t>(n);
    t->fill = static_cast<std::int16_t>(fill);
    t->common = static_cast<std::uint8_t>(common);
    t->writes = r->writes;
}

}  // namespace

std::uint64_t* pageWritesFor(FileControl* fc, std::int32_t page) {
    if (!fc->memory.active || page < 1 || page >= kMaxPageCount) return nullptr;
    if (!fc->entryTables) {
        auto* t = static_cast<EntryTables*>(zn_alloc_mem(sizeof(EntryTables), 0));
        if (!t) return nullptr;
        std::memset(t, 0, sizeof *t);
        fc->entryTables = t;
    }
    PageRecord*& chunk = fc->entryTables->chunks[page / kChunkPages];
    if (!chunk) {
        chunk = static_cast<PageRecord*>(zn_alloc_mem(sizeof(PageRecord) * kChunkPages, 0));
        if (!chunk) return nullptr;
        std::memset(chunk, 0, sizeof(PageRecord) * kChunkPages);
    }
    return &chunk[page % kChunkPages].writes;
}

void holdPage(FileControl* fc, CacheSlot& s, std::int16_t page) {
    s.pageNo = page;
    s.pageWrites = pageWritesFor(fc, page);
}

void freeEntryTables(FileControl* fc) {
    CacheSlot* slots = slotsOf(fc);
    for (int i = 0; i < fc->slotCount; ++i) slots[i].pageWrites = nullptr;
    EntryTables* t = fc->entryTables;
    if (!t) return;
    for (PageRecord* chunk : t->chunks) {
        if (!chunk) continue;
        for (int i = 0; i < kChunkPages; ++i) zn_free_mem(chunk[i].table);
        zn_free_mem(chunk);
    }
    zn_free_mem(t);
    fc->entryTables = nullptr;
}

void setTableMinEntries(int entries) { minEntries = entries > 0 ? entries : kMinEntries; }

bool tableHolds(const CacheSlot& s) {
    if (!s.pageWrites) return false;
    const PageRecord* r = recordOf(s);
    return r->table && r->table->writes == r->writes && r->table->fill == pageField(s);
}

int tableSearch(FileControl* fc, const CacheSlot& s, const std::uint8_t* key, std::int16_t* pos) {
    if (!tableHolds(s)) return kNoTable;
    const PageEntries* t = recordOf(s)->table;
    const std::uint8_t* d = pageData(s);
    const std::uint16_t* at = positions(t);
    const std::uint64_t* words = keyWords(t);
    const int n = t->count;
    const int common = t->common;
    // The lines of the words at once: the halving below would wait for
    // them one by one.
    for (int i = 0; i < n; i += 8) __builtin_prefetch(words + i);
    if (common > 0) {
        const int c = std::memcmp(key, d + at[0] + fc->keyOffset, static_cast<std::size_t>(common));
        if (c < 0) {
            *pos = static_cast<std::int16_t>(at[0]);
            return kGreater;
        }
        if (c > 0) return failDamaged(fc);
    }
    const std::uint64_t w = keyWordOf(fc, key, common);
    // The first word not below w.
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (words[mid] < w) lo = mid + 1;
        else hi = mid;
    }
    // Words alike leave the order to the whole keys.
    for (; lo < n && words[lo] == w; ++lo) {
        const int c = compareKeys(fc, d + at[lo] + fc->keyOffset, key);
        if (c >= 0) {
            *pos = static_cast<std::int16_t>(at[lo]);
            return c == 0 ? kFound : kGreater;
        }
    }
    if (lo == n) return failDamaged(fc);
    *pos = static_cast<std::int16_t>(at[lo]);
    return kGreater;
}

void noteWalk(FileControl* fc, const CacheSlot& s) {
    if (!s.pageWrites) return;
    PageRecord* r = recordOf(s);
    if (r->walked != r->writes + 1) {
        r->walked = r->writes + 1;
        return;
    }
    if (r->refused == r->writes + 1 || (r->table && r->table->writes == r->writes)) return;
    makeTable(fc, s, r);
    if (!r->table || r->table->writes != r->writes) r->refused = r->writes + 1;
}

}  // namespace vv
