// A record buffer's identifiers, in the key layout of its file.  The record
// starts with its 16-bit length, then the identifiers (record/key_layout.h);
// a record whose length does not cover them is refused with -24.
#pragma once

#include <cstdint>

#include "record/key_layout.h"

namespace vv {

// A new record of no attributes: the identifiers given written blank-padded
// (numeric object identifiers as 4 bytes), those not given zero bytes.
// Null when there is no memory (reported).
void* createRecord(const KeyLayout& l, const char* classId, const void* objId);

// Drops every attribute: the length becomes the identifiers' end.  0 or -24.
std::int16_t resetRecord(const KeyLayout& l, void* record);

// Copies out and writes the identifiers; either may be null.  0 or -24.
std::int16_t getIdentifiers(const KeyLayout& l, const void* record, char* classId, void* objId);
std::int16_t putIdentifiers(const KeyLayout& l, void* record, const char* classId, const void* objId);

// An object identifier as text (trailing blanks dropped; numeric ones in
// decimal) and back (blank-padded; numeric: -19 for text without a number).
void objIdToText(const KeyLayout& l, const void* objId, char* text);
std::int16_t objIdFromText(const KeyLayout& l, void* objId, const char* text);

}  // namespace vv
