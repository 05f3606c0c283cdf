// Searching the fixed-depth tree and stepping between its data pages.
#include "storage/tree.h"

#include <cstring>
#include <iterator>

#include "engine/le.h"
#include "engine/status.h"
#include "storage/entry_table.h"
#include "storage/page.h"
#include "storage/pager.h"
#include "storage/save_hint.h"
#include "vadevudez.h"

namespace vv {
namespace {

const std::uint8_t* entryKey(const CacheSlot& s, int pos) { return pageData(s) + pos; }

std::int16_t entryChild(const FileControl* fc, const CacheSlot& s, int pos) {
    return get16(pageData(s) + pos + fc->keyLength);
}

bool childInFile(const FileControl* fc, std::int16_t child) { return child >= 1 && child < fc->pageCount; }

// The child of the root or index entry at pos, checked against the file.
int childAt(FileControl* fc, const CacheSlot& s, int pos, std::int16_t* child) {
    *child = entryChild(fc, s, pos);
    return childInFile(fc, *child) ? 0 : failDamaged(fc);
}

// The entries of an index or root page, which must hold whole entries, at
// least one; else -1.
int searchableEntries(const FileControl* fc, const CacheSlot& s) {
    std::int16_t fill = pageField(s);
    if (pageKind(s) != kPageIndex || fill < fc->entrySize || fill > fc->dataAreaSize) return -1;
    return wholeEntries(fc, fill);
}

bool searchable(const FileControl* fc, const CacheSlot& s) { return searchableEntries(fc, s) > 0; }

}  // namespace

int pageSearch(FileControl* fc, const std::uint8_t* key, int slot, std::int16_t* pos, std::int16_t* child,
               SearchTrail* trail) {
    const CacheSlot& s = slotsOf(fc)[slot];
    const int n = searchableEntries(fc, s);
    if (n <= 0) return failDamaged(fc);
    // The first entry whose key is not less than the search key.  Each step
    // chooses its half without a branch (which way a search goes is a coin
    // toss, and a mispredicted branch costs more than the step), and asks
    // for the entries of both of the next step's halves meanwhile.  So every
    // step writes the trail's next place, and only a step to the left keeps
    // what it wrote; the last place takes the writes of every step once the
    // trail is full, and a full trail is not kept.
    constexpr int kKept = static_cast<int>(std::size(SearchTrail{}.at));
    SearchTrail unused;
    std::int16_t* at = trail ? trail->at : unused.at;
    const int es = fc->entrySize;
    int lo = 0, hi = n;
    int equal = 0;  // the entry at hi has the key
    int lefts = 0;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        __builtin_prefetch(entryKey(s, ((lo + mid) / 2) * es));
        __builtin_prefetch(entryKey(s, ((mid + 1 + hi) / 2) * es));
        const int c = compareKeys(fc, key, entryKey(s, mid * es));
        // All ones to the right, else 0: masks in place of a condition, which
        // the compiler would turn back into a branch.
        int right = -static_cast<int>(c > 0);
        asm("" : "+r"(right));
        at[lefts < kKept ? lefts : kKept - 1] = static_cast<std::int16_t>(mid * es);
        lefts += 1 + right;
        equal = (right & equal) | (~right & (c == 0));
        lo = (right & (mid + 1)) | (~right & lo);
        hi = (right & hi) | (~right & mid);
    }
    if (trail) trail->count = static_cast<std::int8_t>(lefts < kKept ? lefts : -1);
    // Past the last entry: the page lacks its all-0xFF entry.
    if (lo == n) return failDamaged(fc);
    *pos = static_cast<std::int16_t>(lo * fc->entrySize);
    if (childAt(fc, s, *pos, child)) return fc->lastError;
    return equal ? kFound : kGreater;
}

namespace {

// Root and index page: the data slot of the key's page, or a negative error.
int searchDown(FileControl* fc, const std::uint8_t* key, TreePath* path, SearchDown* down) {
    std::int16_t indexPage = 0, dataPage = 0;
    down->keepable = 0;
    down->rootChanges = slotsOf(fc)[0].changes;
    int r = pageSearch(fc, key, 0, &path->rootPos, &indexPage, &down->rootTrail);
    if (r < 0) return r;
    int is = fetchIndexPage(fc, indexPage, -1);
    if (is < 0) return is;
    path->indexSlot = static_cast<std::int16_t>(is);
    down->indexChanges = slotsOf(fc)[is].changes;
    int ri = pageSearch(fc, key, is, &path->indexPos, &dataPage, &down->indexTrail);
    if (ri < 0) return ri;
    int ds = fetchDataPage(fc, dataPage, -1);
    if (ds < 0) return ds;
    down->rootPos = path->rootPos;
    down->indexSlot = path->indexSlot;
    down->indexPage = indexPage;
    down->indexPos = path->indexPos;
    down->keepable = r == kGreater && ri == kGreater;
    return ds;
}

// The walk of the data page in `s` from `start` to the first entry whose
// key is not below `key`: kFound / kGreater with its position, or -20.
int walkDataPage(FileControl* fc, const CacheSlot& s, std::ptrdiff_t fill, std::ptrdiff_t start,
                 const std::uint8_t* key, std::int16_t* found) {
    // Positions as wide as a pointer: the walk waits on each size to find
    // the next entry, and a widening step would lengthen that chain.
    const std::ptrdiff_t head = recordHead(fc);
    const std::uint8_t* d = pageData(s);
    for (std::ptrdiff_t pos = start; pos + 2 <= fill;) {
        // Every entry holds at least the record head and lies inside the
        // fill.  The negated size of the rare extended entry is taken on a
        // branch of its own, off that chain.
        std::ptrdiff_t size = get16(d + pos);
        if (size < head) [[unlikely]] {
            size = -size;
            if (size < head) break;
        }
        if (pos + size > fill) break;
        int c = compareKeys(fc, d + pos + fc->keyOffset, key);
        if (c >= 0) {
            *found = static_cast<std::int16_t>(pos);
            return c == 0 ? kFound : kGreater;
        }
        pos += size;
    }
    // A broken entry, or a page that ends below the key its index entry
    // promises.
    return failDamaged(fc);
}

}  // namespace

