// The structural check: one walk over the tree (root, index pages, data
// pages and the chains hanging from their entries), then the free list, then
// a look for pages that nothing reached.
#include "storage/check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/le.h"
#include "engine/status.h"
#include "platform/platform.h"
#include "storage/header.h"
#include "storage/journal.h"
#include "storage/page.h"
#include "storage/page_store.h"
#include "storage/record_entry.h"
#include "storage/tree.h"
#include "vadevudez.h"

namespace vv {
namespace {

// The header values the walk trusts.
struct Header {
    int formatVersion = 0;
    int pageSize = 0;
    int keyOffset = 0;
    int keyType = 0;
    int pageCount = 0;
    int rootPage = 0;
    // -1 stands for an empty list. 0 is never a valid head, because page 0 holds the header.
    int freePageHead = 0;
    std::int32_t recordCount = 0;
    int classIdLength = 0;
    int objIdLength = 0;
};

// The values are matched to Header's members by position, so both lists must keep the same order.
Header headerOf(const FileControl& f) {
    return Header{f.formatVersion, f.pageSize,     f.keyOffset,   f.keyType,       f.pageCount,
                  f.rootPage,      f.freePageHead, f.recordCount, f.classIdLength, f.objIdLength};
}

// Page images as the engine sees them, without disturbing its cache.
class PageSource {
public:
    // The buffer takes its size from the FileControl, not from the header on disk. checkHeader
    // refuses a header with another page size before any page is read, so a page always fits.
    explicit PageSource(FileControl* fc) : fc_(fc), buffer_(static_cast<std::size_t>(fc->pageSize)) {}
    // Only a handle opened by open() is closed here. The FileControl's own osHandle stays with its
    // owner.
    ~PageSource() {
        if (ownFile_ != plat::kInvalidFile) plat::closeFile(ownFile_);
    }
    // A copy would close the same handle a second time.
    PageSource(const PageSource&) = delete;
    PageSource& operator=(const PageSource&) = delete;

    // Reads the header: the FileControl's while the file is in use, the
    // disk's otherwise.  Empty on success, else what went wrong.
    std::string open(Header* h) {
        // While the file is in use, the FileControl is ahead of the disk until a commit point
        // writes the header back, so its values are the ones to check.
        live_ = fc_->memory.active || fc_->diskFileOpen;
        if (live_) {
            *h = headerOf(*fc_);
            // An in-memory file has no OS file to measure. Its size is derived from the number of
            // page blocks, which lets checkHeader apply one size rule to every mode.
            if (fc_->memory.active)
                fileSize_ = static_cast<std::int64_t>(fc_->memory.count) * fc_->pageSize;
            else
                fileSize_ = storedFileSize(fc_);
            return {};
        }
        // A file with a hot journal is checked as the next opening will
        // see it: rolled back.
        if (recoverDataFile(fc_->fileName, 10) != 0) return "the data file's journal cannot be rolled back";
        ownFile_ = plat::openExisting(fc_->fileName, false, 10);
        if (ownFile_ == plat::kInvalidFile) return "the data file cannot be opened for reading";
        std::uint8_t bytes[kHdrUserTypeCount];
        // A file too short to hold these header bytes is refused here, before anything is decoded.
        if (plat::readAt(ownFile_, 0, bytes, kHdrUserTypeCount) != kHdrUserTypeCount)
            return "page 0: the header cannot be read";
        // The header is decoded into a scratch FileControl, so the caller's entry stays unchanged
        // and checkHeader can compare the two.
        FileControl image{};
        decodeHeaderImage(bytes, &image);
        image.classIdLength = get16(bytes + kHdrClassIdLength);
        image.objIdLength = get16(bytes + kHdrObjIdLength);
        *h = headerOf(image);
        fileSize_ = plat::fileSize(ownFile_);
        return {};
    }

    std::int64_t fileSize() const { return fileSize_; }

