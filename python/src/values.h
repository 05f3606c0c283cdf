// Records and attribute values between Python and the engine's buffers.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vadevudez.h"

namespace vvpy {

namespace py = pybind11;

// One record as Python sees it.
struct Record {
    py::object cls;         // str
    py::object obj;         // str, or int on numeric files
    py::dict attrs;         // attribute id -> value
    py::object attachment;  // bytes, or None
};

// The identifiers of a record in the forms the flat functions take.
struct Key {
    char cls[ZN_MAX_CLASSID_LEN + 1] = {};
    char obj[ZN_MAX_ID_LEN + 1] = {};
    zn_long number = 0;
    bool numeric = false;
    const void* objPtr() const { return numeric ? static_cast<const void*>(&number) : obj; }
};

// The key layout of an open file, and what the file's dictionary says about
// attribute ids, asked once per id.
class Layout {
public:
    void init(std::int16_t file);
    std::int16_t file() const { return file_; }
    std::int16_t classIdLength() const { return clsLen_; }
    std::int16_t objIdLength() const { return objLen_; }
    bool numeric() const { return numeric_; }
    // Whether two engine records have the same key.
    bool sameKey(const void* a, const void* b) const;

    // Data type and item size (0 when the dictionary knows none).
    struct Type {
        std::int16_t type;
        std::int16_t size;
    };
    Type type(std::int16_t attId);
    py::object idObject(std::int16_t attId);

    // Python identifiers to a key; ValueError when they cannot be stored
    // as given (too long, control characters, out of range).
    Key key(py::handle cls, py::handle obj) const;
    // The identifiers of an engine record.
    py::object classOf(const void* record);
    py::object objectOf(const void* record) const;

    // An engine record to Python (attributes decoded by their types).
    Record toPython(void* record);
    // A Python record to a new engine block (released with znreleaserec);
    // raises on a value the engine cannot take.
    void* fromPython(const Record& rec);

private:
    std::int16_t file_ = -1;
    std::int16_t dict_ = -1;
    std::int16_t clsLen_ = 0;
    std::int16_t objLen_ = 0;
    bool numeric_ = false;
    std::int16_t keyOrder_ = ZN_KEYORDER_CLASS_OBJ;
    // Indexed by attribute id (1 to 32767), filled as ids are met.
    std::vector<Type> types_;
    std::vector<py::object> ids_;
    std::string lastClassBytes_;
    py::object lastClass_;

    py::object decode(void* record, std::int16_t attId, const unsigned char* data, std::int16_t count);
    void insert(void** record, std::int16_t attId, py::handle value);
};

// vadevudez.Record: the type, a new one from a Record, and the fields of
// one (TypeError for anything else).
void addRecordType(py::module_& m);
py::object castRecord(Record&& r);
bool isRecord(py::handle o);
Record recordOf(py::handle o);

// The stored layout of a date: day, month, year.
py::object dateFromBytes(const unsigned char* p);
void dateToBytes(py::handle value, unsigned char* out);

void initValues();

}  // namespace vvpy
