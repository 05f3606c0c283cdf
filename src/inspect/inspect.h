// What the vedaz tool reads of the engine beyond the flat interface, in one
// place: the structural check, the header of an open data file, the key
// layout and user types of a file, where the last attribute walk stopped,
// and the byte layouts (header page, page heads, dictionary file, stream)
// by which it describes files it does not open through the engine.  The
// tool includes this header, the public one, and nothing else of src/: so
// that what it depends on is in sight, and the engine's state (FileControl,
// Dictionary) stays behind these functions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/file_format.h"
#include "engine/errors.h"
#include "engine/le.h"
#include "platform/platform.h"
#include "record/charset.h"
#include "storage/header.h"
#include "storage/page.h"
#include "stream/format.h"

namespace vv::inspect {

// The fixed fields of a data file's header page (bytes 0 .. 55).
struct Header {
    std::int16_t formatVersion = 0;
    std::uint32_t userVersion = 0;
    std::int16_t pageSize = 0;
    std::int16_t keyOffset = 0;
    std::int16_t keyType = 0;
    std::int16_t pageCount = 0;
    std::int16_t rootPage = 0;
    std::int16_t freePageHead = 0;
    std::int32_t recordCount = 0;
    std::uint32_t updateVersion = 0;
    std::int16_t classIdLength = 0;
    std::int16_t objIdLength = 0;
    std::int16_t userTypeCount = 0;
};
inline constexpr int kHeaderBytes = kHdrUserTypes;

// Decodes header bytes as they lie in the file; nothing is checked.
Header decodeHeader(const std::uint8_t bytes[kHeaderBytes]);

// The header of an open data file as the engine holds it (read again at
// every opening).  False for an invalid handle.
bool fileHeader(std::int16_t handle, Header& out);

// The key layout of an open data file: where the identifiers lie in a
// record and which bytes are its key.
struct Keys {
    std::int16_t keyOrder = 1;        // 1 class then object, 2 object alone
    std::int16_t classIdLength = 0;   // at record offset 2
    std::int16_t objIdLength = 0;     // at record offset 2 + classIdLength
    bool numeric = false;             // object identifiers are 32-bit numbers
    std::int16_t keyOffset = 0;
    std::int16_t keyLength = 0;
};
bool fileKeys(std::int16_t handle, Keys& out);

// The registered user types of the file's dictionary, in its order.
std::vector<std::pair<std::int16_t, std::int16_t>> userTypes(std::int16_t handle);

// The stream layout of an open data file (what its stream header carries).
StreamLayout streamLayout(std::int16_t handle);

// The structural check of the whole file ("" when sound, else the first
// violation with its page).  Nothing is changed.
std::string checkFile(std::int16_t handle);

// Whether a data file has a hot journal beside it: a commit that did not
// finish, which the next opening of the file rolls back.  Only reads.
bool hasHotJournal(const wchar_t* dataPath);

// Where the file's attribute walk (zncopyfirstatt, zncopynextatt) stands:
// the record offset of the item it returned last; 0 once it has passed the
// last item; any other value when it stopped at an item it could not read
// (at that offset) or, negative, at items that pass the record's end.
int attributeWalkOffset(std::int16_t handle);

}  // namespace vv::inspect