    // The page, or null when it cannot be read.
    const std::uint8_t* page(int n) {
        // The places are tried in the order cache slot, in-memory block, page store, disk. The
        // slots must come first because a dirty slot differs from the page on disk. The result may
        // point into buffer_, which the next disk read overwrites, so a caller that needs the
        // bytes longer has to copy them.
        if (live_) {
            CacheSlot* slots = slotsOf(fc_);
            // An empty slot has pageNo 0. claim asks for pages from 1 up, so such a slot cannot
            // match.
            for (int i = 0; i < fc_->slotCount; ++i)
                if (slots[i].pageNo == n && slots[i].buffer) return slots[i].buffer;
            if (fc_->memory.active) return n < fc_->memory.count && fc_->memory.pages[n] ? fc_->memory.pages[n] : nullptr;
            if (const std::uint8_t* held = storedPage(fc_, n)) return held;
        }
        plat::FileHandle f = live_ ? fc_->osHandle : ownFile_;
        // Pages lie back to back from offset 0: with 4096-byte pages, page 3 starts at 12288.
        std::int64_t offset = static_cast<std::int64_t>(n) * fc_->pageSize;
        // A short read counts as unreadable, so a partly filled buffer is never handed out.
        if (plat::readAt(f, offset, buffer_.data(), fc_->pageSize) != fc_->pageSize) return nullptr;
        return buffer_.data();
    }

private:
    FileControl* fc_;
    std::vector<std::uint8_t> buffer_;
    bool live_ = false;
    plat::FileHandle ownFile_ = plat::kInvalidFile;
    std::int64_t fileSize_ = 0;
};

// A violation's printf-style text, with the place it is written at.
struct Rule {
    const char* text;
    SourcePlace where;
    // Left implicit so that a plain string literal passed to fail becomes a Rule. The default
    // argument then supplies the place, which a function with variable arguments could not take as
    // a trailing default of its own.
    Rule(const char* t, const SourcePlace& w = SourcePlace::current()) : text(t), where(w) {}
};

enum class Use : std::uint8_t { None, Header, Root, Index, Data, Chain, Free };

const char* useName(Use u) {
    switch (u) {
        case Use::Header: return "the header";
        case Use::Root: return "the root";
        case Use::Index: return "an index page";
        case Use::Data: return "a data page";
        case Use::Chain: return "an overflow chain";
        case Use::Free: return "the free list";
        default: return "nothing";
    }
}

// Each step returns false as soon as a rule fails and its callers pass that straight up, so the
// first violation is the one reported. An instance serves a single run: the record count, last key
// and end flag build up over the walk and are not reset.
class Checker {
public:
    Checker(FileControl* fc, PageSource& src) : fc_(fc), src_(src) {}

    // The order matters. The header's values bound everything after it, and the search for
    // unreached pages means something only once the tree and the free list have claimed theirs.
    std::string run() {
        std::string err = src_.open(&h_);
        // This text bypasses fail, so site() stays empty for a file that could not be opened or
        // read.
        if (!err.empty()) return err;
        if (!checkHeader()) return error_;
        // checkHeader has ensured at least 4 pages, so the vector is not empty and entry 0 exists.
        uses_.assign(static_cast<std::size_t>(h_.pageCount), Use::None);
        uses_[0] = Use::Header;
        if (!checkRoot() || !checkFreeList() || !checkAllReached()) return error_;
        // The count is complete only after the whole tree has been walked. The end record is not
        // part of it.
        if (records_ != h_.recordCount) {
            fail("page 0: the header counts %ld records, the tree holds %ld", static_cast<long>(h_.recordCount),
                 static_cast<long>(records_));
            return error_;
        }
        return {};
    }

