// One open data file: its handle, the way it is held open, and the guard
// that keeps it to one thread at a time.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "values.h"

namespace vvpy {

namespace py = pybind11;

// How the file is reached between calls.
enum class Hold { PerCall, Read, Update, Memory };

class Database {
public:
    // Take over a file handle (and a dictionary handle the binding made for
    // it, or -1), holding the file open as asked.
    Database(std::int16_t file, std::int16_t ownDict, Hold hold, std::string label);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void close();
    bool closed() const { return file_ < 0; }
    void flush();

    py::object get(py::handle cls, py::handle obj, bool attachment);
    py::object find(py::handle cls, py::handle obj, const std::string& mode, py::object where);
    void save(const Record& rec);
    bool remove(py::handle cls, py::handle obj);
    bool exists(py::handle cls, py::handle obj);
    long count();
    py::object attachment(py::handle cls, py::handle obj);
    bool deleteAttachment(py::handle cls, py::handle obj);

    // Up to n records in key order, after `after` (a (cls, obj) pair) or from
    // `start` (a (cls, obj) tuple) or from the first (last) one, members of
    // a class only or all, passing the conditions of where.
    py::list batch(py::object start, py::object after, bool reverse, py::object members, py::object where, int n,
                   bool attachments);

    void exportTo(const std::wstring& path, py::object where);
    py::bytes exportBytes(py::object where);
    void merge(const std::wstring& path);

    std::int16_t fileHandle();
    std::int16_t dictHandle();
    Layout& layout() { return layout_; }
    std::string hold() const;
    py::object keyLayout();
    std::string path() const { return label_; }

private:
    friend class Use;
    std::int16_t file_ = -1;
    std::int16_t ownDict_ = -1;
    Hold hold_;
    std::string label_;
    Layout layout_;
    unsigned long owner_ = 0;
    int depth_ = 0;

    struct Condition {
        std::int16_t attId;
        std::string op;
        std::string value;
        bool hasValue;
    };
    std::vector<Condition> conditions(py::object where);
    std::int16_t applyConditions(const std::vector<Condition>& conds);
    void check(std::int16_t rc, const std::string& detail = std::string());
};

// Entered by every method: refuses a closed database and a second thread.
class Use {
public:
    explicit Use(Database& db);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    Database& db_;
};

}  // namespace vvpy
