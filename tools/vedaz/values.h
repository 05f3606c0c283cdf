// Attribute values between their stored bytes and the JSON of a dump.
//
// A value is written so that `load` gives back the same bytes: integers as
// integers, floats with enough digits to come back exactly, dates as
// "YYYY-MM-DD", points as [x,y,z], binary items as hex, texts converted from
// their character set.  Where that form cannot give the bytes back (a NaN's
// payload, a text its character set does not convert both ways), the
// member "hex" carries the stored bytes as well.
#pragma once

#include <cstdint>
#include <string>

#include "json.h"

namespace vedaz {

// One attribute item as the engine hands it out.
struct StoredValue {
    int type;                    // data type (ddz_getdatatype)
    int itemSize;                // bytes per item (1 for text)
    int count;                   // stored item count (text: bytes)
    bool counted;                // stored with an item count (an array)
    const std::uint8_t* bytes;   // count * itemSize bytes
    int charset;                 // text only: the attribute's character set
};

// Adds "value" (and "charset", "count", "hex" where needed) to the
// attribute object.  A text names its character set unless it is 0
// (Western), so that load converts it back with the same one.
void valueToJson(const StoredValue& v, json::Value& attribute);

// What load does with a text that the attribute's character set cannot
// hold: refuse the record, or store the hex digits of its UTF-8 bytes.
enum class TextPolicy { Refuse, Hex };

// The bytes and item count to insert for an attribute object of a dump.
// False with a message when its members do not make a value of this type.
bool valueFromJson(const json::Value& attribute, int type, int itemSize, TextPolicy policy, std::string& bytes,
                   int& count, std::string& error);

}  // namespace vedaz
