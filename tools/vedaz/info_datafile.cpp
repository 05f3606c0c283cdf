// info for data files: the header page, the kinds of all pages and the free
// list.  Nothing is trusted: the page size bounds every page read, the file's
// length bounds the pages walked, and the free list is followed at most once
// per page.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "inspect/inspect.h"
#include "info.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

constexpr int kFixedHeader = vv::inspect::kHeaderBytes;  // the fields before the user type table

// Counts pages by the kind byte in their head. The root page is counted under index, and page 0,
// the header page, is in none of the counts.
struct PageCensus {
    long long index = 0, data = 0, free = 0, overflow = 0, other = 0;
};

void describeUserTypes(const FileBytes& f, int pageSize, Report& r) {
    std::uint8_t countBytes[2];
    if (!f.read(vv::kHdrUserTypeCount, countBytes, 2)) return;
    int count = vv::get16(countBytes);
    // The count is printed before it is judged, so that a senseless value is still seen. The limit
    // for the page size then bounds the loop below.
    int room = vv::maxUserTypePairs(pageSize);
    r.line("user types", count);
    if (count < 0 || count > room) {
        r.problem("the header lists " + std::to_string(count) + " user types; a page of " +
                  std::to_string(pageSize) + " bytes holds at most " + std::to_string(room));
        return;
    }
    for (int i = 0; i < count; ++i) {
        std::uint8_t pair[4];
        // A pair is 4 bytes: the type's number, then its size, 2 bytes each.
        if (!f.read(vv::kHdrUserTypes + 4 * i, pair, 4)) {
            r.problem("the user type table ends after " + std::to_string(i) + " of its " +
                      std::to_string(count) + " pairs");
            return;
        }
        r.detail(std::to_string(vv::get16(pair)) + ": " + std::to_string(vv::get16(pair + 2)) + " bytes");
    }
}

// Reads the 3-byte head of every page the file holds.
std::vector<std::uint8_t> pageHeads(const FileBytes& f, int pageSize, long long pages) {
    // Heads are stored by page number, so the head of page p starts at p * kPageHeadSize. Page 0
    // has no such head and its place stays zero, which keeps the indexing simple.
    std::vector<std::uint8_t> heads(static_cast<std::size_t>(pages) * vv::kPageHeadSize, 0);
    for (long long p = 1; p < pages; ++p)
        f.read(p * pageSize, heads.data() + p * vv::kPageHeadSize, vv::kPageHeadSize);
    return heads;
}