    // Where the violation returned by run was found; "" for a sound file
    // and for one that cannot be read at all.
    std::string site() const { return error_.empty() || site_.line() == 0 ? std::string() : siteText(site_); }

private:
    FileControl* fc_;
    PageSource& src_;
    Header h_;
    // What each page was claimed for, indexed by page number. An entry is set once and never
    // changed, which is how a second arrival at a page is noticed.
    std::vector<Use> uses_;
    std::string error_;
    SourcePlace site_;
    std::int32_t records_ = 0;
    // The key of the entry visited last. It is carried from one data page to the next, so the
    // ascending order is checked across page borders too.
    std::uint8_t lastKey_[sizeof(FileCursor::currentKey)] = {};
    // False only before the first entry, when the zeros in lastKey_ are not yet a key to compare
    // with.
    bool haveLastKey_ = false;
    bool endSeen_ = false;

    // Records the first violation and the rule's place in the source.
    bool fail(Rule rule, ...) {
        // A longer text is cut to 255 characters and still terminated.
        char text[256];
        va_list args;
        va_start(args, rule);
        std::vsnprintf(text, sizeof text, rule.text, args);
        va_end(args);
        error_ = text;
        site_ = rule.where;
        // Always false, so that a rule can be written as a single return statement.
        return false;
    }

    // Bytes left for entries after the page head. The fill of root, index and data pages counts
    // from there, not from the start of the page.
    int area() const { return h_.pageSize - kPageHeadSize; }
    // Length of the part every record entry has: length word, class bytes and key. With key offset
    // 6 and a 10-byte key it is 16.
    int head() const { return fc_->keyOffset + fc_->keyLength; }

    // Two hex digits for each key byte: the bytes FF 0A become "FF0A".
    std::string keyText(const std::uint8_t* key) {
        std::string s;
        for (int i = 0; i < fc_->keyLength; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02X", key[i]);
            s += b;
        }
        return s;
    }

    bool checkHeader() {
        // Older formats are accepted. checkEntry applies the rules that depend on the version.
        if (h_.formatVersion > kFormatVersion) return fail("page 0: format version %d is unknown", h_.formatVersion);
        // The walk takes entry size, key offset and key length from the FileControl, so a header
        // that describes another layout would make every later page be misread.
        if (h_.pageSize != fc_->pageSize || h_.keyOffset != fc_->keyOffset || h_.keyType != fc_->keyType ||
            h_.classIdLength != fc_->classIdLength || h_.objIdLength != fc_->objIdLength)
            return fail("page 0: page size %d, key offset %d, key type %d, identifier lengths %d and %d differ "
                        "from the file's layout",
                        h_.pageSize, h_.keyOffset, h_.keyType, h_.classIdLength, h_.objIdLength);
        // A tree needs at least the header, a root, one index page and one data page, all
        // distinct.
        if (h_.pageCount < 4) return fail("page 0: %d pages are fewer than a new file has", h_.pageCount);
        // The size must match exactly: 10 pages of 4096 bytes require 40960 bytes, and a longer
        // file fails as well as a shorter one.
        if (src_.fileSize() != static_cast<std::int64_t>(h_.pageCount) * h_.pageSize)
            return fail("page 0: the file holds %lld bytes, %d pages of %d bytes expected",
                        static_cast<long long>(src_.fileSize()), h_.pageCount, h_.pageSize);
        if (h_.rootPage < 1 || h_.rootPage >= h_.pageCount)
            return fail("page 0: root page %d lies outside the file", h_.rootPage);
        if (h_.freePageHead != -1 && (h_.freePageHead < 1 || h_.freePageHead >= h_.pageCount))
            return fail("page 0: free list head %d lies outside the file", h_.freePageHead);
        return true;
    }

    // Claims page n for a use: it must lie in the file and be met once.
    const std::uint8_t* claim(int n, Use use, const char* from) {
        // Page numbers come unchecked from the file and may be negative, so the range test must
        // precede the use of n as an index.
        if (n < 1 || n >= h_.pageCount) {
            fail("%s: page number %d lies outside the file (%d pages)", from, n, h_.pageCount);
            return nullptr;
        }
        // This also guarantees that every walk ends: a chain that turns back on itself meets a
        // page already claimed.
        if (uses_[static_cast<std::size_t>(n)] != Use::None) {
            fail("page %d: reached as %s and again as %s (from %s)", n,
                 useName(uses_[static_cast<std::size_t>(n)]), useName(use), from);
            return nullptr;
        }
        uses_[static_cast<std::size_t>(n)] = use;
        const std::uint8_t* p = src_.page(n);
        // On null the message is already recorded, so callers just return. The page returned may
        // be overwritten by the next claim; callers that descend further copy its entries first.
        if (!p) fail("page %d: cannot be read", n);
        return p;
    }

