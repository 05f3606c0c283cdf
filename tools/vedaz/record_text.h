// A record of a data file as the lines of `dump`, and back for `load`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json.h"
#include "values.h"
#include "inspect/inspect.h"

namespace vedaz {

class Symbols;

// One attribute item of a record, as the engine's attribute walk gives it.
struct Attribute {
    std::int16_t id;
    int type;
    int itemSize;
    int count;
    bool counted;
    int charset;
    std::string bytes;
};

// The attributes of a record in stored order.  False when the walk stopped
// at an item it could not read; `damage` then says where.
bool readAttributes(std::int16_t handle, std::uint8_t* record, std::vector<Attribute>& out, std::string& damage);

// The identifiers as dump writes them: texts without their padding blanks,
// one character per byte; a numeric object identifier as its number.
json::Value classIdJson(const vv::inspect::Keys& k, const std::uint8_t* record);
json::Value objectIdJson(const vv::inspect::Keys& k, const std::uint8_t* record);

// The JSON line of a record (without its attachment).
json::Value recordJson(const vv::inspect::Keys& k, const std::uint8_t* record, const std::vector<Attribute>& attrs,
                       const Symbols& symbols);
// The plain lines of a record, each ending in a newline.
std::string recordPlain(const vv::inspect::Keys& k, const std::uint8_t* record, const std::vector<Attribute>& attrs,
                        const Symbols& symbols);

// A record (a new block, released with znreleaserec) from its JSON line,
// with its attachment bytes.  False with a message when the line does not
// make a record of this file.
bool recordFromJson(std::int16_t handle, const json::Value& line, TextPolicy policy, void*& record,
                    bool& hasAttachment, std::string& attachment, std::string& error);

}  // namespace vedaz
