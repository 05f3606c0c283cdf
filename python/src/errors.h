// Engine codes turned into Python exceptions.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace vvpy {

namespace py = pybind11;

// The engine's message of an error code ("" outside the table).
const char* engineMessage(int code);

// Set by the Python part at import: factory(code, detail) gives the
// exception to raise (the subclass is its choice).
void setErrorFactory(py::object factory);

// Raise the exception of an engine code; detail names what the call worked
// on (a path, an identifier), or is empty.
[[noreturn]] void raiseEngine(int code, const std::string& detail = std::string());

// Raise the binding's own errors (code None): a closed database, a second
// thread, a value the engine cannot take.
[[noreturn]] void raiseUsage(const std::string& message);

}  // namespace vvpy
