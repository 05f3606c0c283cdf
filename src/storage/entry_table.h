// Entries of a data page have no fixed size, so finding a key in the page
// means walking its entries from the start: for a page of 8192 bytes some
// thirty of them on average, each waiting on the size of the one before,
// on lines of the page that are seldom in the CPU's cache.  A file in
// memory keeps, for a data page of many entries that is searched again
// without a change in between, a table of its entries: where each begins,
// and the key bytes that tell them apart.  A binary search of the table
// then replaces the walk.  (A page of few entries is walked: its walk asks
// for all of its lines at once, which is as quick as reading the table and
// then the entry.)
//
// Why the search of the table finds what the walk finds: the table is made
// by a walk of the whole page that checks every entry as the walk of a
// search does (a length word of at least the record head, the entry inside
// the fill), that ends exactly at the fill, and that finds the keys
// strictly ascending.  The walk of a search stops at the first entry whose
// key is not below the key searched (every check on the way having passed),
// or fails when there is none; over strictly ascending keys that is the
// entry the binary search finds, and it fails in the same case.  This holds
// while the page is byte for byte as the table's walk found it.
//
// That the page is unchanged is known from its write count (PageRecord):
// a page of a file in memory changes only through a cache slot that holds
// it (the slot shows the page's block, or writes its own buffer there), and
// every write of a slot's bytes marks the slot (markSlotDirty), which
// counts a write of the page the slot holds.  Every page number given to a
// slot comes with the page's count (holdPage), and a slot emptied lets go
// of it.  The table keeps the count it was made at, and the fill.  When the
// pages of the file are made anew or freed, the tables and counts go too.
#pragma once

#include <cstdint>

#include "storage/file_control.h"

namespace vv {

// The write count of `page` for a slot given that page, when the file keeps
// tables (a file in memory); else null.
std::uint64_t* pageWritesFor(FileControl* fc, std::int32_t page);

// Gives the slot page `page`, with the page's write count.
void holdPage(FileControl* fc, CacheSlot& s, std::int16_t page);

// Drops every table and count; no slot keeps a count after it.
void freeEntryTables(FileControl* fc);

// Whether the data page in `s` has a table that holds.
bool tableHolds(const CacheSlot& s);

// The fewest entries a page must have to be given a table (tests lower it;
// 0 restores the default).
void setTableMinEntries(int entries);

inline constexpr int kNoTable = 2;

// The search of the data page in `s` through its table: kFound or kGreater
// with the entry's position, -20 when every entry is below the key (as the
// walk), or kNoTable when the page has no table that holds.
int tableSearch(FileControl* fc, const CacheSlot& s, const std::uint8_t* key, std::int16_t* pos);

// After a walk of the data page in `s` from its start found an entry: the
// page gets its table when it was walked before with no change since and
// has enough entries.
void noteWalk(FileControl* fc, const CacheSlot& s);

}  // namespace vv
