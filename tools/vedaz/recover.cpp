// vedaz recover: the repair path for a file the engine cannot walk.  The
// data pages are read straight from the file, each on its own, so that a
// damaged index, a damaged data page or a file cut short loses only the
// records that lay on the damaged pages: every entry that can be read whole
// (with its body and attachment chains) is saved into a new file of the
// same layout, and what was skipped is summed up.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "database.h"
#include "file_bytes.h"
#include "inspect/inspect.h"
#include "paths.h"
#include "record_text.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

// What the page readers share. `f` is a reference, so the open file must outlive this. `pageSize`
// can differ from `h.pageSize` when the command line overrides it, so page offsets are computed
// from `pageSize`.
struct Source {
    const FileBytes& f;
    vv::inspect::Header h;
    int pageSize;
    long long pages;      // whole pages the file holds
    int head;             // H: the record's length word and identifiers
};

// A chain of overflow pages holding `length` bytes: false when a page of it
// is missing or breaks the chain's rules.
bool readChain(const Source& s, int first, std::int32_t length, std::string& out) {
    out.clear();
    // One flag per page: a chain that comes back to a page it has used is refused, which also
    // bounds the loop by the number of pages.
    std::vector<bool> seen(static_cast<std::size_t>(s.pages), false);
    std::vector<std::uint8_t> page(static_cast<std::size_t>(s.pageSize));
    for (int p = first;;) {
        // Page 0 starts with the file header and cannot be part of a chain. Negative links are
        // refused here too, apart from the -1 handled below.
        if (p < 1 || p >= s.pages || seen[p]) return false;
        seen[p] = true;
        if (!s.f.read(static_cast<std::int64_t>(p) * s.pageSize, page.data(), s.pageSize)) return false;
        // The word at offset 1 counts the chain head as well, so the head's size is taken off to
        // get the bytes the page holds.
        int held = vv::get16(page.data() + 1) - vv::kChainHeadSize;
        if (page[0] != vv::kPageOverflow || held < 0 || held > s.pageSize - vv::kChainHeadSize ||
            static_cast<std::int64_t>(out.size()) + held > length)
            return false;
        out.append(reinterpret_cast<const char*>(page.data() + vv::kChainHeadSize), static_cast<std::size_t>(held));
        int next = vv::get16(page.data() + 3);
        // A link of -1 ends the chain, and the total must then match exactly. A chain that ends
        // early is refused like one that runs over, and even a length of 0 needs one readable
        // page.
        if (next == -1) return static_cast<std::int32_t>(out.size()) == length;
        p = next;
    }
}

struct Tally {
    long long records = 0, attachments = 0, pagesRead = 0;
    long long badPages = 0, badEntries = 0, lostAttachments = 0, badRecords = 0;
    std::string firstSkip;
    // Only the first message is kept, as an example for the summary; the counters carry the rest.
    void skipped(const std::string& what) {
        if (firstSkip.empty()) firstSkip = what;
    }
};

// The end record is a mark in the file's key order, not data: it has identifiers only, and its key
// is all 0xFF. Any attribute makes an entry longer than `head`, so such a record is never taken
// for it.
bool isEndRecord(const Source& s, const std::uint8_t* entry, int length) {
    if (length != s.head) return false;
    const std::uint8_t* key = entry + s.h.keyOffset;
    // A numeric key has 4 bytes; for other keys the key type is itself the length in bytes.
    int keyLength = s.h.keyType == ZN_KEYTYPE_NUMERIC ? 4 : s.h.keyType;
    for (int k = 0; k < keyLength; ++k)
        if (key[k] != 0xFF) return false;
    return true;
}

