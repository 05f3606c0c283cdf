// Records named on the command line: "CLASS OBJECT" for get and delete,
// "CLASS/OBJECT" for the bounds of dump --from/--to.  A numeric object
// identifier is written as its number.
#pragma once

#include <cstdint>
#include <string>

#include "inspect/inspect.h"

namespace vedaz {

// The identifiers of a record, as they lie in a record from offset 2
// (class blank-padded, object blank-padded or as a little-endian number).
struct RecordName {
    std::string cls, obj;
    bool hasObject = true;
    std::uint8_t number[4] = {};   // numeric object identifiers
};

// False with the cause when the texts do not fit the file's identifiers.
bool parseName(const vv::inspect::Keys& k, const std::string& cls, const std::string& obj, bool hasObject,
               RecordName& out, std::string& why);
// "CLASS/OBJECT" or "CLASS".
bool parseBound(const vv::inspect::Keys& k, const std::string& text, RecordName& out, std::string& why);

// The record of exactly this key, or at or after it (null when none).
// Released with znreleaserec.
void* findRecord(std::int16_t h, const RecordName& n, bool atOrAfter);

// Whether the record's key lies after the bound: a bound without an object
// takes in every object of its class.
bool pastBound(const vv::inspect::Keys& k, const std::uint8_t* record, const RecordName& bound);

}  // namespace vedaz
