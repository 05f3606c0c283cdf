// Attribute items inside a record buffer.
//
// After the identifiers a record holds its attributes as items, back to back
// up to the length field:
//
//   short form    id (int16 > 0), one value of the type's item size
//   counted form  id (int16), count n (int16), n values
//
// The counted form is used for text (id positive, n = bytes, no terminator)
// and for arrays of two or more values of any other type (id negated).  The
// form is decided from the stored id alone, so a reader never needs more
// than the dictionary's item sizes.  An id of 0 ends the area early.
//
// A record handed to these routines may come from a damaged file.  Every
// offset is checked against the length field before anything is read, so
// a walk reads nothing outside the record's first `length` bytes; what
// cannot be read is reported as unreadable or broken, never guessed.
#pragma once

#include <cstdint>

#include "vadevudez.h"

namespace vv {

struct RecordFile;

// Offset of the first item: keyOffset + keyLength (= 2 + Lc + Lo).
int attributeAreaStart(const RecordFile* fc);

// One item as read from a record.  `end` is 0 when the item is unreadable:
// its size is unknown, its count negative, its id -32768, or it runs past
// the length field.
struct Item {
    int offset;      // start of the item
    int id;          // the attribute id: the stored id without its sign
    int type;        // data type of the id
    int count;       // values stored (1 for the short form)
    int itemSize;    // bytes of one value
    int value;       // offset of the first value
    int end;         // offset after the item, 0 when unreadable
};

// Reads the item at offset p of a record whose length field is len.
// Warning 102 when the item runs past the length field.
bool readItem(const RecordFile* fc, const std::uint8_t* rec, int len, int p, Item* it);

// The offset of the item after the one at p: 0 at the end of the area,
// -1 when the item at p is unreadable.
int nextItem(const RecordFile* fc, const std::uint8_t* rec, int p);

enum class Lookup {
    Found,         // *it is the item (it may still be unreadable)
    AbsentAtEnd,   // the walk reached the length field
    AbsentAtZero,  // the walk met an id of 0 before the length field
    Broken,        // an item on the way could not be read
};

// Walks from the area start to the first item of attribute `id` (> 0).
// The caller has checked that the area start is not beyond the length.
Lookup findItem(const RecordFile* fc, const std::uint8_t* rec, int id, Item* it);

// Locates attribute `id` and leaves its values in place: a pointer to them
// and their count, or null when the record has no readable item of that id.
const std::uint8_t* findValues(const RecordFile* fc, const std::uint8_t* rec, int id,
                               Item* it);

// zncopyatt without the handle lookup: the copy of attribute `id`'s values
// into `buffer` (or a new block), null when absent.
void* copyAttribute(const RecordFile* fc, const std::uint8_t* rec, int id,
                    std::int16_t* count, void* buffer, int size);

// zninsertatt and the removal behind znremoveatt, without the handle and
// record checks.  Insertion gives 0, -1, -2, -4, -18 or -19 (and the
// removal's result for count 0); removal gives 1 removed, 0 absent, -1
// broken, -18 for an id of 0 or below.
std::int16_t insertAttribute(RecordFile* fc, std::uint8_t** record, int id,
                             const void* value, int count);
std::int16_t removeAttribute(RecordFile* fc, std::uint8_t* rec, int id);

// Refuses a record that would grow past 32000 bytes: warning 103 and
// lastError -4.  Returns -4.
std::int16_t refuseRecordSize(RecordFile* fc);

// The flat attribute calls after the handle lookup; `fc` is null for a bad
// handle, and each then answers as its flat call documents.
// zncopyfirstatt and zncopynextatt: the walk over the items in stored
// order, its cursor in fc->attCursor.
void* copyFirstAttribute(RecordFile* fc, void* record, std::int16_t* attId, std::int16_t* count, void* buffer,
                         std::int16_t size);
void* copyNextAttribute(RecordFile* fc, void* record, std::int16_t* attId, std::int16_t* count, void* buffer,
                        std::int16_t size);
// zncopyatt.
void* copyAttributeOf(RecordFile* fc, void* record, std::int16_t attId, std::int16_t* count, void* buffer,
                      std::int16_t size);
// zncopywsz and zninsertwsz: text attributes as wide text (widetext.cpp).
wchar_t* copyWideText(RecordFile* fc, void* record, std::int16_t attId, wchar_t* buffer, zn_long size,
                      zn_long charset);
std::int16_t insertWideText(RecordFile* fc, void** record, std::int16_t attId, const wchar_t* text, zn_long charset);

}  // namespace vv