// Saves one record read from the file, after its attributes have been
// walked whole.  False when the save failed (reported).
bool save(std::int16_t out, std::string& record, const std::string* attachment, Tally& t, long long page) {
    std::vector<Attribute> attrs;
    std::string damage;
    // The walk uses the new file's handle, because that file is the one the engine has open. The
    // attributes are not used further; only whether the walk reached the end matters. A damaged
    // record is counted and the result is still true, so the recovery goes on.
    if (!readAttributes(out, reinterpret_cast<std::uint8_t*>(record.data()), attrs, damage)) {
        ++t.badRecords;
        t.skipped("a record of page " + std::to_string(page) + ": " + damage);
        return true;
    }
    // An empty attachment is saved as a record without one, and the count below follows the same
    // rule.
    std::int16_t rc = attachment && !attachment->empty()
                          ? znsaverecwithahm(out, record.data(), attachment->data(), static_cast<zn_long>(attachment->size()))
                          : znsaverec(out, record.data());
    if (rc != 0) {
        reportFailure("the new file", "saving a record of page " + std::to_string(page) + ": " + engineMessage(rc));
        return false;
    }
    ++t.records;
    if (attachment && !attachment->empty()) ++t.attachments;
    return true;
}

// Every entry of one data page.  False when saving failed.
bool recoverPage(const Source& s, long long p, std::int16_t out, Tally& t) {
    std::vector<std::uint8_t> page(static_cast<std::size_t>(s.pageSize));
    if (!s.f.read(p * s.pageSize, page.data(), s.pageSize)) return true;
    int fill = vv::get16(page.data() + 1);
    int area = s.pageSize - vv::kPageHeadSize;
    // The fill counts the bytes behind the page head, so it can be at most the page size less that
    // head.
    if (fill < 0 || fill > area) {
        ++t.badPages;
        t.skipped("page " + std::to_string(p) + ": its fill " + std::to_string(fill) + " does not fit the page");
        return true;
    }
    ++t.pagesRead;
    const std::uint8_t* data = page.data() + vv::kPageHeadSize;
    for (int at = 0; at < fill;) {
        // The sign tells the entry's form and the magnitude its size in the page: 40 is a whole
        // record of 40 bytes, -40 an entry of 40 bytes whose record must be put together first.
        int word = vv::get16(data + at);
        int size = word < 0 ? -word : word;
        // Entries are found only by adding up sizes, so after a wrong size the next one cannot be
        // located. The lower bound also makes sure that each pass moves forward.
        if (size < s.head || at + size > fill) {
            ++t.badEntries;
            t.skipped("page " + std::to_string(p) + ": the entry at " + std::to_string(at + vv::kPageHeadSize) +
                      " does not fit; the rest of the page is lost");
            return true;
        }
        const std::uint8_t* e = data + at;
        // Moved on before the entry is judged, so that each `continue` below goes to the next
        // entry.
        at += size;
        std::string record, body, attachment;
        const std::string* withAttachment = nullptr;
        if (word > 0) {
            if (isEndRecord(s, e, word)) continue;
            record.assign(reinterpret_cast<const char*>(e), static_cast<std::size_t>(word));
        } else {
            // Behind the identifiers come the body's page and length, 2 bytes each. The long form
            // adds the attachment's page (2 bytes) and length (4 bytes). With a head of 12, a size
            // of 16 is the short form and 22 or more the long one; 12 to 15 and 17 to 21 are
            // neither.
            const std::uint8_t* tail = e + s.head;
            int bodyPage = vv::get16(tail), bodyLength = vv::get16(tail + 2);
            bool longForm = size >= s.head + 10;
            if (!longForm && size != s.head + 4) {
                ++t.badEntries;
                t.skipped("page " + std::to_string(p) + ": an entry of " + std::to_string(size) + " bytes has no form");
                continue;
            }
            // With a body page of 0 the body lies in the entry itself, behind the ten bytes: a
            // head of 12 and a size of 30 leave 8 bytes of body.
            if (longForm && bodyPage == 0) {
                body.assign(reinterpret_cast<const char*>(tail + 10), static_cast<std::size_t>(size - s.head - 10));
            } else if (bodyLength < 0 || !readChain(s, bodyPage, bodyLength, body)) {
                ++t.badEntries;
                t.skipped("page " + std::to_string(p) + ": the body chain of a record from page " +
                          std::to_string(bodyPage) + " cannot be read");
                continue;
            }
            // Checked before the length is written, since the record's length word has only two
            // bytes.
            if (s.head + static_cast<long long>(body.size()) > vv::kMaxRecordLength) {
                ++t.badEntries;
                continue;
            }
            record.assign(reinterpret_cast<const char*>(e), static_cast<std::size_t>(s.head));
            record += body;
            int length = static_cast<int>(record.size());
            // The copied head still starts with the entry's negative size. It is replaced by the
            // length of the joined record, low byte first: 300 is stored as 2C 01.
            record[0] = static_cast<char>(length & 0xFF);
            record[1] = static_cast<char>((length >> 8) & 0xFF);
            if (longForm) {
                int ahmPage = vv::get16(tail + 4);
                std::int32_t ahmLength = vv::get32(tail + 6);
                // Without a positive page number there is no attachment. If its chain cannot be
                // read, the record is still saved, alone.
                if (ahmPage > 0) {
                    if (ahmLength >= 0 && readChain(s, ahmPage, ahmLength, attachment)) {
                        withAttachment = &attachment;
                    } else {
                        ++t.lostAttachments;
                        t.skipped("page " + std::to_string(p) + ": an attachment chain from page " +
                                  std::to_string(ahmPage) + " cannot be read; its record is kept without it");
                    }
                }
            }
        }
        if (!save(out, record, withAttachment, t, p)) return false;
    }
    return true;
}

}  // namespace

