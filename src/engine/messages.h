// The engine's message for each error code, in one table: the notices show
// them, and the Python module (built from this tree) raises them, so that a
// program sees the same text whichever way it reaches the engine.  Code
// -(i+1) has message i; each message fits a 40-byte slot.
#pragma once

namespace vv {

inline constexpr char kErrorMessages[34][40] = {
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

}  // namespace vv
