/*
 * Converts between Python values and the engine's records in both directions. On the way in,
 * fromPython builds a key, creates an engine record and inserts the attributes one at a time; on
 * the way out, toPython walks the record and decodes each attribute. The conversion follows the
 * attribute's data type, which Layout looks up and caches, and both directions use one per-thread
 * buffer. Numbers lie in the record low byte first, whatever the machine. initValues must run
 * before dates are handled, and Layout::init before a Layout is used.
 */
#include "values.h"

#include <datetime.h>

#include <cstring>
#include <vector>

#include "errors.h"

namespace vvpy {

namespace {

// Numbers are put together byte by byte, so p needs no alignment: 0x34 0x12 gives 0x1234.
std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
// The bits are copied with memcpy, as reading them through a cast pointer would break the aliasing
// rules.
float getFloat(const unsigned char* p) {
    std::uint32_t u = get32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
double getDouble(const unsigned char* p) {
    std::uint64_t u = get32(p) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
void putFloat(unsigned char* p, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(p, u);
}
void putDouble(unsigned char* p, double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    put32(p, static_cast<std::uint32_t>(u));
    put32(p + 4, static_cast<std::uint32_t>(u >> 32));
}

// Whole record bytes fit here: a record is at most 32000 bytes.
constexpr std::int16_t kValueSize = ZN_MAX_RECORD_LEN + 8;
// Holds one attribute's bytes at a time, for decoding and encoding alike. Each thread has its own,
// so work on different files in different threads does not mix; the content must be used before
// the next copy overwrites it.
thread_local unsigned char tValue[kValueSize];

bool isAscii(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] >= 0x80) return false;
    return true;
}

// An identifier text as the engine stores it: Latin-1 bytes, no control
// characters, at most len bytes.
void identifierBytes(py::handle text, std::int16_t len, char* out, const char* what) {
    if (!PyUnicode_Check(text.ptr())) throw py::type_error(std::string(what) + " must be a str");
    // Latin-1 makes one byte per character, so n counts both, and a character beyond it raises
    // UnicodeEncodeError. out needs len + 1 bytes, for the closing NUL.
    PyObject* b = PyUnicode_AsLatin1String(text.ptr());
    if (!b) throw py::error_already_set();
    py::object bytes = py::reinterpret_steal<py::object>(b);
    const char* p = PyBytes_AS_STRING(b);
    Py_ssize_t n = PyBytes_GET_SIZE(b);
    if (n > len)
        throw py::value_error(std::string(what) + " '" + std::string(p, static_cast<std::size_t>(n)) + "' is longer than " +
                              std::to_string(len) + " characters");
    for (Py_ssize_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) < 0x20) throw py::value_error(std::string(what) + " holds a control character");
    std::memcpy(out, p, static_cast<std::size_t>(n));
    out[n] = '\0';
}

// Trailing bytes of 0x20 or below do not count (the engine pads with blanks).
py::object identifierText(const unsigned char* p, std::size_t n) {
    while (n > 0 && p[n - 1] <= 0x20) --n;
    return py::reinterpret_steal<py::object>(PyUnicode_DecodeLatin1(reinterpret_cast<const char*>(p),
                                                                   static_cast<Py_ssize_t>(n), nullptr));
}

// attId serves the messages only; callers pass 0 where no attribute is concerned. bool is a
// subclass of int, so True passes and is stored as 1.
long long toInteger(py::handle v, long long lo, long long hi, std::int16_t attId) {
    if (!PyLong_Check(v.ptr()))
        throw py::type_error("attribute " + std::to_string(attId) + " takes int values, not " +
                             std::string(Py_TYPE(v.ptr())->tp_name));
    int overflow = 0;
    long long x = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    // On overflow x is -1, which can lie inside lo..hi, so the flag must be tested as well.
    if (overflow || x < lo || x > hi)
        throw py::value_error("attribute " + std::to_string(attId) + ": " + py::repr(v).cast<std::string>() +
                              " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return x;
}

double toReal(py::handle v, std::int16_t attId) {
    if (!PyFloat_Check(v.ptr()) && !PyLong_Check(v.ptr()))
        throw py::type_error("attribute " + std::to_string(attId) + " takes float values, not " +
                             std::string(Py_TYPE(v.ptr())->tp_name));
    double d = PyFloat_AsDouble(v.ptr());
    // -1.0 is both a valid value and the error result; a pending error tells them apart, as for an
    // int too large for a double.
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return d;
}

}  // namespace

void initValues() {
    // Fills the pointer that the date calls in this source file go through, so it has to be loaded
    // from here.
    PyDateTime_IMPORT;
    if (!PyDateTimeAPI) throw py::error_already_set();
}

py::object dateFromBytes(const unsigned char* p) {
    int day = p[0], month = p[1], year = get16(p + 2);
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The bytes 29, 2, 0xE8, 0x07 are 29 February 2024 and give a date; with 0xE7 the year is
    // 2023, not a leap year, and the tuple (2023, 2, 29) comes back. The month is tested before
    // kDays[month - 1] is read.
    bool valid = year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
                 day <= (month == 2 && !leap ? 28 : kDays[month - 1]);
    if (valid) return py::reinterpret_steal<py::object>(PyDate_FromDate(year, month, day));
    // Not a calendar date (a zero-filled one, say): the stored numbers.
    return py::make_tuple(year, month, day);
}

void dateToBytes(py::handle v, unsigned char* out) {
    long long y, m, d;
    if (PyDate_Check(v.ptr())) {
        y = PyDateTime_GET_YEAR(v.ptr());
        m = PyDateTime_GET_MONTH(v.ptr());
        d = PyDateTime_GET_DAY(v.ptr());
    } else if (PyTuple_Check(v.ptr()) && PyTuple_GET_SIZE(v.ptr()) == 3) {
        // A tuple is checked against the field widths, not the calendar, so the (0, 0, 0) that
        // dateFromBytes gives for a zero-filled date can be written back.
        y = toInteger(PyTuple_GET_ITEM(v.ptr(), 0), 0, 65535, 0);
        m = toInteger(PyTuple_GET_ITEM(v.ptr(), 1), 0, 255, 0);
        d = toInteger(PyTuple_GET_ITEM(v.ptr(), 2), 0, 255, 0);
    } else {
        throw py::type_error("a date is a datetime.date or a (year, month, day) tuple");
    }
    out[0] = static_cast<unsigned char>(d);
    out[1] = static_cast<unsigned char>(m);
    put16(out + 2, static_cast<std::uint16_t>(y));
}

void Layout::init(std::int16_t file) {
    file_ = file;
    dict_ = zngetddz(file);
    std::int16_t keyType = 0;
    ddz_getIDinfo(dict_, &keyType, &keyOrder_, &clsLen_, &objLen_);
    numeric_ = zngetIDtype(file) == ZN_KEYTYPE_NUMERIC;
    // A numeric identifier takes 4 bytes in the record, whatever length the dictionary reports;
    // sameKey compares that many.
    if (numeric_) objLen_ = 4;
}

Layout::Type Layout::type(std::int16_t attId) {
    // An id and its negative share one slot: -1200 and 1200 both give 1200. The table is made on
    // first use, and a size of 0 marks an entry that has to be asked for again.
    std::size_t i = static_cast<std::size_t>(attId < 0 ? -attId : attId) & 0x7FFF;
    if (types_.empty()) types_.resize(0x8000, Type{0, 0});
    if (types_[i].size > 0) return types_[i];
    Type t{ddz_getdatatype(attId), 0};
    t.size = t.type == ZN_DT_STRING ? 1 : ddz_datatypesize(dict_, t.type);
    // An unknown size may become known (a stream registers its user
    // types); a known one never changes.
    types_[i] = t;
    return t;
}

// One Python int per id is made and then reused as the dict key in later records, which saves
// making it again during a long walk.
py::object Layout::idObject(std::int16_t attId) {
    std::size_t i = static_cast<std::size_t>(attId) & 0x7FFF;
    if (ids_.empty()) ids_.resize(0x8000);
    if (!ids_[i]) ids_[i] = py::int_(attId);
    return ids_[i];
}

Key Layout::key(py::handle cls, py::handle obj) const {
    Key k;
    identifierBytes(cls, clsLen_, k.cls, "class identifier");
    if (numeric_) {
        k.numeric = true;
        // Signed and unsigned 32-bit numbers are both taken: -1 and 4294967295 become the same
        // bits, and objectOf, which reads them as signed, gives -1 for either.
        long long x = toInteger(obj, INT32_MIN, UINT32_MAX, 0);
        k.number = static_cast<zn_long>(static_cast<std::uint32_t>(x));
    } else {
        identifierBytes(obj, objLen_, k.obj, "object identifier");
    }
    return k;
}

bool Layout::sameKey(const void* a, const void* b) const {
    // Identifiers follow the 2-byte length; the class counts only when
    // the key holds it.
    std::size_t from = keyOrder_ == ZN_KEYORDER_CLASS_OBJ && !numeric_ ? 2 : 2 + static_cast<std::size_t>(clsLen_);
    std::size_t to = 2 + static_cast<std::size_t>(clsLen_ + objLen_);
    return std::memcmp(static_cast<const char*>(a) + from, static_cast<const char*>(b) + from, to - from) == 0;
}

// Remembers just the last class, its bytes and its text together, and so cannot be const. A
// different class replaces the entry.
py::object Layout::classOf(const void* record) {
    const unsigned char* p = static_cast<const unsigned char*>(record) + 2;
    // Records of one class come in runs: keep its text.
    if (lastClass_ && lastClassBytes_.size() == static_cast<std::size_t>(clsLen_) &&
        std::memcmp(lastClassBytes_.data(), p, static_cast<std::size_t>(clsLen_)) == 0)
        return lastClass_;
    char cls[ZN_MAX_CLASSID_LEN] = {};
    zngetID(file_, const_cast<void*>(record), cls, nullptr);
    lastClassBytes_.assign(cls, static_cast<std::size_t>(clsLen_));
    lastClass_ = identifierText(reinterpret_cast<const unsigned char*>(cls), static_cast<std::size_t>(clsLen_));
    return lastClass_;
}

py::object Layout::objectOf(const void* record) const {
    // The object identifier follows the length and the class identifier.
    const unsigned char* obj = static_cast<const unsigned char*>(record) + 2 + clsLen_;
    if (numeric_) return py::int_(static_cast<std::int32_t>(get32(obj)));
    return identifierText(obj, static_cast<std::size_t>(objLen_));
}

// count is in bytes for text and in items for the other types, as in insert. p must hold the whole
// value.
py::object Layout::decode(void* record, std::int16_t attId, const unsigned char* p, std::int16_t count) {
    Type t = type(attId);
    if (t.type == ZN_DT_STRING) {
        std::size_t n = static_cast<std::size_t>(count);
        if (isAscii(p, n))
            return py::reinterpret_steal<py::object>(
                PyUnicode_DecodeASCII(reinterpret_cast<const char*>(p), static_cast<Py_ssize_t>(n), nullptr));
        // Beyond ASCII the attribute's character set decides: the engine's
        // own conversion.
        std::vector<wchar_t> wide(n + 2);
        wchar_t* w = zncopywsz(file_, record, attId, wide.data(), static_cast<zn_long>(wide.size() * sizeof(wchar_t)),
                               ZN_CHARSET_OWN);
        if (!w) raiseEngine(ZN_E_NOT_STRINGV, "attribute " + std::to_string(attId));
        return py::reinterpret_steal<py::object>(PyUnicode_FromWideChar(w, -1));
    }
    auto one = [&](const unsigned char* q) -> py::object {
        switch (t.type) {
        case ZN_DT_BYTE: return py::int_(q[0]);
        case ZN_DT_SHORT: return py::int_(static_cast<std::int16_t>(get16(q)));
        case ZN_DT_LONG: return py::int_(static_cast<std::int32_t>(get32(q)));
        case ZN_DT_DATE: return dateFromBytes(q);
        case ZN_DT_FLOAT: return py::float_(getFloat(q));
        case ZN_DT_DOUBLE: return py::float_(getDouble(q));
        case ZN_DT_POINT: return py::make_tuple(getFloat(q), getFloat(q + 4), getFloat(q + 8));
        // Types without a case come back as raw bytes of one item's size, the form that insert
        // takes for them.
        default: return py::bytes(reinterpret_cast<const char*>(q), static_cast<std::size_t>(t.size));
        }
    };
    // A list stored with one item comes back as the bare value: [5] is read as 5.
    if (count == 1) return one(p);
    py::list items(count);
    for (std::int16_t i = 0; i < count; ++i) items[static_cast<std::size_t>(i)] = one(p + i * t.size);
    return items;
}

Record Layout::toPython(void* record) {
    Record r;
    r.cls = classOf(record);
    r.obj = objectOf(record);
    // An attachment is not read here; a caller that wants one has to set it on the result.
    r.attachment = py::none();
    std::int16_t attId = 0, count = 0;
    for (void* v = zncopyfirstatt(file_, record, &attId, &count, tValue, kValueSize); v;
         v = zncopynextatt(file_, record, &attId, &count, tValue, kValueSize)) {
        // The item walk shares the file's attribute cursor with the wide
        // text copy, which locates by id and leaves the cursor alone.
        py::object value = decode(record, attId, tValue, count);
        PyDict_SetItem(r.attrs.ptr(), idObject(attId).ptr(), value.ptr());
    }
    return r;
}

// Adds one attribute to *record. The engine gets the address of the pointer and may change it, so
// callers must go on with *record, not with an older copy.
void Layout::insert(void** record, std::int16_t attId, py::handle v) {
    if (attId <= 0) throw py::value_error("attribute ids are 1 to 32767, not " + std::to_string(attId));
    Type t = type(attId);
    std::int16_t rc;
    if (t.type == ZN_DT_STRING) {
        if (PyBytes_Check(v.ptr())) {
            // bytes go in as they are, without a character set conversion. The length limit also
            // keeps the cast to int16_t in range.
            Py_ssize_t n = PyBytes_GET_SIZE(v.ptr());
            if (n == 0) throw py::value_error("attribute " + std::to_string(attId) + ": an empty text cannot be stored");
            if (n > ZN_MAX_RECORD_LEN) raiseEngine(ZN_E_RECSIZE, "attribute " + std::to_string(attId));
            rc = zninsertatt(file_, record, attId, PyBytes_AS_STRING(v.ptr()), static_cast<std::int16_t>(n));
        } else if (PyUnicode_Check(v.ptr())) {
            Py_ssize_t n = 0;
            const char* utf8 = PyUnicode_AsUTF8AndSize(v.ptr(), &n);
            if (!utf8) throw py::error_already_set();
            if (n == 0) throw py::value_error("attribute " + std::to_string(attId) + ": an empty text cannot be stored");
            if (n > ZN_MAX_RECORD_LEN) raiseEngine(ZN_E_RECSIZE, "attribute " + std::to_string(attId));
            if (PyUnicode_IS_ASCII(v.ptr())) {
                rc = zninsertatt(file_, record, attId, utf8, static_cast<std::int16_t>(n));
            } else {
                Py_ssize_t wn = 0;
                wchar_t* w = PyUnicode_AsWideCharString(v.ptr(), &wn);
                if (!w) throw py::error_already_set();
                // Copied so that the Python buffer is freed before the checks below can throw.
                std::wstring wide(w, static_cast<std::size_t>(wn));
                PyMem_Free(w);
                // zninsertwsz gets no length and would end the text at the first NUL.
                if (wide.find(L'\0') != std::wstring::npos)
                    throw py::value_error("attribute " + std::to_string(attId) + ": a text holds no NUL character");
                rc = zninsertwsz(file_, record, attId, wide.c_str(), ZN_CHARSET_OWN);
                if (rc == 0) {
                    // The conversion replaces what the character set lacks;
                    // a text that does not come back is refused.
                    std::vector<wchar_t> back(static_cast<std::size_t>(n) * 4 + 2);
                    wchar_t* b = zncopywsz(file_, *record, attId, back.data(),
                                           static_cast<zn_long>(back.size() * sizeof(wchar_t)), ZN_CHARSET_OWN);
                    // The text is already in the record at this point; the throw relies on
                    // fromPython to release that record.
                    if (!b || wide != b)
                        throw py::value_error("attribute " + std::to_string(attId) + ": " +
                                              py::repr(v).cast<std::string>() + " has characters its character set " +
                                              std::to_string(ddz_getcharset(dict_, attId)) + " cannot hold");
                }
            }
        } else {
            throw py::type_error("attribute " + std::to_string(attId) + " takes str values, not " +
                                 std::string(Py_TYPE(v.ptr())->tp_name));
        }
        if (rc != 0) raiseEngine(rc, "attribute " + std::to_string(attId));
        return;
    }
    if (t.size <= 0)
        throw py::value_error("attribute " + std::to_string(attId) + " has data type " + std::to_string(t.type) +
                              ", whose item size the dictionary does not know");
    // One item or a list of them. A tuple is one point or one date; for the
    // other types a tuple is a list too.
    bool single;
    // (1, 2, 3) is one item for ZN_DT_POINT but three for ZN_DT_SHORT. Several points need a list,
    // as in [(1, 2, 3), (4, 5, 6)].
    if (t.type == ZN_DT_POINT || t.type == ZN_DT_DATE)
        single = !PyList_Check(v.ptr());
    else
        single = !PyList_Check(v.ptr()) && !PyTuple_Check(v.ptr());
    py::list items;
    if (single) {
        items.append(v);
    } else {
        items = py::list(py::reinterpret_borrow<py::object>(v));
        if (items.empty())
            throw py::value_error("attribute " + std::to_string(attId) + ": an empty list cannot be stored");
    }
    std::size_t n = items.size();
    // Tested before anything is written, as tValue holds little more than one record: with a limit
    // of 32000 bytes, 4000 doubles of 8 bytes pass and 4001 do not.
    if (n * static_cast<std::size_t>(t.size) > ZN_MAX_RECORD_LEN || n > 32767)
        raiseEngine(ZN_E_RECSIZE, "attribute " + std::to_string(attId));
    unsigned char* out = tValue;
    // Items are packed end to end and the engine is called after the loop, so a bad item raises
    // with the record unchanged.
    for (std::size_t i = 0; i < n; ++i) {
        py::handle x = items[i];
        unsigned char* q = out + i * static_cast<std::size_t>(t.size);
        switch (t.type) {
        case ZN_DT_BYTE: q[0] = static_cast<unsigned char>(toInteger(x, 0, 255, attId)); break;
        case ZN_DT_SHORT: put16(q, static_cast<std::uint16_t>(toInteger(x, INT16_MIN, INT16_MAX, attId))); break;
        case ZN_DT_LONG: put32(q, static_cast<std::uint32_t>(toInteger(x, INT32_MIN, INT32_MAX, attId))); break;
        case ZN_DT_DATE: dateToBytes(x, q); break;
        // Narrowing to 32 bits loses digits: 0.1 is read back as 0.10000000149011612.
        case ZN_DT_FLOAT: putFloat(q, static_cast<float>(toReal(x, attId))); break;
        case ZN_DT_DOUBLE: putDouble(q, toReal(x, attId)); break;
        case ZN_DT_POINT: {
            // The conversion takes other sequences too, so [[1, 2, 3]] stores one point.
            py::tuple c = py::tuple(py::reinterpret_borrow<py::object>(x));
            if (c.size() != 3)
                throw py::value_error("attribute " + std::to_string(attId) + ": a point is three numbers");
            for (int k = 0; k < 3; ++k) putFloat(q + 4 * k, static_cast<float>(toReal(c[static_cast<std::size_t>(k)], attId)));
            break;
        }
        default: {
            if (!PyBytes_Check(x.ptr()) && !PyByteArray_Check(x.ptr()))
                throw py::type_error("attribute " + std::to_string(attId) + " takes bytes values, not " +
                                     std::string(Py_TYPE(x.ptr())->tp_name));
            bool isBytes = PyBytes_Check(x.ptr());
            const char* b = isBytes ? PyBytes_AS_STRING(x.ptr()) : PyByteArray_AS_STRING(x.ptr());
            Py_ssize_t bn = isBytes ? PyBytes_GET_SIZE(x.ptr()) : PyByteArray_GET_SIZE(x.ptr());
            // Sizes must match exactly, since the items lie at multiples of t.size and decode cuts
            // them there again.
            if (bn != t.size)
                throw py::value_error("attribute " + std::to_string(attId) + " takes items of " +
                                      std::to_string(t.size) + " bytes, not " + std::to_string(bn));
            std::memcpy(q, b, static_cast<std::size_t>(bn));
        }
        }
    }
    rc = zninsertatt(file_, record, attId, out, static_cast<std::int16_t>(n));
    if (rc != 0) raiseEngine(rc, "attribute " + std::to_string(attId));
}

// The caller owns the record returned and must release it. The attachment is not put into it.
void* Layout::fromPython(const Record& rec) {
    Key k = key(rec.cls, rec.obj);
    void* record = zncreaterec(file_, k.cls, k.objPtr());
    if (!record) raiseEngine(ZN_E_NO_MEMORY);
    try {
        for (auto item : rec.attrs) {
            // The range is checked before narrowing, so an id of 65537 raises instead of wrapping
            // to 1.
            std::int16_t attId = static_cast<std::int16_t>(toInteger(item.first, 1, 32767, 0));
            insert(&record, attId, item.second);
            if (!record) raiseEngine(ZN_E_NO_MEMORY);
        }
    } catch (...) {
        // insert may have changed the pointer, so the current one is released before the exception
        // goes on.
        znreleaserec(record);
        throw;
    }
    return record;
}

}  // namespace vvpy