// Checks the header, creates a new file of the same layout, saves what each data page yields and
// compares the result with the header's counts. kExitFailed means that a file could not be used,
// kExitDamaged that something is missing or does not agree. The caller must have made sure of two
// positional arguments.
int cmdRecover(const Args& a) {
    const std::string& path = a.positional[0];
    const std::string& target = a.positional[1];
    FileBytes f;
    std::string why;
    if (!f.open(path, why)) {
        reportFailure(path, why);
        return kExitFailed;
    }
    if (existsAsFile(target)) {
        reportFailure(target, "exists; recover writes a new file");
        return kExitFailed;
    }
    std::uint8_t hdr[vv::inspect::kHeaderBytes];
    if (!f.read(0, hdr, sizeof hdr)) {
        reportFailure(path, "shorter than a header: nothing to recover");
        return kExitDamaged;
    }
    // `pages` and `head` stay 0 until the header's values have passed the check below.
    Source s{f, vv::inspect::decodeHeader(hdr), 0, 0, 0};
    s.pageSize = s.h.pageSize;
    // atoi gives 0 for a text that is no number, which the check for the smallest page size then
    // refuses.
    if (a.has("--page-size")) s.pageSize = std::atoi(a.value("--page-size").c_str());
    const vv::inspect::Header& h = s.h;
    int keyLength = h.keyType == ZN_KEYTYPE_NUMERIC ? 4 : h.keyType;
    // The key must end exactly where the identifiers end. With lengths 6 and 10 that is offset 18:
    // a key over both starts at 2 with 16 bytes, a key of the object alone at 8 with 10. The
    // division by the page size further down depends on this check.
    if (s.pageSize < vv::kMinPageSize || h.classIdLength < 0 || h.classIdLength > ZN_MAX_CLASSID_LEN ||
        h.objIdLength < 0 || h.classIdLength + h.objIdLength > ZN_MAX_ID_LEN || keyLength <= 0 ||
        h.keyOffset + keyLength != 2 + h.classIdLength + h.objIdLength) {
        reportFailure(path, "the header's page size or key layout is damaged (see 'vedaz info'); give the page size "
                            "with --page-size if only it is wrong");
        return kExitDamaged;
    }
    s.head = 2 + h.classIdLength + h.objIdLength;
    // Rounded down; bytes of a last, incomplete page are reported at the end through `cut`.
    s.pages = f.size() / s.pageSize;

    FileLayout layout;
    layout.pageSize = static_cast<std::int16_t>(s.pageSize);
    // The order is derived from where the key starts: a text key right behind the length word
    // covers class and object, any other the object alone.
    layout.keyOrder = h.keyOffset == 2 && h.keyType != ZN_KEYTYPE_NUMERIC ? ZN_KEYORDER_CLASS_OBJ : ZN_KEYORDER_OBJ;
    layout.classIdLength = h.classIdLength;
    layout.objIdLength = h.objIdLength;
    layout.numeric = h.keyType == ZN_KEYTYPE_NUMERIC;
    layout.userVersion = h.userVersion;
    layout.updateVersion = h.updateVersion;
    // The header's count may itself be damaged, so it is capped by the pairs a page of this size
    // can hold, and pairs with a part that is not positive are dropped.
    int room = vv::maxUserTypePairs(s.pageSize);
    for (int i = 0; h.userTypeCount > 0 && i < h.userTypeCount && i < room; ++i) {
        std::uint8_t pair[4];
        if (!f.read(vv::inspect::kHeaderBytes + 4 * i, pair, 4)) break;
        if (vv::get16(pair) > 0 && vv::get16(pair + 2) > 0) layout.userTypes.emplace_back(vv::get16(pair), vv::get16(pair + 2));
    }
    Database out;
    if (out.create(target, layout) != 0 || out.hold(true) != 0) {
        out.discard(target);
        return kExitFailed;
    }
    Tally t;
    bool ok = true;
    // Page 0 holds the header. The first byte of each further page tells its kind. Index and free
    // pages hold no records, and overflow pages are read through the entries that point to them.
    for (long long p = 1; ok && p < s.pages; ++p) {
        std::uint8_t kind = 0;
        if (!f.read(p * s.pageSize, &kind, 1)) continue;
        if (kind == vv::kPageData) {
            ok = recoverPage(s, p, out.handle(), t);
        } else if (kind != vv::kPageIndex && kind != vv::kPageFree && kind != vv::kPageOverflow) {
            ++t.badPages;
            t.skipped("page " + std::to_string(p) + " is of no known kind (" + std::to_string(kind) + ")");
        }
    }
    // Released even after a failed save; its error is reported only when no failure has been
    // reported before.
    if (std::int16_t rc = out.release(); rc != 0 && ok) {
        reportEngineError(target, rc);
        ok = false;
    }
    if (!ok) return kExitFailed;
    long long cut = f.size() % s.pageSize;
    long long expected = h.recordCount;
    std::printf("%s: %lld records (%lld with attachments) recovered into %s from %lld data pages\n", path.c_str(),
                t.records, t.attachments, target.c_str(), t.pagesRead);
    // Lost pages leave no trace in the tallies when the file was cut short, so the header's page
    // and record counts must agree as well: 10 pages in the header and 8 in the file is damage
    // even if all 8 read well.
    bool whole = t.badPages == 0 && t.badEntries == 0 && t.lostAttachments == 0 && t.badRecords == 0 && cut == 0 &&
                 h.pageCount == s.pages && expected == t.records;
    if (!whole) {
        std::printf("skipped: %lld damaged pages, %lld entries, %lld records with unreadable attributes, %lld "
                    "attachments\n",
                    t.badPages, t.badEntries, t.badRecords, t.lostAttachments);
        if (h.pageCount != s.pages || cut)
            std::printf("the header counts %d pages, the file holds %lld%s\n", h.pageCount, s.pages,
                        cut ? " and part of another" : "");
        std::printf("the header counts %d records\n", h.recordCount);
        if (!t.firstSkip.empty()) std::printf("first skipped: %s\n", t.firstSkip.c_str());
    }
    return whole ? kExitOk : kExitDamaged;
}

}  // namespace vedaz