    // The start is an offset in the page, head included. A completely filled page passes because
    // nothing is left to look at.
    bool zeroFrom(const std::uint8_t* p, int from) {
        for (int i = from; i < h_.pageSize; ++i)
            if (p[i] != 0) return false;
        return true;
    }

    // A root or index page: kind, fill, ascending keys, zero tail.
    bool checkIndexShape(int n, const std::uint8_t* p, const char* what) {
        const int es = fc_->entrySize;
        int fill = get16(p + 1);
        if (p[0] != kPageIndex) return fail("page %d (%s): kind %d, not an index page", n, what, p[0]);
        // With 12-byte entries, fills of 12 and 24 pass and 30 does not. Callers rely on this test
        // when they read the last entry at fill - es, which needs at least one whole entry.
        if (fill <= 0 || fill > area() || fill % es != 0)
            return fail("page %d (%s): fill %d is not a whole number of %d-byte entries within the data area",
                        n, what, fill, es);
        const std::uint8_t* data = p + kPageHeadSize;
        // Starts at the second entry and compares each with the one before it. Equal keys fail
        // too, so duplicates are excluded.
        for (int pos = es; pos < fill; pos += es)
            if (compareKeys(fc_, data + pos - es, data + pos) >= 0)
                return fail("page %d (%s): keys do not ascend at position %d", n, what, pos);
        if (!zeroFrom(p, kPageHeadSize + fill)) return fail("page %d (%s): bytes after the fill are not 0", n, what);
        return true;
    }

    // Visits the children in key order, depth first. The comparison with lastKey_ in checkDataPage
    // depends on that order.
    bool checkRoot() {
        const std::uint8_t* p = claim(h_.rootPage, Use::Root, "the header");
        if (!p || !checkIndexShape(h_.rootPage, p, "root")) return false;
        // Keep the root's entries: the walk below reads other pages through
        // the same buffer.
        const int es = fc_->entrySize;
        int fill = get16(p + 1);
        std::vector<std::uint8_t> root(p + kPageHeadSize, p + kPageHeadSize + fill);
        // The greatest possible key closes the root. The levels below must repeat their parent's
        // key as their last one, so it reaches down to the end record.
        if (!isEndKey(fc_, root.data() + fill - es))
            return fail("page %d (root): the last key is not the all-0xFF key", h_.rootPage);
        for (int pos = 0; pos < fill; pos += es) {
            // An index entry is a key followed by the 16-bit number of the child page.
            int child = get16(root.data() + pos + fc_->keyLength);
            // The flag marks the rightmost child: with 12-byte entries and a fill of 36 it is true
            // at position 24.
            if (!checkIndexPage(child, root.data() + pos, pos + es == fill)) return false;
        }
        if (!endSeen_) return fail("page %d (root): the tree holds no end record", h_.rootPage);
        return true;
    }

    bool checkIndexPage(int n, const std::uint8_t* parentKey, bool last) {
        char from[48];
        std::snprintf(from, sizeof from, "page %d (root)", h_.rootPage);
        const std::uint8_t* p = claim(n, Use::Index, from);
        if (!p || !checkIndexShape(n, p, "index page")) return false;
        const int es = fc_->entrySize;
        int fill = get16(p + 1);
        // Copied because checkDataPage reads other pages through the same buffer. parentKey stays
        // valid, as it points into checkRoot's own copy.
        std::vector<std::uint8_t> entries(p + kPageHeadSize, p + kPageHeadSize + fill);
        // Only the key is compared; the child number after it naturally differs between the two
        // levels.
        if (std::memcmp(entries.data() + fill - es, parentKey, static_cast<std::size_t>(fc_->keyLength)) != 0)
            return fail("page %d (index page): its last key %s differs from the root's key %s", n,
                        keyText(entries.data() + fill - es).c_str(), keyText(parentKey).c_str());
        for (int pos = 0; pos < fill; pos += es) {
            int child = get16(entries.data() + pos + fc_->keyLength);
            // Only the last entry of the last index page leads to the data page that must hold the
            // end record.
            if (!checkDataPage(child, n, entries.data() + pos, last && pos + es == fill)) return false;
        }
        return true;
    }