// How full the data pages are, the space a compact would give back, and
// the depth of the tree (fixed by the format: root, index pages, data
// pages).  What compact would save is an estimate: its data pages are full
// but for the last, one index page holds (page size - 3) / (key + 2) of
// them, overflow pages stay as they are.
void describeFill(const std::vector<std::uint8_t>& heads, const vv::inspect::Header& h, long long pages,
                  const PageCensus& c, Report& r) {
    // The area is what a page holds after its head. It is the unit for all the fill figures below.
    long long area = h.pageSize - vv::kPageHeadSize, used = 0;
    for (long long p = 1; p < pages; ++p)
        if (heads[p * vv::kPageHeadSize] == vv::kPageData) {
            // In a data page the two bytes after the kind give the bytes in use. A damaged value
            // is clamped so that it cannot spoil the sum: with 4096-byte pages the area is 4093,
            // so 5000 counts as 4093 and -1 as 0.
            int fill = vv::get16(heads.data() + p * vv::kPageHeadSize + 1);
            used += std::clamp<long long>(fill, 0, area);
        }
    long long room = c.data * area;
    // Adding half of room rounds the percentage to the nearest: 2 of 3 bytes gives (200 + 1) / 3 =
    // 67. Without data pages room is 0 and the line is left out, which also avoids dividing by
    // zero.
    if (room > 0)
        r.line("data page fill", std::to_string((used * 100 + room / 2) / room) + "% (" + std::to_string(used) +
                                     " of " + std::to_string(room) + " bytes)");
    r.line("free space", std::to_string(c.free * h.pageSize + room - used) + " bytes (" + std::to_string(c.free) +
                             " free pages, " + std::to_string(room - used) + " unused bytes in data pages)");
    // One is taken off because the root is counted among the index pages.
    r.line("tree depth", "3 (root page, " + std::to_string(c.index > 0 ? c.index - 1 : 0) + " index pages, " +
                             std::to_string(c.data) + " data pages)");
    // The key type is itself the key's length, except for numeric keys, which take 4 bytes.
    int keyLength = h.keyType == ZN_KEYTYPE_NUMERIC ? 4 : h.keyType;
    // An index entry is a key and 2 more bytes. A 4096-byte page with keys of 20 bytes holds 4093
    // / 22 = 186 entries.
    long long perIndex = keyLength > 0 ? area / (keyLength + 2) : 0;
    // A damaged key length can leave no entry per page. The figures below would divide by zero, so
    // only those above are given.
    if (perIndex <= 0 || area <= 0) return;
    // The root page holds perIndex index pages, each of them perIndex
    // data pages; page numbers stop at 32767.
    long long capacity = std::min(perIndex * perIndex, vv::kMaxPageCount - 2 - perIndex);
    // The 2 taken from the page limit are the header page and the root, and perIndex stands for a
    // full set of index pages. The smaller of the two bounds is the one that counts.
    r.line("capacity", std::to_string(capacity) + " data pages at most (" + std::to_string(perIndex) +
                           " index pages of " + std::to_string(perIndex) + " data pages; a file has at most " +
                           std::to_string(vv::kMaxPageCount) + " pages)");
    // Both divisions round up, and at least one data page is kept. With an area of 4093, 10000
    // used bytes need (10000 + 4092) / 4093 = 3 pages.
    long long dataAfter = std::max<long long>(1, (used + area - 1) / area);
    long long indexAfter = (dataAfter + perIndex - 1) / perIndex;
    long long after = 2 + indexAfter + dataAfter + c.overflow;
    // The estimate can come out above the present page count, and then nothing is saved.
    long long saved = std::max<long long>(0, pages - after);
    r.line("compact would save", "about " + std::to_string(saved) + " pages (" + std::to_string(saved * h.pageSize) +
                                     " bytes)");
}

// The page size must be positive here, since it divides the file size. The caller has already
// turned away small and negative ones.
void describePages(const FileBytes& f, const vv::inspect::Header& h, Report& r) {
    long long held = f.size() / h.pageSize;
    if (f.size() % h.pageSize != 0 || held != h.pageCount)
        r.problem("the file is " + std::to_string(f.size()) + " bytes: " + std::to_string(h.pageCount) +
                  " pages of " + std::to_string(h.pageSize) + " bytes would be " +
                  std::to_string(static_cast<long long>(h.pageCount) * h.pageSize));
    // The smaller of the two counts is used, so no page beyond the file is read and none beyond
    // the header's count is judged. If the file holds 10 pages and the header says 12, 10 are
    // walked. A negative count becomes 0.
    long long pages = std::min<long long>(held, h.pageCount > 0 ? h.pageCount : 0);
    if (h.rootPage < 1 || h.rootPage >= pages)
        r.problem("the root page " + std::to_string(h.rootPage) + " is not a page of the file");
    // Page 0 is the header, so with fewer than two pages there is nothing to count.
    if (pages < 2) return;

    std::vector<std::uint8_t> heads = pageHeads(f, h.pageSize, pages);
    auto kindOf = [&](long long p) { return heads[p * vv::kPageHeadSize]; };
    PageCensus c;
    for (long long p = 1; p < pages; ++p) {
        switch (kindOf(p)) {
            case vv::kPageIndex: ++c.index; break;
            case vv::kPageData: ++c.data; break;
            case vv::kPageFree: ++c.free; break;
            case vv::kPageOverflow: ++c.overflow; break;
            default: ++c.other; break;
        }
    }
    r.line("pages by kind", "root and index " + std::to_string(c.index) + ", data " + std::to_string(c.data) +
                                ", overflow " + std::to_string(c.overflow) + ", free " + std::to_string(c.free) +
                                (c.other ? ", unknown " + std::to_string(c.other) : ""));
    if (c.other) r.problem(std::to_string(c.other) + " pages are of no known kind");

    // The free list, followed at most once through each page.
    std::vector<bool> seen(static_cast<std::size_t>(pages), false);
    long long onList = 0;
    bool whole = false;
    // The order of the tests matters: the range is checked before p is used as an index into seen
    // and heads. Each turn marks a new page or ends the loop, so a list that runs in a circle ends
    // too.
    for (long long p = h.freePageHead;;) {
        if (p == -1) {
            whole = true;
            break;
        }
        if (p < 1 || p >= pages) {
            r.problem("the free list leads to page " + std::to_string(p) + ", outside the file");
            break;
        }
        if (seen[p]) {
            r.problem("the free list returns to page " + std::to_string(p));
            break;
        }
        // Only in a free page do the next two bytes name another page. In a data page they are the
        // fill, and following them would lead anywhere.
        if (kindOf(p) != vv::kPageFree) {
            r.problem("the free list leads to page " + std::to_string(p) + ", which is not a free page");
            break;
        }
        seen[p] = true;
        ++onList;
        p = vv::get16(heads.data() + p * vv::kPageHeadSize + 1);
    }
    r.line("free pages", onList);
    // Pages are called missing only when the list was followed to its -1. After a break the rest
    // were never reached, and the break has been reported already. Each page on the list is a
    // different free page, so onList cannot exceed c.free.
    if (whole && c.free > onList)
        r.problem(std::to_string(c.free - onList) + " free pages are not on the free list");
    describeFill(heads, h, pages, c, r);
}

}  // namespace

