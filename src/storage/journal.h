// The rollback journal beside a data file: NAME-journal in the same
// directory.  It holds the original images of the pages a commit overwrites
// in place, so that a commit cut short (a killed process, a power cut, an
// I/O error) can be undone by the next opening.
//
// Layout, little-endian:
//   header, 32 bytes:
//     0  8  "VVJOURNL"
//     8  4  journal format, 1
//    12  4  nonce, new for every journal
//    16  4  page size of the data file
//    20  4  page count of the data file before the commit
//    24  4  checksum of bytes 0..23
//    28  4  0
//   records from offset 32, each pageSize + 8 bytes:
//     0  4  page number (below the original page count)
//     4  .  the page's original image
//     .  4  checksum of the page number's 4 bytes and the image
// Checksums are seeded with the nonce, so that records left behind by an
// earlier journal of the same name never pass.  An empty (or missing)
// journal is no journal: a commit ends by cutting its journal to 0 bytes.
#pragma once

#include <cstdint>

#include "engine/config.h"
#include "platform/platform.h"

namespace vv {

inline constexpr int kJournalHeaderSize = 32;
inline constexpr int kJournalRecordExtra = 8;
// The data file's path (at most 300 characters), the suffix, a terminator.
inline constexpr int kJournalPathBuf = 320;

// NAME-journal for the data file NAME; false when the path does not fit.
bool journalPathOf(const wchar_t* dataPath, wchar_t out[kJournalPathBuf]);

std::uint32_t journalChecksum(std::uint32_t nonce, const std::uint8_t* bytes, std::int32_t n);

struct JournalHeader {
    std::uint32_t nonce;
    std::int32_t pageSize;
    std::int32_t originalPageCount;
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
// in place, the data file is cut to its original page count, synced, and
// the journal is cut to 0 bytes.  A journal without a sound header is only
// cut.  0, or -1 when a transfer failed (the journal is then left as it was,
// to be rolled back again by the next opening), or -2 out of memory.
std::int16_t rollBackJournal(plat::FileHandle data, plat::FileHandle journal, SyncMode mode);

// Whether the journal beside the data file may be hot: it exists and is not
// empty.  One stat, for every opening.
bool journalMayBeHot(const wchar_t* dataPath);

// Whether the data file has a hot journal: one with a sound header, which
// the next opening will roll back.  Reads the journal only (for the tool).
bool hasHotJournal(const wchar_t* dataPath);

// Rolls back the journal beside the data file at `path`, which the caller
// holds open for update as `data`, when it may be hot.  0 or -1 / -2.
std::int16_t rollBackHeldFile(plat::FileHandle data, const wchar_t* path);

// Rolls back a hot journal of the data file at `path` under exclusive
// access (opening it for update with `attempts` retries).  0 when there was
// nothing to do or it was done; -16 when the file is held by another
// process; -1 / -2 when the rollback failed.
std::int16_t recoverDataFile(const wchar_t* path, int attempts);

}  // namespace vv