    bool checkDataPage(int n, int parent, const std::uint8_t* parentKey, bool last) {
        char from[48];
        std::snprintf(from, sizeof from, "page %d (index page)", parent);
        const std::uint8_t* p = claim(n, Use::Data, from);
        if (!p) return false;
        if (p[0] != kPageData) return fail("page %d (data page): kind %d, not a data page", n, p[0]);
        int fill = get16(p + 1);
        if (fill <= 0 || fill > area())
            return fail("page %d (data page): fill %d outside 1..%d", n, fill, area());
        if (!zeroFrom(p, kPageHeadSize + fill)) return fail("page %d (data page): bytes after the fill are not 0", n);
        // checkEntry may follow chains through the same buffer, so the entries and keys below are
        // read from this copy.
        std::vector<std::uint8_t> data(p + kPageHeadSize, p + kPageHeadSize + fill);
        int pos = 0;
        // Start of the latest entry. After the loop its key is the greatest in the page and must
        // equal the index key.
        int lastPos = 0;
        while (pos < fill) {
            // A length word cut by the fill counts as an entry of no size.
            int size = pos + 2 <= fill ? entrySizeAt(data.data(), pos) : 0;
            // Refusing size 0 also keeps the loop moving; otherwise pos would never advance.
            if (size == 0 || pos + size > fill)
                return fail("page %d (data page): the entry at position %d (%d bytes) runs past the fill %d", n,
                            pos, size, fill);
            // Must come before the key is used: it ensures that the key lies wholly inside the
            // entry.
            if (size < head()) return fail("page %d (data page): the entry at position %d is shorter than a record head", n, pos);
            const std::uint8_t* key = data.data() + pos + fc_->keyOffset;
            if (endSeen_)
                return fail("page %d (data page): an entry at position %d follows the end record", n, pos);
            if (haveLastKey_ && compareKeys(fc_, lastKey_, key) >= 0)
                return fail("page %d (data page): the key %s at position %d does not ascend from %s", n,
                            keyText(key).c_str(), pos, keyText(lastKey_).c_str());
            std::memcpy(lastKey_, key, static_cast<std::size_t>(fc_->keyLength));
            haveLastKey_ = true;
            if (isEndKey(fc_, key)) {
                // The end key is allowed in one place only, as the final entry of the rightmost
                // data page.
                if (!last || pos + size != fill)
                    return fail("page %d (data page): the all-0xFF key at position %d is not the file's last entry", n, pos);
                if (!checkEndRecord(n, data.data() + pos)) return false;
                endSeen_ = true;
            } else {
                if (!checkEntry(n, data.data() + pos, pos)) return false;
                // Only real records count: a file with three records and its end record gives 3.
                ++records_;
            }
            lastPos = pos;
            pos += size;
        }
        if (std::memcmp(data.data() + lastPos + fc_->keyOffset, parentKey, static_cast<std::size_t>(fc_->keyLength)) != 0)
            return fail("page %d (data page): its last key %s differs from the index key %s in page %d", n,
                        keyText(data.data() + lastPos + fc_->keyOffset).c_str(), keyText(parentKey).c_str(), parent);
        if (last && !endSeen_) return fail("page %d (data page): the last data page does not end with the end record", n);
        return true;
    }

