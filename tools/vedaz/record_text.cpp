/*
 * Turns a stored record into its JSON line or its plain text, and turns a JSON line back into a
 * record block. On the way out, readAttributes copies the items from the engine's walk, and
 * recordJson and recordPlain pass each copy through valueToJson, so both forms show the same
 * values. On the way in, recordFromJson checks the identifiers, has the engine create a record and
 * inserts the attributes one by one. Both directions rely on one layout: a 2-byte length word, the
 * class identifier, then the object identifier.
 */
#include "record_text.h"

#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "database.h"
#include "inspect/inspect.h"
#include "report.h"
#include "values.h"
#include "vadevudez.h"

namespace vedaz {

namespace {

// Only blanks at the end are dropped: "AB  " in a field of 4 gives 2, and a field of blanks gives
// 0. Blanks that belonged to the identifier's own end cannot be told from padding.
std::size_t withoutPadding(const std::uint8_t* p, std::size_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    return n;
}

// Identifier text from a dump: padded with blanks to its field.
bool idField(const json::Value& v, int width, std::uint8_t* field, const char* what, std::string& error) {
    std::string bytes;
    // The width is checked on the converted bytes, since those are what the memcpy below puts into
    // the field.
    if (!v.isString() || !json::textToBytes(v.text, bytes) || bytes.size() > static_cast<std::size_t>(width)) {
        error = std::string("\"") + what + "\" is not a text of at most " + std::to_string(width) +
                " characters from U+0000 to U+00FF";
        return false;
    }
    // The whole field is blanked first, so a shorter text ends up padded: "AB" in a width of 4
    // becomes "AB" and two blanks, which withoutPadding undoes.
    std::memset(field, ' ', static_cast<std::size_t>(width));
    std::memcpy(field, bytes.data(), bytes.size());
    return true;
}

}  // namespace

// Items are appended to `out`, which is not cleared. Those read before a damaged item stay in it
// when the result is false. The walk's position is asked for by handle alone, so no other walk on
// the same handle may run inside the loop.
bool readAttributes(std::int16_t handle, std::uint8_t* record, std::vector<Attribute>& out, std::string& damage) {
    std::int16_t dict = zngetddz(handle);
    std::int16_t id = 0, count = 0;
    void* v = zncopyfirstatt(handle, record, &id, &count, nullptr, 0);
    while (v) {
        Attribute a;
        a.id = id;
        a.type = ddz_getdatatype(id);
        // A text's count is its number of bytes, so an item size of 1 lets count * itemSize give
        // the byte length for texts and arrays alike.
        a.itemSize = a.type == ZN_DT_STRING ? 1 : ddz_attitemsize(dict, id);
        a.count = count;
        // The walk's cursor is the offset of the item just returned: its
        // stored id tells the counted form (negative, or any text).
        a.counted = a.type == ZN_DT_STRING || vv::get16(record + vv::inspect::attributeWalkOffset(handle)) < 0;
        a.charset = a.type == ZN_DT_STRING ? ddz_getcharset(dict, id) : 0;
        // The bytes are copied before the engine's block is released, so an Attribute stays valid
        // after the walk has moved on.
        a.bytes.assign(static_cast<const char*>(v), static_cast<std::size_t>(count) * a.itemSize);
        znreleaseatt(v);
        out.push_back(std::move(a));
        v = zncopynextatt(handle, record, &id, &count, nullptr, 0);
    }
    // The walk ends with the cursor at 0; anywhere else it met an item it
    // could not read (at that offset), or items that pass the record's end.
    int cursor = vv::inspect::attributeWalkOffset(handle);
    if (cursor == 0) return true;
    int length = vv::get16(record);
    // A positive cursor points at the item that stopped the walk; a negative one has no item to
    // name. The stored id is negative in the counted form, hence the absolute value in the
    // message.
    if (cursor > 0)
        damage = "the attribute item at offset " + std::to_string(cursor) + " (id " +
                 std::to_string(std::abs(vv::get16(record + cursor))) + ") cannot be read";
    else
        damage = "the attributes do not fit the record's " + std::to_string(length) + " bytes";
    return false;
}

json::Value classIdJson(const vv::inspect::Keys& k, const std::uint8_t* record) {
    const std::uint8_t* p = record + 2;
    return json::Value::string(json::bytesToText(p, withoutPadding(p, static_cast<std::size_t>(k.classIdLength))));
}

json::Value objectIdJson(const vv::inspect::Keys& k, const std::uint8_t* record) {
    // The object identifier follows the class identifier at once: with a class length of 6 it
    // starts at offset 8.
    const std::uint8_t* p = record + (2 + k.classIdLength);
    if (k.numeric) return json::Value::number(vv::getU32(p));
    return json::Value::string(json::bytesToText(p, withoutPadding(p, static_cast<std::size_t>(k.objIdLength))));
}

json::Value recordJson(const vv::inspect::Keys& k, const std::uint8_t* record, const std::vector<Attribute>& attrs,
                       const Symbols& symbols) {
    json::Value line = json::Value::object();
    line.set("class", classIdJson(k, record));
    line.set("object", objectIdJson(k, record));
    json::Value list = json::Value::array();
    for (const auto& a : attrs) {
        json::Value item = json::Value::object();
        item.set("id", json::Value::number(static_cast<long long>(a.id)));
        std::string symbol = symbols.attribute(a.id);
        if (!symbol.empty()) item.set("symbol", json::Value::string(json::bytesToText(
                                                    reinterpret_cast<const std::uint8_t*>(symbol.data()), symbol.size())));
        item.set("type", json::Value::number(static_cast<long long>(a.type)));
        // The pointer refers to the bytes held by `a`, so `sv` must not be used beyond this pass
        // of the loop.
        StoredValue sv{a.type, a.itemSize, a.count, a.counted,
                       reinterpret_cast<const std::uint8_t*>(a.bytes.data()), a.charset};
        valueToJson(sv, item);
        list.push(std::move(item));
    }
    line.set("attributes", std::move(list));
    return line;
}

// Builds one line with the identifiers, then an indented line for each attribute with its id,
// symbol if known, type and value.
std::string recordPlain(const vv::inspect::Keys& k, const std::uint8_t* record, const std::vector<Attribute>& attrs,
                        const Symbols& symbols) {
    std::string s;
    const auto* cls = reinterpret_cast<const char*>(record + 2);
    std::size_t clsLen = withoutPadding(record + 2, static_cast<std::size_t>(k.classIdLength));
    if (k.classIdLength > 0) s += printable(cls, clsLen) + " ";
    if (k.numeric) {
        s += std::to_string(vv::getU32(record + (2 + k.classIdLength)));
    } else {
        const auto* obj = reinterpret_cast<const char*>(record + (2 + k.classIdLength));
        s += printable(obj, withoutPadding(record + (2 + k.classIdLength), static_cast<std::size_t>(k.objIdLength)));
    }
    s += "\n";
    for (const auto& a : attrs) {
        s += "  " + std::to_string(a.id);
        std::string symbol = symbols.attribute(a.id);
        if (!symbol.empty()) s += " " + printable(symbol.data(), symbol.size());
        s += " " + typeName(a.type);
        // Only counted items that are not texts show their count: three longs appear as "long[3]".
        if (a.counted && a.type != ZN_DT_STRING) s += "[" + std::to_string(a.count) + "]";
        json::Value v = json::Value::object();
        StoredValue sv{a.type, a.itemSize, a.count, a.counted,
                       reinterpret_cast<const std::uint8_t*>(a.bytes.data()), a.charset};
        valueToJson(sv, v);
        std::string shown;
        // The result of find is used unchecked, so valueToJson has to set "value" for every type
        // it is given.
        json::write(*v.find("value"), shown);
        s += ": " + shown;
        if (const json::Value* hex = v.find("hex")) s += " (bytes " + hex->text + ")";
        s += "\n";
    }
    return s;
}

// The caller owns `record` whenever it is not null, also after a false result: an attribute or
// attachment refused later leaves the block created here in place, to be released by the caller.
bool recordFromJson(std::int16_t handle, const json::Value& line, TextPolicy policy, void*& record,
                    bool& hasAttachment, std::string& attachment, std::string& error) {
    record = nullptr;
    hasAttachment = false;
    vv::inspect::Keys k;
    vv::inspect::fileKeys(handle, k);
    const json::Value* cls = line.find("class");
    const json::Value* obj = line.find("object");
    const json::Value* attrs = line.find("attributes");
    // "attributes" may be absent, which makes a record of identifiers alone; if present it must be
    // a list.
    if (!cls || !obj || (attrs && !attrs->isArray())) {
        error = "a record line needs \"class\", \"object\" and a list of \"attributes\"";
        return false;
    }
    // The first two bytes of `head` are never filled. They only keep the offsets equal to those in
    // a record.
    std::uint8_t head[2 + ZN_MAX_ID_LEN];
    if (!idField(*cls, k.classIdLength, head + 2, "class", error)) return false;
    if (k.numeric) {
        long long n;
        if (!json::toInteger(*obj, 0, UINT32_MAX, n)) {
            error = "\"object\" is not a number from 0 to 4294967295";
            return false;
        }
        vv::putU32(head + (2 + k.classIdLength), static_cast<std::uint32_t>(n));
    } else if (!idField(*obj, k.objIdLength, head + (2 + k.classIdLength), "object", error)) {
        return false;
    }
    record = zncreaterec(handle, nullptr, nullptr);
    if (!record) {
        error = "no memory for a record";
        return false;
    }
    // The copy starts behind the length word, which stays as the engine set it in the new block.
    std::memcpy(static_cast<std::uint8_t*>(record) + 2, head + 2,
                static_cast<std::size_t>(k.classIdLength + k.objIdLength));

    std::int16_t dict = zngetddz(handle);
    // The conditional yields a temporary vector that lives until the loop ends; without a list it
    // is empty and the loop does nothing.
    for (const auto& a : attrs ? attrs->items : std::vector<json::Value>{}) {
        long long id;
        const json::Value* idv = a.find("id");
        if (!idv || !json::toInteger(*idv, 1, INT16_MAX, id)) {
            error = "an attribute without an \"id\" from 1 to 32767";
            return false;
        }
        std::string where = "attribute " + std::to_string(id) + ": ";
        int type = ddz_getdatatype(static_cast<std::int16_t>(id));
        long long stated;
        const json::Value* tv = a.find("type");
        // The type always follows from the id. A "type" in the dump is only compared with it, so a
        // dump made under other type rules is refused instead of being stored with the wrong
        // meaning.
        if (tv && (!json::toInteger(*tv, INT16_MIN, INT16_MAX, stated) || stated != type)) {
            error = where + "the dump says type " + (tv->isNumber() ? tv->text : "?") + ", its id gives " +
                    std::to_string(type);
            return false;
        }
        int size = type == ZN_DT_STRING ? 1 : ddz_attitemsize(dict, static_cast<std::int16_t>(id));
        if (size <= 0) {
            error = where + "the file's dictionary knows no size for data type " + std::to_string(type);
            return false;
        }
        std::string bytes;
        int count = 0;
        if (!valueFromJson(a, type, size, policy, bytes, count, error)) {
            error = where + error;
            return false;
        }
        // A count of 0 would remove the attribute: an empty text or array
        // cannot be stored and is left out.
        if (count == 0) continue;
        // The call takes the address of `record`, so the block may be a different one afterwards.
        // Keep no pointer into it across this call.
        std::int16_t rc = zninsertatt(handle, &record, static_cast<std::int16_t>(id), bytes.data(),
                                      static_cast<std::int16_t>(count));
        if (rc != 0) {
            error = where + engineMessage(rc);
            return false;
        }
    }
    if (const json::Value* ahm = line.find("attachment")) {
        const json::Value* hex = ahm->find("hex");
        const json::Value* length = ahm->find("length");
        long long n = -1;
        // "length" is optional, but when given it must equal the decoded size: four hex digits go
        // with a length of 2.
        if (!hex || !hex->isString() || !json::unhex(hex->text, attachment) ||
            (length && (!json::toInteger(*length, 0, INT32_MAX, n) || static_cast<std::size_t>(n) != attachment.size()))) {
            error = "\"attachment\" needs \"hex\" bytes of its \"length\"";
            return false;
        }
        // An attachment of no bytes counts as none.
        hasAttachment = !attachment.empty();
    }
    return true;
}

}  // namespace vedaz
