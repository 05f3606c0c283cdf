// The transaction beneath the cache slots of a data file on disk.
//
// Nothing a changing call does reaches the data file before its commit
// point: the pages written back from the slots, the pages added at the end,
// the freed pages and the header fields are kept here, in memory, as
// "dirty" frames.  The commit (flushFile) then:
//   1. writes the original images of the dirty pages that lie within the
//      file as it was when the transaction began, with the journal's header,
//      to the journal beside the data file, in one write, and syncs it;
//   2. writes the dirty pages in place and syncs the data file;
//   3. cuts the journal to 0 bytes (synced with Sync=Full): the commit point.
// Pages past the original end need no journal record: a rollback cuts the
// file back to its original page count.  A transaction that holds more
// dirty pages than its budget spills them early the same way (journal
// first, synced, then in place), so a big batch never needs much memory.
// With Sync=Off nothing is synced and a spill costs no sync of the
// journal: there the pages go a few at a time instead, those the clock of
// the store lets go (journal first, then in place), and the pages in use
// stay in memory until the commit.  Either way no page of the file as it
// was is overwritten before the journal holds its original.
//
// A transaction ends without its commit (a failed call, a failed commit,
// closing without a flush) by dropping its frames and, when a spill has
// already written pages in place, rolling back the journal at once.
//
// In-memory files have no store; everything here is a no-op for them.
#pragma once

#include <cstdint>

#include "storage/file_control.h"

namespace vv {

// The image of page `page` as the transaction sees it, null when the store
// holds none (read it from the file).
const std::uint8_t* storedPage(const FileControl* fc, std::int32_t page);

// Whether the store holds page `page` other than as a page just read ahead
// and not looked up yet (whose lines are still in the processor's cache).
bool storedColdPage(const FileControl* fc, std::int32_t page);

// Takes a page image as the page's new content.  0, or -2 out of memory,
// or the error of a spill (lastError is left to the caller).
std::int16_t storePage(FileControl* fc, std::int32_t page, const std::uint8_t* image);

// The cache slots show frames in place of copies (storage/pager.cpp).  A
// frame a slot shows stays in the store while the slot shows it; when the
// store drops its frames (a rollback, the file closed) such a slot is given
// the frame's buffer as its own, so what it shows stays as it is.
//
// The frame of page `page` for a slot to show, or null when there is none.
std::uint8_t* shownPage(FileControl* fc, std::int32_t page);
// A new frame for a page not held, which the caller reads from the file
// into it at once: kept so that it need not be read again while the file
// stays open.  Null when the store is full of pages that must stay.
std::uint8_t* frameForRead(FileControl* fc, std::int32_t page);
// A page not held, for a file held open (quick modes): read from the file
// into a new frame, which stays while the file stays open.  When the
// misses before it went on in page order, the pages after it that nothing
// holds are read with it into frames of their own (read-ahead: see
// page_store.cpp).  The frame; or null, with *failed when the read of the
// page failed (the frame went), else when the store is full of pages that
// must stay, or full and the page is not to be kept (see page_store.cpp):
// the caller reads the page into a buffer of its own.
std::uint8_t* readIntoFrame(FileControl* fc, std::int32_t page, bool* failed);
// The read into the frame of frameForRead failed: the frame goes.
void dropUnreadFrame(FileControl* fc, std::int32_t page);
// A slot has changed the frame it shows: it is now pending, as if stored
// with storePage.  0, or the error of a spill.
std::int16_t markStoredDirty(FileControl* fc, std::int32_t page);

// Changes n bytes of the header page (page 0) at `offset`.  0 or an error.
std::int16_t storeHeaderBytes(FileControl* fc, int offset, const void* bytes, int n);

// Reads n bytes at `offset` of page `page` as the transaction sees them.
bool readStoredBytes(FileControl* fc, std::int32_t page, int offset, void* out, int n);

// The commit of everything pending.  0; or the error (-1, -2), after which
// the data file holds what it held before the transaction (rolled back at
// once) or, when even that failed, has a hot journal (storeLeftHotJournal).
std::int16_t commitStore(FileControl* fc);

// Ends the transaction without its commit (see above).
void abandonStore(FileControl* fc);

// A call of a batch failed part way (an I/O error, no memory, a damaged
// page): its half-made change must never be committed, and it cannot be
// told apart from the batch's earlier ones.  The transaction is rolled back
// now, and the next commit point reports -1 and commits nothing of the
// batch.
void breakTransaction(FileControl* fc);

// Whether a failed commit or rollback left the journal hot: the file must
// then be closed, so that the next opening rolls it back.
bool storeLeftHotJournal(const FileControl* fc);

// A transaction begins: the file's page count as it is on disk now.  Called
// when the file is opened (after recovery) and after each commit.
void beginStore(FileControl* fc);

// An update opening holds the file exclusively: the journal is opened (made
// the first time, or taken when it was kept open since an earlier opening
// and is still the file at its name) for the commits to come, and rolled
// back when it is hot.  1 rolled back, 0 nothing to do, or -1 / -2.
std::int16_t openJournalForUpdate(FileControl* fc);

// Before the OS file closes: abandons what is pending.  The journal is
// kept open for the next opening where the platform lets an open file be
// removed or replaced as a closed one is (plat::openFileLeavesNameFree),
// else closed.
void closeStore(FileControl* fc);
// Closes a journal kept open: the file entry goes, or the data file takes
// another name.
void closeKeptJournal(FileControl* fc);
// When the file entry goes: everything the store holds.
void freeStore(FileControl* fc);

// The file size as the transaction sees it (pages added and not yet
// written count).
std::int64_t storedFileSize(FileControl* fc);

// Pages one transaction may hold before it spills (tests lower it; 0
// restores the default).
void setStoreBudgetPages(std::int32_t pages);
// The budget set by setStoreBudgetPages: 0 for the default.
std::int32_t storeBudgetPages();

// A new file: its pages are written without a journal (there is nothing to
// roll back to), and any journal left beside it by an earlier file of the
// same name is removed first.  0 or -1.
std::int16_t beginNewFileStore(FileControl* fc);

}  // namespace vv