    // The length word must equal the head length, which rules out a body and, being positive, the
    // extended forms.
    bool checkEndRecord(int n, const std::uint8_t* e) {
        if (get16(e) != head()) return fail("page %d (data page): the end record is not a bare %d-byte record", n, head());
        // The class bytes lie between the 2-byte length word and the key.
        for (int i = 2; i < fc_->keyOffset; ++i)
            if (e[i] != 0) return fail("page %d (data page): the end record's class bytes are not 0", n);
        return true;
    }

    // The sign of the length word selects the form: positive for a normal entry, negative for an
    // extended one whose size is the absolute value, so -30 is an extended entry of 30 bytes.
    // Extended entries are told apart by what follows the head.
    bool checkEntry(int n, const std::uint8_t* e, int pos) {
        const int half = area() / 2;
        const int H = head();
        int word = get16(e);
        if (word > 0) {
            // The limit of half the data area holds only for the current format; in older files
            // larger normal entries are accepted.
            if (h_.formatVersion >= kFormatVersion && word > half)
                return fail("page %d (data page): the normal entry at position %d (%d bytes) is above half the data area", n, pos, word);
            return true;
        }
        int size = -word;
        if (h_.formatVersion < kFormatVersion)
            return fail("page %d (data page): an extended entry at position %d in a format %d file", n, pos, h_.formatVersion);
        // The short form is recognised by its exact size: a head, then the number of the chain's
        // first page and the body length, with no inline bytes.
        if (size == H + kExtShortTail) {
            int page = get16(e + H + kExtOverflowPage);
            int length = get16(e + H + kExtOverflowLength);
            if (length < 0 || H + length > ZN_MAX_RECORD_LEN)
                return fail("page %d (data page): the entry at position %d has a body of %d bytes", n, pos, length);
            // A chain is allowed only when the body would not fit inline. With a data area of 4093
            // bytes half is 2046, so with a 16-byte head a body of 2030 bytes must be inline and
            // one of 2031 may go to a chain.
            if (H + length <= half)
                return fail("page %d (data page): the entry at position %d keeps a %d-byte body in a chain although it fits inline", n, pos, length);
            return checkChain(page, length, n, pos, "body");
        }
        if (size < H + kExtLongTail)
            return fail("page %d (data page): the entry at position %d has no valid form (length word %d)", n, pos, word);
        int page = get16(e + H + kExtOverflowPage);
        int length = get16(e + H + kExtOverflowLength);
        int attachPage = get16(e + H + kExtAttachPage);
        std::int32_t attachLength = get32(e + H + kExtAttachLength);
        // In the long form, page 0 means that the body is stored inline behind the tail. That is
        // unambiguous, since page 0 is the header and never part of a chain.
        if (page == 0) {
            if (length != 0)
                return fail("page %d (data page): the entry at position %d holds its body inline but gives a chain length %d", n, pos, length);
            if (size > half)
                return fail("page %d (data page): the entry at position %d (%d bytes) is above half the data area", n, pos, size);
        } else {
            if (size != H + kExtLongTail)
                return fail("page %d (data page): the entry at position %d has a body chain and inline bytes", n, pos);
            if (length < 0 || H + length > ZN_MAX_RECORD_LEN)
                return fail("page %d (data page): the entry at position %d has a body of %d bytes", n, pos, length);
            // Here the long tail stays in the entry wherever the body goes, so it counts towards
            // the inline size, unlike in the short form.
            if (H + kExtLongTail + length <= half)
                return fail("page %d (data page): the entry at position %d keeps a %d-byte body in a chain although it fits inline", n, pos, length);
            if (!checkChain(page, length, n, pos, "body")) return false;
        }
        // The long form is accepted only with an attachment, so both its page and its length must
        // be positive.
        if (attachPage <= 0 || attachLength <= 0)
            return fail("page %d (data page): the long entry at position %d carries no attachment (page %d, %ld bytes)", n,
                        pos, attachPage, static_cast<long>(attachLength));
        return checkChain(attachPage, attachLength, n, pos, "attachment");
    }

