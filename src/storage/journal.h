// The rollback journal beside a data file: NAME-journal in the same
// directory.  It holds the original images of the pages a commit overwrites
// in place, so that a commit cut short (a killed process, a power cut, an
// I/O error) can be undone by the next opening.
//
// Layout, little-endian:
//   header, 64 bytes:
//     0  8  "VVJOURNL"
//     8  4  journal format, 1
//    12  4  nonce, new for every journal
//    16  4  page size of the data file
//    20  4  page count of the data file before the commit
//    24 30  bytes 0..29 of the data file (its header image) before the commit
//    54  6  0
//    60  4  checksum of bytes 0..59
//   records from offset 64, each pageSize + 8 bytes:
//     0  4  page number (below the original page count)
//     4  .  the page's original image
//     .  4  checksum of the page number's 4 bytes and the image
// Checksums are seeded with the nonce, so that records left behind by an
// earlier journal of the same name never pass.  A journal whose header is
// not sound (a commit with Sync=Normal or Full ends by writing zeros over
// it), an empty one and a missing one are no journal.
//
// The journal's size says at a glance whether it may be hot, so that an
// opening needs one query by name instead of opening and reading it: a
// commit makes the size even (with zeros at the end of its records' write,
// see journalPadFor, or one byte written at the end) after its records and
// before it overwrites anything in place, and after its commit point (with
// Sync=Full after the sync of the cleared header) it leaves the size odd
// (one byte more, or a cut); a rollback does the same.  With Sync=Off the
// odd size is the commit point itself (see commitBySize).  A journal
// of odd size, or too short for a header, is no journal whatever its bytes:
// the only ones that can be hot with such a size were left before anything
// was overwritten, so there is nothing to roll back.  One of even size is
// judged by its header.  The price: with Sync=Normal and Full the journal's
// first sync in each commit carries a new size, which makes the file system
// commit its metadata too.
#pragma once

#include <cstdint>

#include "engine/config.h"
#include "platform/platform.h"

