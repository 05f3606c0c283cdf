// vedaz compact: rewrite a data file in key order into a new file beside it
// (no free pages, full data pages, the same header fields and records) and
// put the new file in its place only when it has passed every check.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli.h"
#include "commands.h"
#include "database.h"
#include "file_bytes.h"
#include "progress.h"
#include "storage/check.h"
#include "storage/page.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

// Saves every record of `from`, with its attachment, into `to` in key
// order.  Saving in ascending key order fills each data page before the
// next is begun.  "" or what went wrong.
std::string copyRecords(std::int16_t from, std::int16_t to, long long total) {
    Progress progress("records copied", total);
    long long n = 0;
    for (void* rec = znfirstrec(from); rec;) {
        zn_long length = 0;
        void* ahm = zngetahm(from, rec, &length);
        std::int16_t rc = ahm && length > 0 ? znsaverecwithahm(to, rec, ahm, length) : znsaverec(to, rec);
        znreleaseahm(ahm);
        if (rc != 0) {
            znreleaserec(rec);
            return "saving record " + std::to_string(n + 1) + ": " + engineMessage(rc);
        }
        void* next = znnextrec(from, rec);
        znreleaserec(rec);
        rec = next;
        progress.set(++n);
    }
    if (std::int16_t rc = zngetlasterror(from); rc != 0)
        return "reading after record " + std::to_string(n) + ": " + engineMessage(rc);
    if (n != total) return "the walk found " + std::to_string(n) + " of " + std::to_string(total) + " records";
    return {};
}

bool sameAttachment(std::int16_t a, void* ra, std::int16_t b, void* rb) {
    zn_long la = 0, lb = 0;
    void* xa = zngetahm(a, ra, &la);
    void* xb = zngetahm(b, rb, &lb);
    bool same = la == lb && (la <= 0 || std::memcmp(xa, xb, static_cast<std::size_t>(la)) == 0);
    znreleaseahm(xa);
    znreleaseahm(xb);
    return same;
}

// Walks both files side by side: the same records, byte for byte, with
// the same attachments.  "" or the first difference.
std::string compareRecords(std::int16_t a, std::int16_t b, long long total) {
    Progress progress("records verified", total);
    long long n = 0;
    void* ra = znfirstrec(a);
    void* rb = znfirstrec(b);
    std::string diff;
    while (ra || rb) {
        if (!ra || !rb || !znequalrecs(ra, rb) || !sameAttachment(a, ra, b, rb)) {
            diff = "record " + std::to_string(n + 1) + " differs in the new file";
            break;
        }
        void* na = znnextrec(a, ra);
        void* nb = znnextrec(b, rb);
        znreleaserec(ra);
        znreleaserec(rb);
        ra = na;
        rb = nb;
        progress.set(++n);
    }
    znreleaserec(ra);
    znreleaserec(rb);
    if (diff.empty() && (zngetlasterror(a) != 0 || zngetlasterror(b) != 0)) diff = "a read failed while comparing";
    return diff;
}

std::string compareHeaders(const FileLayout& was, const FileLayout& now) {
    if (was.pageSize != now.pageSize || !was.sameKeys(now)) return "the key layout or page size differs";
    if (was.userVersion != now.userVersion) return "the user version differs";
    if (was.updateVersion != now.updateVersion) return "the update version differs";
    if (was.userTypes != now.userTypes) return "the user types differ";
    return {};
}

// Checks the new file as it lies on disk, opened afresh.  "" or why it
// must not replace the old one.
std::string verify(const std::string& path, const std::string& dict, std::int16_t source, const FileLayout& was,
                   long long records, long long& pages) {
    Database fresh;
    if (fresh.open(path, dict) != 0) return "the new file cannot be opened";
    if (std::int16_t rc = znbeginquickread(fresh.handle()); rc != 0) return "the new file: " + engineMessage(rc);
    vv::FileControl* fc = fresh.control();
    pages = fc->pageCount;
    if (std::string v = vv::checkDataFile(fc); !v.empty()) return "the new file fails the check: " + v;
    if (fc->freePageHead != -1) return "the new file has free pages";
    if (std::string d = compareHeaders(was, fresh.layout()); !d.empty()) return "in the new file " + d;
    if (zngetnrecs(fresh.handle()) != records) return "the new file counts other records";
    return compareRecords(source, fresh.handle(), records);
}

}  // namespace

int cmdCompact(const Args& a) {
    const std::string& path = a.positional[0];
    std::string dict = a.value("--dict");
    std::string scratch = path + ".compacting";
    Database src;
    if (src.open(path, dict) != 0) return kExitFailed;
    std::int16_t h = src.handle();
    // Held open for reading from here until the new file has replaced it:
    // other processes can read the file but not change it meanwhile.
    if (src.hold(false) != 0) return kExitFailed;
    vv::FileControl* fc = src.control();
    if (fc->formatVersion != vv::kFormatVersion) {
        reportFailure(path, "format version " + std::to_string(fc->formatVersion) + ": compact writes version " +
                                std::to_string(vv::kFormatVersion) + " files only; nothing changed");
        return kExitFailed;
    }
    if (std::string v = vv::checkDataFile(fc); !v.empty()) {
        reportFailure(path, "damaged, nothing changed (see 'vedaz check'): " + v);
        return kExitDamaged;
    }
    long long pagesBefore = fc->pageCount, records = zngetnrecs(h);
    FileLayout layout = src.layout();

    std::wstring wideScratch;
    widePath(scratch, wideScratch);
    auto fail = [&](const std::string& why) {
        vv::plat::deleteFile(wideScratch.c_str());
        reportFailure(path, why + "; nothing changed");
        return kExitFailed;
    };
    {
        Database out;
        std::string e;
        if (out.create(scratch, layout) != 0) e = "the new file cannot be made";
        else if (std::int16_t rc = znbeginquickupdate(out.handle()); rc != 0) e = scratch + ": " + engineMessage(rc);
        else e = copyRecords(h, out.handle(), records);
        std::int16_t rc = out.release();
        if (e.empty() && rc != 0) e = scratch + ": " + engineMessage(rc);
        if (!e.empty()) return fail(e);
    }
    long long pagesAfter = 0;
    if (std::string e = verify(scratch, dict, h, layout, records, pagesAfter); !e.empty()) return fail(e);

    std::error_code ec;
    std::filesystem::rename(scratch, path, ec);
    if (ec) {
        // Where an open file cannot be replaced (Windows, even by the one
        // that holds it), let go of it and try once more: only another
        // writer in that moment could come between.
        src.release();
        ec.clear();
        std::filesystem::rename(scratch, path, ec);
    }
    if (ec) return fail("the new file cannot replace it: " + ec.message());
    src.release();
    std::printf("%s: compacted: %lld pages to %lld, %lld records\n", path.c_str(), pagesBefore, pagesAfter, records);
    return kExitOk;
}

}  // namespace vedaz