    // Serves bodies and attachments alike. Every page but the last must be full: with 4096-byte
    // pages and a 5-byte chain head, 5000 bytes need a page with count 4096 (4091 bytes) and one
    // with count 914 (909 bytes).
    bool checkChain(int first, std::int32_t length, int n, int pos, const char* what) {
        char from[80];
        std::snprintf(from, sizeof from, "the %s chain of the entry at position %d of page %d", what, pos, n);
        // Kept in 64 bits because an attachment length may be near the 32-bit limit, and adding
        // one more page must not wrap before the comparison.
        std::int64_t total = 0;
        int page = first;
        for (;;) {
            const std::uint8_t* p = claim(page, Use::Chain, from);
            if (!p) return false;
            if (p[0] != kPageOverflow) return fail("page %d (%s): kind %d, not an overflow page", page, from, p[0]);
            // This count includes the chain head, unlike the fill of a data page. It therefore
            // serves directly as the page offset where the zero tail begins.
            int h = get16(p + 1);
            if (h < kChainHeadSize || h > h_.pageSize)
                return fail("page %d (%s): byte count field %d outside 5..%d", page, from, h, h_.pageSize);
            int next = get16(p + 3);
            total += h - kChainHeadSize;
            // Tested on each page, so a chain that is too long is reported at the page where it
            // exceeds the length.
            if (total > length)
                return fail("page %d (%s): the chain holds more than its %ld bytes", page, from, static_cast<long>(length));
            if (!zeroFrom(p, h)) return fail("page %d (%s): bytes after the string are not 0", page, from);
            // Leaves before the test for a full page, because the last page may be partly filled.
            if (next == -1) break;
            if (h != h_.pageSize) return fail("page %d (%s): a page before the chain's last is not full", page, from);
            page = next;
        }
        if (total != length)
            return fail("page %d (%s): the chain holds %lld bytes, the entry says %ld", first, from,
                        static_cast<long long>(total), static_cast<long>(length));
        return true;
    }

    bool checkFreeList() {
        int page = h_.freePageHead;
        // 0 means that the number came from the header. It cannot be confused with a free page, as
        // page 0 is never on the list.
        int previous = 0;
        while (page != -1) {
            char from[48];
            if (previous)
                std::snprintf(from, sizeof from, "free page %d", previous);
            else
                std::snprintf(from, sizeof from, "the header's free list head");
            // Tested ahead of claim, which would report only a second use, so that a loop gets its
            // own message. The range is tested here too because page has not been validated yet.
            if (page >= 1 && page < h_.pageCount && uses_[static_cast<std::size_t>(page)] == Use::Free)
                return fail("page %d: the free list loops back to it from page %d", page, previous);
            const std::uint8_t* p = claim(page, Use::Free, from);
            if (!p) return false;
            if (p[0] != kPageFree) return fail("page %d (free list): kind %d, not a free page", page, p[0]);
            // A free page holds its kind byte and the 16-bit number of the next free page; all
            // bytes from offset 3 on must be 0.
            if (!zeroFrom(p, 3)) return fail("page %d (free list): bytes after the next page are not 0", page);
            previous = page;
            page = get16(p + 1);
        }
        return true;
    }

    // Starts at 1 since page 0 is the header. A page still unclaimed here is neither in use nor
    // available for reuse.
    bool checkAllReached() {
        for (int n = 1; n < h_.pageCount; ++n)
            if (uses_[static_cast<std::size_t>(n)] == Use::None)
                return fail("page %d: not reached from the tree, a chain or the free list", n);
        return true;
    }
};

}  // namespace

std::string checkDataFile(FileControl* fc) { return checkDataFile(fc, nullptr); }

std::string checkDataFile(FileControl* fc, std::string* site) {
    // Declared before the checker, which keeps a reference to it, so it is destroyed after it.
    PageSource source(fc);
    Checker checker(fc, source);
    std::string violation = checker.run();
    // Read after run, which sets it. A caller's string is overwritten even for a sound file, with
    // "".
    if (site) *site = checker.site();
    return violation;
}

}  // namespace vv
