/*
 * Turns an engine code, or None for the binding's own errors, into a Python exception that the
 * registered factory builds, then throws it through pybind11.
 */
#include "errors.h"

#include "engine/messages.h"
#include "vadevudez.h"

namespace vvpy {

namespace {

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
    // Code -1 reads entry 0 and -ZN_ERROR_COUNT the last entry; zero and positive codes give the
    // empty text.
    if (code >= -ZN_ERROR_COUNT && code <= -1) return vv::kErrorMessages[-code - 1];
    return "";
}

void setErrorFactory(py::object f) { factory() = std::move(f); }

void raiseEngine(int code, const std::string& detail) { raise(py::int_(code), detail); }

void raiseUsage(const std::string& message) { raise(py::none(), message); }

}  // namespace vvpy
