// The extension module _vadevudez: the engine's flat interface as the
// Python package vadevudez (vadevudez/__init__.py) uses it.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>
#include <vector>

#include "database.h"
#include "errors.h"
#include "values.h"
#include "vadevudez.h"

namespace py = pybind11;
using vvpy::Database;
using vvpy::Hold;
using vvpy::Record;

namespace {

// Memory has no name here: the callers choose it from a missing data path and then skip this
// function, so the mode is not looked at. An unknown name raises ValueError before a file is
// touched.
Hold holdOf(const std::string& mode) {
    if (mode == "percall") return Hold::PerCall;
    if (mode == "read") return Hold::Read;
    if (mode == "update") return Hold::Update;
    throw py::value_error("modes are 'read', 'update' and 'percall', not '" + mode + "'");
}

// Goes through a Python str, so the caller must hold the GIL; that is why it is called outside the
// nogil blocks.
std::string narrow(const std::wstring& w) { return py::str(py::cast(w)).cast<std::string>(); }

// A dictionary file and a data file (either may be absent: None).
Database* openDatabase(py::object dictPath, py::object dataPath, bool create, const std::string& mode) {
    Hold hold = dataPath.is_none() ? Hold::Memory : holdOf(mode);
    std::wstring dict = dictPath.is_none() ? std::wstring() : dictPath.cast<std::wstring>();
    std::wstring data = dataPath.is_none() ? std::wstring() : dataPath.cast<std::wstring>();
    std::int16_t h;
    {
        // Only C++ copies of the paths are used while the GIL is released. The block ends before
        // narrow and raiseEngine, which make Python objects.
        py::gil_scoped_release nogil;
        h = znopendatabasew(dict.empty() ? nullptr : dict.c_str(), dataPath.is_none() ? nullptr : data.c_str(),
                            create ? ZN_OPEN_CREATE : ZN_OPEN_EXISTING);
    }
    std::string label = dataPath.is_none() ? ZN_VIRTUAL_FILE_NAME : narrow(data);
    // The not-found code does not say which of the two files is absent, so the message names both
    // when a dictionary path was given.
    if (h < 0) vvpy::raiseEngine(h, h == ZN_E_FILE_NOT_FOUND && !dict.empty() ? narrow(dict) + " or " + label : label);
    return new Database(h, -1, hold, label);
}

// A new data file (or an in-memory one for None) on a dictionary made
// from a key layout.
Database* createLayout(py::object dataPath, std::int16_t pageSize, bool numeric, std::int16_t keyOrder,
                       std::int16_t clsLen, std::int16_t objLen, zn_long userVersion, const std::string& mode) {
    Hold hold = dataPath.is_none() ? Hold::Memory : holdOf(mode);
    std::wstring data = dataPath.is_none() ? std::wstring() : dataPath.cast<std::wstring>();
    std::string label = dataPath.is_none() ? ZN_VIRTUAL_FILE_NAME : narrow(data);
    // The key type of a text layout is its total length: class length 4 and object length 8 give
    // 12. A numeric layout has a fixed type and a 4-byte object identifier, whatever objLen the
    // caller passed.
    std::int16_t keyType = numeric ? static_cast<std::int16_t>(ZN_KEYTYPE_NUMERIC) : static_cast<std::int16_t>(clsLen + objLen);
    if (numeric) objLen = 4;
    std::int16_t d, h = -1, rc = 0;
    {
        py::gil_scoped_release nogil;
        // Three steps, each needing the one before: make the dictionary, get a file handle on it,
        // create the file. A failure releases what the earlier steps made; on success both handles
        // go to the Database.
        d = ddz_createdatabase("PYTHON", pageSize, keyType, keyOrder, clsLen, objLen, userVersion);
        if (d >= 0) {
            h = ddz_initfilew(d, dataPath.is_none() ? nullptr : data.c_str(), 2);
            if (h >= 0) {
                rc = zncreatefile(h);
                if (rc != 0) {
                    // Read before znreleasefile gives up the handle; a negative last error
                    // replaces the result of zncreatefile.
                    std::int16_t last = zngetlasterror(h);
                    if (last < 0) rc = last;
                    znreleasefile(h);
                }
            } else {
                rc = h;
            }
            if (rc != 0) ddz_releasedatabase(d);
        } else {
            rc = ZN_E_NO_MEMORY;
        }
    }
    // The message table covers negative codes, so a positive result is reported as an I/O error.
    if (rc != 0) vvpy::raiseEngine(rc < 0 ? rc : ZN_E_IO, label);
    return new Database(h, d, hold, label);
}

Database* readStream(py::object source) {
    std::int16_t h;
    std::string label;
    if (PyBytes_Check(source.ptr()) || PyByteArray_Check(source.ptr())) {
        // The engine reads from this copy, so a bytearray changed by another thread while the GIL
        // is released does not affect the read.
        std::string bytes = source.cast<std::string>();
        label = "stream in memory";
        py::gil_scoped_release nogil;
        h = znreadstreambuf(bytes.data(), static_cast<zn_long>(bytes.size()));
    } else {
        std::wstring path = source.cast<std::wstring>();
        label = narrow(path);
        py::gil_scoped_release nogil;
        h = znreadstreamw(path.c_str());
    }
    // The GIL release of either branch ended with its block, so a Python exception can be raised
    // here.
    if (h < 0) vvpy::raiseEngine(h, label);
    return new Database(h, -1, Hold::Memory, label);
}

// Rows of the list functions of a dictionary, through the list sink.
void collectRow(void* context, unsigned int msg, const char* text) {
    // The text is copied, and messages other than the two add-string ones are ignored.
    if (text && (msg == ZN_LIST_LB_ADDSTRING || msg == ZN_LIST_CB_ADDSTRING))
        static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

std::vector<std::string> listRows(std::int16_t dict, bool classes) {
    std::vector<std::string> rows;
    ZnListSink sink{&rows, collectRow};
    std::int16_t n = classes ? ddz_fillclasslist(dict, &sink, 0) : ddz_fillattlist(dict, &sink, 0);
    if (n < 0) vvpy::raiseEngine(ZN_E_BAD_DICT_HANDLE);
    return rows;
}

// (id, symbol, data type, item size, display length, decimals, charset)
py::list attributes(std::int16_t dict) {
    py::list out;
    for (const std::string& symbol : listRows(dict, false)) {
        std::int16_t id = ddz_attsymboltoID(dict, symbol.c_str());
        char sym[ZN_SYMBOL_SIZE] = {};
        std::int16_t type = 0, size = 0, length = 0, decimals = 0;
        // A symbol that has no id, or whose details cannot be read, is left out instead of failing
        // the whole list.
        if (id == 0 || ddz_getattinfo(dict, id, sym, &type, &size, &length, &decimals) != 0) continue;
        out.append(py::make_tuple(id, symbol, type, size, length, decimals, ddz_getcharset(dict, id)));
    }
    return out;
}

// (class identifier, symbol)
py::list classes(std::int16_t dict) {
    py::list out;
    std::int16_t keyType = 0, keyOrder = 0, clsLen = 0, objLen = 0;
    ddz_getIDinfo(dict, &keyType, &keyOrder, &clsLen, &objLen);
    for (const std::string& symbol : listRows(dict, true)) {
        char id[ZN_MAX_CLASSID_LEN + 1] = {};
        if (!ddz_classsymboltoID(dict, symbol.c_str(), id)) continue;
        // Trailing blanks and control bytes are padding: with clsLen 4, "AB  " gives n = 2 and the
        // text "AB". An all-blank identifier becomes an empty str.
        std::size_t n = static_cast<std::size_t>(clsLen);
        while (n > 0 && static_cast<unsigned char>(id[n - 1]) <= 0x20) --n;
        out.append(py::make_tuple(py::reinterpret_steal<py::object>(PyUnicode_DecodeLatin1(id, static_cast<Py_ssize_t>(n), nullptr)), symbol));
    }
    return out;
}

std::string dictionaryName(std::int16_t dict) {
    char mask[2 * ZN_DDZ_NAME_MAX + 8] = {};
    if (ddz_makemask(dict, mask) != 0) vvpy::raiseEngine(ZN_E_BAD_DICT_HANDLE);
    // The part before the first bar is the name: "A|B" gives "A", and a mask without a bar is
    // returned whole.
    const char* bar = std::strchr(mask, '|');
    return bar ? std::string(mask, static_cast<std::size_t>(bar - mask)) : std::string(mask);
}

}  // namespace

PYBIND11_MODULE(_vadevudez, m) {
    m.doc() = "The engine's flat interface, as the vadevudez package uses it.";
    // Must run before a date is converted, as it loads the datetime C API that the conversions
    // use.
    vvpy::initValues();
    // Handles are used from several threads (one file per thread at a
    // time): the engine guards its tables.
    znenablethreadcheck();
    // Errors come back as exceptions with the engine's message; no notice
    // goes to standard error.
    znsetwarningmode(ZN_WARNINGS_OFF);

    m.attr("ENGINE_VERSION") = doderavad_a64_direrer_oda(ZN_ENGINE_VERSION);
    m.def("set_error_factory", &vvpy::setErrorFactory);
    m.def("message", &vvpy::engineMessage, py::arg("code"), "The engine's message for an error code.");
    m.def("filetype", [](const std::wstring& path) {
        py::gil_scoped_release nogil;
        return zngetfiletypew(path.c_str());
    });
    // With take_ownership, collecting the Python object deletes the Database and so runs its
    // destructor. The class below declares no constructor, so Python gets a Database from these
    // three functions only.
    m.def("open_database", &openDatabase, py::return_value_policy::take_ownership);
    m.def("create_layout", &createLayout, py::return_value_policy::take_ownership);
    m.def("read_stream", &readStream, py::return_value_policy::take_ownership);
    m.def("attributes", &attributes);
    m.def("classes", &classes);
    m.def("dictionary_name", &dictionaryName);
    m.def("key_layout", [](std::int16_t d) {
        std::int16_t keyType = 0, keyOrder = 0, cls = 0, obj = 0;
        if (ddz_getIDinfo(d, &keyType, &keyOrder, &cls, &obj) != 0) vvpy::raiseEngine(ZN_E_BAD_DICT_HANDLE);
        return py::make_tuple(keyType, keyOrder, cls, obj);
    });
    // The handle returned is a bare number with no owner: Python must give it back through
    // release_dictionary. A result of -1 is reported as a file format error, other negative ones
    // unchanged.
    m.def("open_dictionary", [](const std::wstring& path) {
        std::int16_t d;
        {
            py::gil_scoped_release nogil;
            d = ddz_opendatabasew(path.c_str(), ZN_DDZ_MODE_FULL, "");
        }
        if (d < 0) vvpy::raiseEngine(d == -1 ? ZN_E_FILE_FORMAT : d, narrow(path));
        return d;
    });
    m.def("release_dictionary", [](std::int16_t d) { ddz_releasedatabase(d); });
    m.def("data_type", [](std::int16_t attId) { return ddz_getdatatype(attId); });
    m.def("open_files", [] { return static_cast<long>(zngetnzn()); });

    // Sets the type that recordOf checks against, so it must run before a record is made or saved.
    vvpy::addRecordType(m);

    py::class_<Database>(m, "Database")
        .def("close", &Database::close)
        .def_property_readonly("closed", &Database::closed)
        .def("flush", &Database::flush)
        .def("get", &Database::get, py::arg("cls"), py::arg("obj"), py::arg("attachment") = true)
        .def("find", &Database::find, py::arg("cls"), py::arg("obj"), py::arg("mode"), py::arg("where") = py::none())
        .def("save", [](Database& db, py::handle rec) { db.save(vvpy::recordOf(rec)); })
        .def("delete", &Database::remove)
        .def("exists", &Database::exists)
        .def("count", &Database::count)
        .def("attachment", &Database::attachment)
        .def("delete_attachment", &Database::deleteAttachment)
        .def("batch", &Database::batch)
        .def("export", &Database::exportTo)
        .def("export_bytes", &Database::exportBytes)
        .def("merge", &Database::merge)
        .def_property_readonly("file_handle", &Database::fileHandle)
        .def_property_readonly("dict_handle", &Database::dictHandle)
        .def_property_readonly("mode", &Database::hold)
        .def_property_readonly("key_layout", &Database::keyLayout)
        .def_property_readonly("path", &Database::path);
}