int locate(FileControl* fc, const std::uint8_t* key, TreePath* path) {
    if (fc->lastError) return fc->lastError;
    SearchDown& down = fc->lastSearch;
    int ds;
    if (hintedPath(fc, key, path)) {
        ds = path->dataSlot;
        down = fc->saveHint.path;
    } else {
        ds = searchDown(fc, key, path, &down);
        if (ds < 0) return ds;
        path->dataSlot = static_cast<std::int16_t>(ds);
    }

    const CacheSlot& s = slotsOf(fc)[ds];
    const std::ptrdiff_t fill = pageField(s);
    const std::ptrdiff_t start = hintedStart(fc, ds, s, fill, key);
    if (start > 0) return walkDataPage(fc, s, fill, start, key, &path->dataPos);
    // Only a search that led to a hinted entry is kept for the next: a save
    // in rising order after another.
    down.keepable = 0;
    int r = tableSearch(fc, s, key, &path->dataPos);
    if (r != kNoTable) return r;
    r = walkDataPage(fc, s, fill, 0, key, &path->dataPos);
    if (r >= 0) noteWalk(fc, s);
    return r;
}

namespace {

// Makes the index page of root entry `rootPos` current, at its first or
// last entry.
int enterIndexPage(FileControl* fc, TreePath* path, bool atLast) {
    std::int16_t indexPage = 0;
    if (childAt(fc, slotsOf(fc)[0], path->rootPos, &indexPage)) return fc->lastError;
    int is = fetchIndexPage(fc, indexPage, path->indexSlot);
    if (is < 0) return is;
    const CacheSlot& s = slotsOf(fc)[is];
    if (!searchable(fc, s)) return failDamaged(fc);
    path->indexSlot = static_cast<std::int16_t>(is);
    path->indexPos = static_cast<std::int16_t>(atLast ? pageField(s) - fc->entrySize : 0);
    return 0;
}

int enterDataPage(FileControl* fc, TreePath* path, int keepDataSlot) {
    std::int16_t dataPage = 0;
    if (childAt(fc, slotsOf(fc)[path->indexSlot], path->indexPos, &dataPage)) return fc->lastError;
    int ds = fetchDataPage(fc, dataPage, keepDataSlot);
    if (ds < 0) return ds;
    path->dataSlot = static_cast<std::int16_t>(ds);
    path->dataPos = 0;
    return 1;
}

// A path kept across calls (the navigation cursor) must still point at
// whole entries inside the cached root and index pages.
bool pathInPages(FileControl* fc, const TreePath* p) {
    if (p->indexSlot < 1 || p->indexSlot >= fc->firstDataSlot) return false;
    auto inside = [fc](int pos, const CacheSlot& s) {
        return pos >= 0 && pos % fc->entrySize == 0 && pos + fc->entrySize <= pageField(s) &&
               pageField(s) <= fc->dataAreaSize;
    };
    const CacheSlot* slots = slotsOf(fc);
    return inside(p->rootPos, slots[0]) && inside(p->indexPos, slots[p->indexSlot]);
}

}  // namespace

int previousDataPage(FileControl* fc, TreePath* path, int keepDataSlot) {
    if (!pathInPages(fc, path)) return failDamaged(fc);
    if (path->indexPos > 0) {
        path->indexPos = static_cast<std::int16_t>(path->indexPos - fc->entrySize);
    } else {
        if (path->rootPos <= 0) return 0;
        path->rootPos = static_cast<std::int16_t>(path->rootPos - fc->entrySize);
        if (int r = enterIndexPage(fc, path, true)) return r;
    }
    return enterDataPage(fc, path, keepDataSlot);
}

int nextDataPage(FileControl* fc, TreePath* path, int keepDataSlot) {
    if (!pathInPages(fc, path)) return failDamaged(fc);
    if (path->indexPos + fc->entrySize < pageField(slotsOf(fc)[path->indexSlot])) {
        path->indexPos = static_cast<std::int16_t>(path->indexPos + fc->entrySize);
    } else {
        if (path->rootPos + fc->entrySize >= pageField(slotsOf(fc)[0])) return 0;
        path->rootPos = static_cast<std::int16_t>(path->rootPos + fc->entrySize);
        if (int r = enterIndexPage(fc, path, false)) return r;
    }
    return enterDataPage(fc, path, keepDataSlot);
}

std::int16_t shiftPage(FileControl* fc, int slot, int target, int source) {
    CacheSlot& s = slotsOf(fc)[slot];
    const int fill = pageField(s);
    const int newFill = fill + target - source;
    // Beyond the checks of the format, the move must stay inside the data
    // area whatever the caller asked.
    if (fill < 0 || fill > fc->dataAreaSize || source < 0 || source > fill || target < 0 ||
        newFill > fc->dataAreaSize)
        return failDamaged(fc);
    std::uint8_t* d = pageData(s);
    std::memmove(d + target, d + source, static_cast<std::size_t>(fill - source));
    if (newFill < fill) std::memset(d + newFill, 0, static_cast<std::size_t>(fill - newFill));
    setPageField(s, static_cast<std::int16_t>(newFill));
    // Callers mark the slot too; the mark here follows the move at once,
    // whatever they do in between.
    markSlotDirty(s);
    return 0;
}

}  // namespace vv