namespace vv {

inline constexpr int kJournalHeaderSize = 64;
inline constexpr int kJournalImageSize = 30;
inline constexpr int kJournalRecordExtra = 8;
// The data file's path (at most 300 characters), the suffix, a terminator.
inline constexpr int kJournalPathBuf = 320;
// A journal that grew past this is cut to 0 bytes when it is invalidated.
inline constexpr std::int64_t kJournalKeepBytes = 1024 * 1024;
// Zeros a commit may add to the end of its journal write, so that the one
// write leaves the size even and the byte of armJournal is not needed.
inline constexpr std::int64_t kJournalPadBytes = 1024;
// See commitBySize.
inline constexpr std::int32_t kJournalCutAfter = 8;

// Whether a journal of this size is no journal (see above).
inline bool journalIdleBySize(std::int64_t size) { return size < kJournalHeaderSize || size % 2 != 0; }

// The zeros to add to a journal write that ends at `end` (even) in a
// journal of `size` bytes, so that the journal ends at an even size after
// it: 0 when it will anyway, -1 when it would take more than
// kJournalPadBytes (or the size is not known).  The zeros lie past the
// records, where a rollback stops reading anyway; growing the journal by
// them is sound for the reason armJournal's byte is.
std::int64_t journalPadFor(std::int64_t size, std::int64_t end);

// Makes the size of a journal just written even, so that it is judged by
// its header: one byte at its end when it is odd.  *size is the journal's
// size, kept up to date.
bool armJournal(plat::FileHandle journal, std::int64_t* size);

// The commit point: zeros over the header, then the journal cut to 0 bytes
// when it ends past kJournalKeepBytes (or its size is not known).  *size as
// for armJournal.  False when a transfer failed: the header may be cleared
// already.
bool clearJournal(plat::FileHandle journal, std::int64_t* size);
// After the commit point: the size of a cleared journal made odd, so that
// openings see it is idle without reading it.
bool markJournalIdle(plat::FileHandle journal, std::int64_t* size);

// The commit point with Sync=Off, where nothing is synced and the only
// danger is a process killed between two of its calls, each of which the
// next opening sees whole and in order: the size alone, made odd.  Mostly
// one byte at its end.  The journal is cut instead when the commits before
// needed the byte of armJournal `armedApart` times in a row (it grows by
// two bytes a commit, and a bigger commit may have left it long): to just
// short of this commit's records, `end`, so that a next commit of as many
// records ends it at an even size with its one write.  A cut costs about
// ten writes on some file systems (ext4), so it is made only after
// kJournalCutAfter such bytes: it costs about what they did, however the
// sizes of the commits go on.  Past kJournalKeepBytes it is cut to 0
// bytes, as clearJournal does.  The header stays sound behind the odd size,
// which makes it no journal; the next commit writes its own header (and
// nonce) over it before it makes the size even again.  *size as for
// armJournal.  False when the transfer failed: the journal is then still
// hot.
bool commitBySize(plat::FileHandle journal, std::int64_t* size, std::int64_t end, std::int32_t armedApart);

// NAME-journal for the data file NAME; false when the path does not fit.
bool journalPathOf(const wchar_t* dataPath, wchar_t out[kJournalPathBuf]);

std::uint32_t journalChecksum(std::uint32_t nonce, const std::uint8_t* bytes, std::int32_t n);

struct JournalHeader {
    std::uint32_t nonce;
    std::int32_t pageSize;
    std::int32_t originalPageCount;
    std::uint8_t headerImage[kJournalImageSize];
};

void encodeJournalHeader(const JournalHeader& h, std::uint8_t out[kJournalHeaderSize]);
// False when the bytes are no sound header of a journal this engine wrote:
// wrong magic, format or checksum, a page size or page count no data file
// can have.
bool decodeJournalHeader(const std::uint8_t in[kJournalHeaderSize], JournalHeader* h);
// One record into out (pageSize + 8 bytes); the image may already lie at
// out + 4.
void encodeJournalRecord(std::uint32_t nonce, std::int32_t page, const std::uint8_t* image, std::int32_t pageSize,
                         std::uint8_t* out);

// A fresh nonce.
std::uint32_t newJournalNonce();

// Undoes what the journal records on the data file, which the caller holds
// open for update: every sound record up to the first that is not (torn,
// short, of another nonce, naming a page past the original end) goes back
// in place, then the original header image, the data file is cut to its original page count, synced, and
// the journal is invalidated.  A journal without a sound header is left as
// it is.  1 rolled back, 0 nothing to do, or -1 when a transfer failed (the journal is then left as it was,
// to be rolled back again by the next opening), or -2 out of memory.
// `journalSize` (may be null, or hold -1: not known) is the journal's size
// as opened, kept up to date.
std::int16_t rollBackJournal(plat::FileHandle data, plat::FileHandle journal, SyncMode mode,
                             std::int64_t* journalSize = nullptr);

// clearJournal and markJournalIdle, synced with Sync=Full.
bool invalidateJournal(plat::FileHandle journal, std::int64_t* size, SyncMode mode);

// Whether the open journal has a sound header: 1 yes, 0 no, -1 it cannot be
// read.
std::int16_t journalIsHot(plat::FileHandle journal);

// Whether the data file has a hot journal beside it: 1 yes, 0 no, -1 it is
// there but cannot be read.  Opens the journal for reading only, without a
// lock: the caller holds the data file, or only wants to know (the tool).
std::int16_t lookForHotJournal(const wchar_t* dataPath);
// The same as a yes or no: the next opening of the file will roll it back.
bool hasHotJournal(const wchar_t* dataPath);

// Rolls back the journal beside the data file at `path`, which the caller
// holds open for update as `data`, when it is hot.  0 or -1 / -2.
std::int16_t rollBackHeldFile(plat::FileHandle data, const wchar_t* path);

// Removes the journal beside the data file at `path` when it is not hot and
// nobody holds the data file (which is then taken for a moment, without
// waiting): a file let go leaves no empty journal behind.  Nothing happens
// otherwise.
void removeIdleJournal(const wchar_t* path);

// Rolls back a hot journal of the data file at `path` under exclusive
// access (opening it for update with `attempts` retries).  0 when there was
// nothing to do or it was done; -16 when the file is held by another
// process; -1 / -2 when the rollback failed.
std::int16_t recoverDataFile(const wchar_t* path, int attempts);

}  // namespace vv
