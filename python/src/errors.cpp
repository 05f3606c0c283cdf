#include "errors.h"

#include "vadevudez.h"

namespace vvpy {

namespace {

// The engine's own texts, code -(i+1) at index i.
const char* const kMessages[ZN_ERROR_COUNT] = {
    "I/O error",
    "Out of memory",
    "File is not Vedaz compatible",
    "Erroneous recsize",
    "Too long filename",
    "Too long record-ID",
    "File not found",
    "Too many files",
    "File is logically full",
    "File is not open",
    "Data dictionary not initialized",
    "User version number conflict",
    "Another process has locked file",
    "Erroneous record structure",
    "File not initialized",
    "Another process has locked file?",
    "File is opened for read only",
    "Datatype conflict in ID or Att",
    "NULL-attribute",
    "Erroneous datafile",
    "Erroneous filehandle",
    "",
    "",
    "Record not initialized",
    "Filter syntax - error",
    "Too many filter items",
    "Erroneous databasehandle",
    "Different user-record sizes",
    "Incompatible file format",
    "Different file structures",
    "Fileversion requires dictionary",
    "Streambuffer overflow",
    "Erroneous fileheader",
    "Operation allowed only for stringV",
};

py::object& factory() {
    // Leaked on purpose: it must outlive the interpreter's module teardown.
    static py::object* f = new py::object();
    return *f;
}

[[noreturn]] void raise(py::object code, const std::string& detail) {
    py::object exc = factory()(code, detail);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

}  // namespace

const char* engineMessage(int code) {
    if (code >= -ZN_ERROR_COUNT && code <= -1) return kMessages[-code - 1];
    return "";
}

void setErrorFactory(py::object f) { factory() = std::move(f); }

void raiseEngine(int code, const std::string& detail) { raise(py::int_(code), detail); }

void raiseUsage(const std::string& message) { raise(py::none(), message); }

}  // namespace vvpy