void describeDataFile(const FileBytes& f, Report& r) {
    std::uint8_t hdr[kFixedHeader] = {};
    if (!f.read(0, hdr, kFixedHeader)) {
        r.problem("the file is " + std::to_string(f.size()) + " bytes, shorter than a header (" +
                  std::to_string(kFixedHeader) + ")");
        return;
    }
    vv::inspect::Header h = vv::inspect::decodeHeader(hdr);
    std::int16_t classIdLength = h.classIdLength;
    std::int16_t objIdLength = h.objIdLength;
    int keyLength = h.keyType == ZN_KEYTYPE_NUMERIC ? 4 : h.keyType;
    // The key offset tells the order. At 2 the key starts right behind the record's 2-byte length
    // and so begins with the class identifier.
    int keyOrder = h.keyOffset == 2 ? ZN_KEYORDER_CLASS_OBJ : ZN_KEYORDER_OBJ;

    r.line("format version", h.formatVersion);
    if (h.formatVersion > vv::kFormatVersion || h.formatVersion <= 0)
        r.problem("format version " + std::to_string(h.formatVersion) + " is not one this engine reads (up to " +
                  std::to_string(vv::kFormatVersion) + ")");
    r.line("page size", h.pageSize);
    r.line("key order", keyOrderText(keyOrder));
    r.line("class identifier length", classIdLength);
    r.line("object identifier", objectIdText(h.keyType, objIdLength));
    r.line("key", "offset " + std::to_string(h.keyOffset) + ", length " + std::to_string(keyLength));
    r.line("page count", h.pageCount);
    r.line("root page", h.rootPage);
    r.line("free list head", h.freePageHead);
    r.line("records", h.recordCount);
    r.line("user version", h.userVersion);
    r.line("update version", h.updateVersion);

    // In either order the key must end where the identifiers end. With a class identifier of 4
    // bytes and an object identifier of 10, the end is at 16: offset 2 with length 14, or offset 6
    // with length 10.
    if (classIdLength < 0 || classIdLength > ZN_MAX_CLASSID_LEN || objIdLength < 0 ||
        classIdLength + objIdLength > ZN_MAX_ID_LEN || (h.keyType < 0 && h.keyType != ZN_KEYTYPE_NUMERIC) ||
        h.keyOffset + keyLength != 2 + classIdLength + objIdLength)
        r.problem("the key layout does not add up: key offset " + std::to_string(h.keyOffset) + " and length " +
                  std::to_string(keyLength) + " for identifiers of " + std::to_string(classIdLength) + " and " +
                  std::to_string(objIdLength) + " bytes");
    if (h.recordCount < 0) r.problem("the record count is negative");
    // The checks before this one only report, but this one also stops, because everything after it
    // computes with the page size.
    if (h.pageSize < vv::kMinPageSize) {
        r.problem("the page size " + std::to_string(h.pageSize) + " is below " + std::to_string(vv::kMinPageSize) +
                  "; the pages cannot be read");
        return;
    }
    describeUserTypes(f, h.pageSize, r);
    describePages(f, h, r);
}

}  // namespace vedaz
