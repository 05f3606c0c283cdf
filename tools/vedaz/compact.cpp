// vedaz compact: rewrite a data file in key order into a new file beside it
// (no free pages, full data pages, the same header fields and records) and
// put the new file in its place only when it has passed every check.
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "database.h"
#include "file_bytes.h"
#include "paths.h"
#include "progress.h"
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
    vv::inspect::Header header;
    vv::inspect::fileHeader(fresh.handle(), header);
    pages = header.pageCount;
    if (std::string v = vv::inspect::checkFile(fresh.handle()); !v.empty()) return "the new file fails the check: " + v;
    if (header.freePageHead != -1) return "the new file has free pages";
    if (std::string d = compareHeaders(was, fresh.layout()); !d.empty()) return "in the new file " + d;
    if (zngetnrecs(fresh.handle()) != records) return "the new file counts other records";
    return compareRecords(source, fresh.handle(), records);
}

}  // namespace

namespace {

// Copies the compacted file over the old one in place: the way that keeps
// every name of a file with several (hard links) and an owner this user
// cannot give a new file.  The scratch copy stays until the old file holds
// it whole.  "" or what failed.
std::string copyInPlace(const std::wstring& from, const std::wstring& to) {
    FileBytes src;
    std::string why;
    if (!src.openWide(from, why)) return "the new file cannot be read: " + why;
    vv::plat::FileHandle out = vv::plat::openExisting(to.c_str(), true, 10);
    if (out == vv::plat::kInvalidFile) return "the file cannot be opened for writing";
    std::vector<std::uint8_t> buf(1 << 16);
    bool ok = true;
    for (std::int64_t at = 0; ok && at < src.size();) {
        auto n = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()), src.size() - at));
        ok = src.read(at, buf.data(), n) && vv::plat::writeAt(out, at, buf.data(), n) == n;
        at += n;
    }
    ok = ok && vv::plat::tool::truncateAndSync(out, src.size());
    vv::plat::closeFile(out);
    return ok ? "" : "writing the compacted pages into the file failed; its whole copy is in the .compacting file";
}

}  // namespace

int cmdCompact(const Args& a) {
    const std::string& given = a.positional[0];
    std::string dict = a.value("--dict");
    // A symbolic link stays one: the file it leads to is compacted.
    std::wstring wideGiven, wideReal;
    wchar_t real[ZN_MAX_PATH + 1];
    if (!widePath(given, wideGiven) || !vv::plat::tool::resolvedPath(wideGiven.c_str(), real, ZN_MAX_PATH + 1))
        wideReal = wideGiven;
    else
        wideReal = real;
    char narrow[4 * ZN_MAX_PATH + 1];
    std::string path = vv::plat::wideToAnsi(wideReal.c_str(), narrow, sizeof narrow) > 0 ? narrow : given;
    std::string why;
    if (!inputUsable(given, true, why)) {
        reportFailure(given, why + "; compact rewrites the file, nothing changed");
        return kExitFailed;
    }
    std::string scratch = path + ".compacting";
    Database src;
    if (src.open(path, dict) != 0) return kExitFailed;
    std::int16_t h = src.handle();
    // Held open for reading from here until the new file has replaced it:
    // other processes can read the file but not change it meanwhile.
    if (src.hold(false) != 0) return kExitFailed;
    vv::inspect::Header header;
    vv::inspect::fileHeader(h, header);
    if (header.formatVersion != vv::kFormatVersion) {
        reportFailure(given, "format version " + std::to_string(header.formatVersion) + ": compact writes version " +
                                 std::to_string(vv::kFormatVersion) + " files only; nothing changed");
        return kExitFailed;
    }
    if (std::string v = vv::inspect::checkFile(h); !v.empty()) {
        reportFailure(given, "damaged, nothing changed (see 'vedaz check'): " + v);
        return kExitDamaged;
    }
    long long pagesBefore = header.pageCount, records = zngetnrecs(h);
    FileLayout layout = src.layout();

    std::wstring wideScratch;
    widePath(scratch, wideScratch);
    auto fail = [&](const std::string& e) {
        vv::plat::deleteFile(wideScratch.c_str());
        reportFailure(given, e + "; nothing changed");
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

    // The new file takes the old one's mode and owner; where it cannot (an
    // owner this user may not give) or the old file has other names, the
    // pages are copied into the old file instead of replacing it.
    vv::plat::tool::Ownership own;
    bool haveOwner = vv::plat::tool::ownership(wideReal.c_str(), &own);
    bool replace = haveOwner && own.links <= 1 && vv::plat::tool::applyOwnership(wideScratch.c_str(), own);
    char reason[256] = {};
    if (replace) {
        bool ok = vv::plat::tool::replaceFile(wideScratch.c_str(), wideReal.c_str(), reason, sizeof reason);
        if (!ok) {
            // Where an open file cannot be replaced (Windows, even by the
            // one that holds it), let go of it and try once more: only
            // another writer in that moment could come between.
            src.release();
            ok = vv::plat::tool::replaceFile(wideScratch.c_str(), wideReal.c_str(), reason, sizeof reason);
        }
        if (!ok) return fail(std::string("the new file cannot replace it: ") + reason);
    } else {
        src.release();
        if (std::string e = copyInPlace(wideScratch, wideReal); !e.empty()) {
            reportFailure(given, e);
            return kExitFailed;
        }
        vv::plat::deleteFile(wideScratch.c_str());
    }
    src.release();
    std::printf("%s: compacted: %lld pages to %lld, %lld records\n", given.c_str(), pagesBefore, pagesAfter, records);
    return kExitOk;
}

}  // namespace vedaz
