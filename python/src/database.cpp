/*
 * Runs the engine's record calls on one open data file for Python. Keys, records and conditions
 * are converted while the interpreter lock is held, the engine's record work runs with it
 * released, and codes and results become exceptions or Python objects afterwards. Use admits one
 * thread at a time and may nest within that thread. A file held for reading or updating stays held
 * from the constructor to close or the destructor; a per-call file is held by a Session inside
 * get, save, count, deleteAttachment and batch. Filters are set on the engine's file, so the
 * methods that set them also reset them.
 */
#include "database.h"

#include <pythread.h>

#include <cstring>
#include <utility>
#include <vector>

#include "errors.h"

namespace vvpy {

namespace {

// Holds a per-call file open for the span of one method, so that a method
// of several engine calls opens the file once and sees it whole.
class Session {
public:
    // Begins only a per-call file. For the other holds rc_ stays 0 and end does nothing, so
    // callers run the same code whatever the hold. Declare a Session after the lock release, so
    // that its destructor also runs before the interpreter lock is taken back.
    Session(std::int16_t file, Hold hold, bool update) : file_(file) {
        if (hold != Hold::PerCall) return;
        rc_ = update ? znbeginquickupdate(file) : znbeginquickread(file);
        begun_ = rc_ == 0;
    }
    // Covers the paths that never call end. The result is dropped here, so a method that has to
    // report a failed ending must call end itself.
    ~Session() {
        if (begun_) znendquick(file_);
    }
    // A copy would end the same file a second time.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    std::int16_t opened() const { return rc_; }
    // Clears begun_ first, so the destructor does not end the file again. After a failed opening
    // it returns 0, which leaves the code from opened() as the one to report.
    std::int16_t end() {
        if (!begun_) return 0;
        begun_ = false;
        return znendquick(file_);
    }

private:
    std::int16_t file_;
    std::int16_t rc_ = 0;
    bool begun_ = false;
};

// One fetched record with its attachment, if any. Both blocks belong to the engine's allocator and
// are owned by the vector that holds this entry until releaseAll; length counts the attachment's
// bytes.
struct Fetched {
    void* record;
    void* attachment;
    zn_long length;
};

// Clears the vector after releasing, so no entry is left pointing at freed blocks.
void releaseAll(std::vector<Fetched>& got) {
    for (Fetched& f : got) {
        znreleaserec(f.record);
        znreleaseahm(f.attachment);
    }
    got.clear();
}

}  // namespace

// Must run with the interpreter lock held, because that lock is what protects depth_ and owner_. A
// thread that enters while another has released the lock for engine work finds depth_ above 0 and
// is refused instead of waiting. The same thread may enter again.
Use::Use(Database& db) : db_(db) {
    if (db.file_ < 0) raiseUsage("the database is closed");
    unsigned long me = PyThread_get_thread_ident();
    if (db.depth_ > 0 && db.owner_ != me)
        raiseUsage("the database is in use by another thread: a data file takes one thread at a time");
    db.owner_ = me;
    ++db.depth_;
}

Use::~Use() { --db_.depth_; }

// Takes over the file handle and, when ownDict is not negative, the dictionary handle. A per-call
// or memory file is not begun here.
Database::Database(std::int16_t file, std::int16_t ownDict, Hold hold, std::string label)
    : file_(file), ownDict_(ownDict), hold_(hold), label_(std::move(label)) {
    layout_.init(file);
    std::int16_t rc = 0;
    {
        py::gil_scoped_release nogil;
        if (hold_ == Hold::Read) rc = znbeginquickread(file_);
        if (hold_ == Hold::Update) rc = znbeginquickupdate(file_);
    }
    // The destructor does not run for an object whose constructor throws, so both handles are
    // released here before the exception.
    if (rc != 0) {
        znreleasefile(file_);
        if (ownDict_ >= 0) ddz_releasedatabase(ownDict_);
        file_ = -1;
        raiseEngine(rc, label_);
    }
}

// Nothing can be raised from here, so the ending code is ignored. The data file goes before the
// dictionary it was opened with.
Database::~Database() {
    if (file_ < 0) return;
    // Dropped without close(): write back what is pending, quietly.
    if (hold_ == Hold::Read || hold_ == Hold::Update) znendquick(file_);
    znreleasefile(file_);
    if (ownDict_ >= 0) ddz_releasedatabase(ownDict_);
}

// Closing twice is harmless: the second call sees a negative file_ and returns. Use refuses to
// close while another thread is inside a call.
void Database::close() {
    if (file_ < 0) return;
    Use use(*this);
    std::int16_t rc = 0;
    {
        py::gil_scoped_release nogil;
        if (hold_ == Hold::Read || hold_ == Hold::Update) rc = znendquick(file_);
        znreleasefile(file_);
        if (ownDict_ >= 0) ddz_releasedatabase(ownDict_);
    }
    // Set before the error is raised: the handles are gone even when the ending failed, and the
    // destructor must not release them again.
    file_ = -1;
    if (rc < 0) raiseEngine(rc, label_);
}

// Only negative codes raise. Positive codes are outcomes that the caller reads itself, as remove
// does. An empty detail names the database by its label.
void Database::check(std::int16_t rc, const std::string& detail) {
    if (rc < 0) raiseEngine(rc, detail.empty() ? label_ : detail);
}

// Does nothing unless the file is held for updating, though a closed database still raises through
// Use.
void Database::flush() {
    Use use(*this);
    if (hold_ != Hold::Update) return;
    std::int16_t rc;
    {
        py::gil_scoped_release nogil;
        rc = znflush(file_);
    }
    check(rc);
}

// The number stays owned by this object and means nothing after close; a caller must not release
// it.
std::int16_t Database::fileHandle() {
    Use use(*this);
    return file_;
}

// Asks the file for its dictionary, so it also works when ownDict_ is negative and this object
// owns none.
std::int16_t Database::dictHandle() {
    Use use(*this);
    return zngetddz(file_);
}

std::string Database::hold() const {
    switch (hold_) {
    case Hold::PerCall: return "percall";
    case Hold::Read: return "read";
    case Hold::Update: return "update";
    case Hold::Memory: return "memory";
    }
    return "";
}

py::object Database::keyLayout() {
    Use use(*this);
    std::int16_t keyType = 0, keyOrder = 0, cls = 0, obj = 0;
    ddz_getIDinfo(zngetddz(file_), &keyType, &keyOrder, &cls, &obj);
    return py::make_tuple(keyType, keyOrder, cls, obj);
}

py::object Database::get(py::handle cls, py::handle obj, bool withAttachment) {
    Use use(*this);
    // The key holds the identifier bytes that objPtr points to, so it must outlive the engine
    // calls. It is built before the lock is released because it reads Python objects.
    Key k = layout_.key(cls, obj);
    void* rec = nullptr;
    void* ahm = nullptr;
    zn_long len = 0;
    std::int16_t rc = 0;
    {
        py::gil_scoped_release nogil;
        Session s(file_, hold_, false);
        rc = s.opened();
        if (rc == 0) {
            rec = znfindrec(file_, k.cls, k.objPtr(), ZN_FIND_EXACT);
            // The code is read right after the find, since fetching the attachment replaces it. A
            // NULL record with code 0 means that nothing was found and gives None below.
            rc = zngetlasterror(file_);
            if (rec && withAttachment) {
                ahm = zngetahm(file_, rec, &len);
                rc = zngetlasterror(file_);
            }
        }
    }
    if (rc < 0) {
        znreleaserec(rec);
        znreleaseahm(ahm);
        raiseEngine(rc, label_);
    }
    if (!rec) return py::none();
    Record r = layout_.toPython(rec);
    znreleaserec(rec);
    if (ahm) {
        // py::bytes copies the block, so the engine's copy can be released straight after.
        r.attachment = py::bytes(static_cast<const char*>(ahm), static_cast<std::size_t>(len));
        znreleaseahm(ahm);
    }
    return castRecord(std::move(r));
}

// Maps the mode to a batch of one: inclusive modes pass the key as start, exclusive ones as after,
// and '<' or '<=' walk backwards. With 10, 20 and 30 stored in one class and key 20, '>=' and '<='
// give 20, '>' gives 30 and '<' gives 10.
py::object Database::find(py::handle cls, py::handle obj, const std::string& mode, py::object where) {
    bool reverse = mode == "<" || mode == "<=";
    bool inclusive = mode == ">=" || mode == "<=";
    if (mode == "=" || mode == "==") return get(cls, obj, true);
    if (!reverse && !inclusive && mode != ">")
        throw py::value_error("find modes are '=', '>=', '>', '<=' and '<', not '" + mode + "'");
    py::list got;
    if (inclusive) {
        got = batch(py::make_tuple(cls, obj), py::none(), reverse, py::none(), where, 1, true);
    } else {
        got = batch(py::none(), py::make_tuple(cls, obj), reverse, py::none(), where, 1, true);
    }
    if (got.empty()) return py::none();
    return got[0];
}

// The attachment has three cases: None makes no attachment call, bytes are stored with the record,
// and empty bytes remove the stored attachment after the record is saved.
void Database::save(const Record& rec) {
    Use use(*this);
    void* record = layout_.fromPython(rec);
    std::string ahm;
    bool withAhm = !rec.attachment.is_none();
    if (withAhm) {
        if (!PyBytes_Check(rec.attachment.ptr()) && !PyByteArray_Check(rec.attachment.ptr()))
            throw py::type_error("an attachment is bytes or None");
        // Copies the bytes, because another thread could change a bytearray while the interpreter
        // lock is released.
        ahm = py::reinterpret_borrow<py::object>(rec.attachment).cast<std::string>();
    }
    std::int16_t rc = 0;
    {
        py::gil_scoped_release nogil;
        // One update session spans the save and the attachment removal, so a per-call file is not
        // closed between them.
        Session s(file_, hold_, true);
        rc = s.opened();
        if (rc == 0) {
            if (withAhm && !ahm.empty())
                rc = znsaverecwithahm(file_, record, ahm.data(), static_cast<zn_long>(ahm.size()));
            else
                rc = znsaverec(file_, record);
            // An empty attachment takes the stored one away.
            if (rc == 0 && withAhm && ahm.empty()) rc = zndeleteahm(file_, record);
        }
        // Ending an update can fail too, so its code is reported, but only when nothing failed
        // earlier: the first error is the one raised.
        std::int16_t end = s.end();
        if (rc == 0) rc = end;
    }
    znreleaserec(record);
    check(rc);
}

// A single engine call, so no Session is needed. A positive code is no error and gives False.
bool Database::remove(py::handle cls, py::handle obj) {
    Use use(*this);
    Key k = layout_.key(cls, obj);
    std::int16_t rc;
    {
        py::gil_scoped_release nogil;
        rc = zndeleterec(file_, k.cls, k.objPtr());
    }
    check(rc);
    return rc == 0;
}

bool Database::exists(py::handle cls, py::handle obj) {
    Use use(*this);
    Key k = layout_.key(cls, obj);
    std::int16_t found, rc;
    {
        py::gil_scoped_release nogil;
        found = znexistrec(file_, k.cls, k.objPtr());
        // The answer alone cannot tell an absent record from a failed lookup, so the error code is
        // read as well.
        rc = zngetlasterror(file_);
    }
    check(rc);
    return found == 1;
}

long Database::count() {
    Use use(*this);
    zn_long n;
    std::int16_t rc = 0;
    {
        // The count is the header's: a per-call file is read for it.
        py::gil_scoped_release nogil;
        Session s(file_, hold_, false);
        rc = s.opened();
        // Runs even when opening failed; a negative code then raises below before n is used.
        n = zngetnrecs(file_);
    }
    check(rc);
    return static_cast<long>(n);
}

py::object Database::attachment(py::handle cls, py::handle obj) {
    py::object rec = get(cls, obj, true);
    if (rec.is_none()) return py::none();
    return recordOf(rec).attachment;
}

// Returns whether an attachment longer than 0 bytes was there.
bool Database::deleteAttachment(py::handle cls, py::handle obj) {
    Use use(*this);
    Key k = layout_.key(cls, obj);
    // A record made from the key alone serves to address the stored one; nothing here saves it.
    void* record = zncreaterec(file_, k.cls, k.objPtr());
    if (!record) raiseEngine(ZN_E_NO_MEMORY);
    std::int16_t rc = 0;
    zn_long had = 0;
    {
        py::gil_scoped_release nogil;
        Session s(file_, hold_, true);
        rc = s.opened();
        if (rc == 0) {
            had = zngetahmlen(file_, record);
            // A length of 0 may mean no attachment or a failure, and the last error tells them
            // apart.
            rc = had > 0 ? zndeleteahm(file_, record) : zngetlasterror(file_);
        }
        std::int16_t end = s.end();
        if (rc == 0) rc = end;
    }
    znreleaserec(record);
    check(rc);
    return had > 0;
}

// Turns Python conditions into the raw bytes that znsetfilter compares. It needs the interpreter
// lock and sets no filter on the file, so a bad condition raises before anything has to be undone.
std::vector<Database::Condition> Database::conditions(py::object where) {
    std::vector<Condition> out;
    if (where.is_none()) return out;
    for (py::handle item : where) {
        py::tuple t = py::reinterpret_borrow<py::tuple>(py::tuple(py::reinterpret_borrow<py::object>(item)));
        if (t.size() != 2 && t.size() != 3)
            throw py::value_error("a condition is (attribute id, operator) or (attribute id, operator, value)");
        Condition c;
        c.attId = t[0].cast<std::int16_t>();
        c.op = t[1].is_none() ? std::string() : t[1].cast<std::string>();
        if (c.op == "contains") c.op.clear();
        // A value of None counts as no value, so a pair and a triple ending in None give the same
        // condition.
        c.hasValue = t.size() == 3 && !t[2].is_none();
        if (c.attId < 0) throw py::value_error("a condition names an attribute id, or 0 for the object identifier");
        if (c.hasValue) {
            py::handle v = t[2];
            std::string op = c.op;
            bool coordinate = !op.empty() && (op[0] == 'X' || op[0] == 'Y' || op[0] == 'Z' || op[0] == 'x' ||
                                              op[0] == 'y' || op[0] == 'z');
            // Attribute 0 has no type of its own in the layout: it is a 4-byte number on files
            // with numeric identifiers and text on the others.
            Layout::Type ty{0, 0};
            if (c.attId == 0) {
                ty.type = layout_.numeric() ? ZN_DT_LONG : ZN_DT_STRING;
                ty.size = layout_.numeric() ? 4 : 1;
            } else {
                ty = layout_.type(c.attId);
            }
            unsigned char buf[16] = {};
            // Copies the value as it lies in memory, so its length is the width of the type: a
            // short gives 2 bytes, a double 8.
            auto put = [&](const void* p, std::size_t n) { c.value.assign(static_cast<const char*>(p), n); };
            // A point is compared one coordinate at a time, so the value is a single 4-byte float.
            // Without a leading X, Y or Z in the operator, a point condition is refused further
            // down.
            if (coordinate && ty.type == ZN_DT_POINT) {
                float f = static_cast<float>(v.cast<double>());
                put(&f, 4);
            } else if (c.attId == 0 && layout_.numeric()) {
                // Goes through the layout's key conversion so that the number is read as in any
                // other key; the class part of this key is not used.
                Key k = layout_.key(py::str(""), v);
                put(&k.number, 4);
            } else if (ty.type == ZN_DT_STRING) {
                if (PyBytes_Check(v.ptr())) {
                    c.value = py::reinterpret_borrow<py::bytes>(v);
                } else if (c.attId == 0) {
                    Key k = layout_.key(py::str(""), v);
                    c.value = k.obj;
                } else {
                    // The value in the attribute's own character set, as the
                    // engine converts it.
                    std::wstring w = v.cast<std::wstring>();
                    // The text is inserted into a scratch record and copied back out, which gives
                    // its stored bytes. The insert takes the record's address and may change the
                    // pointer, so it is tested again before the copy.
                    void* scratch = zncreaterec(file_, nullptr, nullptr);
                    if (!scratch) raiseEngine(ZN_E_NO_MEMORY);
                    std::int16_t rc = zninsertwsz(file_, &scratch, c.attId, w.c_str(), ZN_CHARSET_OWN);
                    std::int16_t n = 0;
                    char text[64] = {};
                    if (rc == 0 && scratch) zncopyatt(file_, scratch, c.attId, &n, text, sizeof text);
                    znreleaserec(scratch);
                    if (rc < 0) raiseEngine(rc, "condition on attribute " + std::to_string(c.attId));
                    c.value.assign(text, static_cast<std::size_t>(n < 64 ? n : 63));
                    // A count of 64 or more does not fit text. The value is cut to one byte over
                    // the limit, so the size check below still refuses it; a count of 20 keeps 20
                    // bytes and is refused there too.
                    if (n >= 64) c.value.resize(ZN_FILTER_MAX_VALUE + 1);
                }
            } else {
                switch (ty.type) {
                // The integer casts fail for a number outside the type, such as 256 for a byte, so
                // no value is silently cut.
                case ZN_DT_BYTE: buf[0] = v.cast<unsigned char>(); put(buf, 1); break;
                case ZN_DT_SHORT: { std::int16_t x = v.cast<std::int16_t>(); put(&x, 2); break; }
                case ZN_DT_LONG: { std::int32_t x = v.cast<std::int32_t>(); put(&x, 4); break; }
                case ZN_DT_DATE: dateToBytes(v, buf); put(buf, 4); break;
                case ZN_DT_FLOAT: { float f = static_cast<float>(v.cast<double>()); put(&f, 4); break; }
                case ZN_DT_DOUBLE: { double d = v.cast<double>(); put(&d, 8); break; }
                case ZN_DT_POINT:
                    throw py::value_error("a condition on a point compares one coordinate: operator 'X>', 'Y=', ...");
                default:
                    if (!PyBytes_Check(v.ptr())) throw py::type_error("a condition on binary attribute takes bytes");
                    c.value = py::reinterpret_borrow<py::bytes>(v);
                    // Goes by the attribute's item size, not by the length of the bytes passed.
                    // Python's warning settings can turn this into an exception, which then leaves
                    // from here.
                    if (ty.size > 250) {
                        std::string text = "Too long attribute for filter!\r\nAttID=" + std::to_string(c.attId);
                        py::module_::import("warnings")
                            .attr("warn")(text, py::module_::import("vadevudez").attr("EngineWarning"), 3);
                    }
                }
            }
            // The engine keeps 15 bytes of a value: a longer one would test
            // something else.
            if (c.value.size() > ZN_FILTER_MAX_VALUE)
                throw py::value_error("a condition's value takes at most 15 bytes (attribute " +
                                      std::to_string(c.attId) + ")");
        }
        out.push_back(std::move(c));
    }
    // Exactly ZN_FILTER_MAX_ITEMS conditions are still accepted.
    if (out.size() > ZN_FILTER_MAX_ITEMS) raiseEngine(ZN_E_TOO_MANY_FILTERS);
    return out;
}

// Runs without the interpreter lock, so it must not touch Python objects. When one condition is
// refused, those already set are reset too, and the file is left with no filter.
std::int16_t Database::applyConditions(const std::vector<Condition>& conds) {
    for (const Condition& c : conds) {
        std::int16_t rc = znsetfilter(file_, c.attId, c.op.c_str(), c.hasValue ? c.value.data() : nullptr,
                                      c.hasValue ? static_cast<zn_long>(c.value.size()) : 0);
        if (rc < 0) {
            znresetfilter(file_);
            return rc;
        }
    }
    return 0;
}

// Collects up to n records in one session, then builds the Python list once the file is let go.
// With n at 0 or below the list is empty.
py::list Database::batch(py::object start, py::object after, bool reverse, py::object members, py::object where,
                         int n, bool attachments) {
    Use use(*this);
    std::vector<Condition> conds = conditions(where);
    bool fromStart = !start.is_none(), fromAfter = !after.is_none();
    Key k;
    if (fromAfter) {
        py::tuple t = py::tuple(after);
        if (t.size() != 2) throw py::value_error("after is a (class, object) pair");
        k = layout_.key(t[0], t[1]);
    } else if (fromStart) {
        py::tuple t = py::tuple(start);
        if (t.size() != 2) throw py::value_error("start is a (class, object) pair");
        k = layout_.key(t[0], t[1]);
    }
    bool byClass = !members.is_none();
    char cls[ZN_MAX_CLASSID_LEN + 1] = {};
    if (byClass) {
        // Only the class part is used; the object part is a filler of the identifier type that the
        // file expects.
        Key mk = layout_.key(members, layout_.numeric() ? py::object(py::int_(0)) : py::object(py::str("")));
        // Member functions take the class exactly as stored: blank-padded.
        std::memset(cls, ' ', static_cast<std::size_t>(layout_.classIdLength()));
        // Copies without the terminator, so the padding stays: with a class length of 4, "AB"
        // becomes "AB" and two blanks. The zeroed last byte ends the text.
        std::memcpy(cls, mk.cls, std::strlen(mk.cls));
        if (fromStart && std::strcmp(k.cls, mk.cls) != 0)
            throw py::value_error("start must be a member of the class walked");
    }
    std::vector<Fetched> got;
    // The loop below never holds more than n entries, so this reservation keeps push_back from
    // allocating, and possibly throwing, in the middle of the walk.
    got.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
    std::int16_t rc = 0;
    {
        py::gil_scoped_release nogil;
        Session s(file_, hold_, false);
        rc = s.opened();
        if (rc == 0 && !conds.empty()) rc = applyConditions(conds);
        void* rec = nullptr;
        if (rc == 0 && n > 0) {
            auto stepFrom = [&](void* from) -> void* {
                if (byClass) return reverse ? znprevmember(file_, from) : znnextmember(file_, from);
                return reverse ? znprevrec(file_, from) : znnextrec(file_, from);
            };
            if (fromAfter || fromStart) {
                // Carries only the key and need not be stored: stepping from it reaches the
                // neighbour of that position.
                void* probe = zncreaterec(file_, k.cls, k.objPtr());
                if (!probe) rc = ZN_E_NO_MEMORY;
                if (probe && fromStart) {
                    // The start itself counts when it is stored (and passes).
                    // Forwards over all records the first key at or after it
                    // is the answer; otherwise only the start's own key is.
                    rec = znfindrec(file_, k.cls, k.objPtr(), ZN_FIND_EQUAL_OR_NEXT);
                    bool onlyTheStart = byClass || reverse;
                    if (rec && onlyTheStart) {
                        // With 10, 20 and 30 stored in one class and start 15, a backward walk
                        // finds 20 here, drops it as a different key and steps back from 15 to 10.
                        // With start 20 the found record is kept.
                        bool same = layout_.sameKey(rec, probe) &&
                                    (!byClass || znismember(file_, rec, cls) == 1);
                        if (!same) {
                            znreleaserec(rec);
                            rec = nullptr;
                        }
                    }
                    // Steps on only when the find ended without an error; a further engine call
                    // could hide the failure.
                    if (!rec && zngetlasterror(file_) == 0) rec = stepFrom(probe);
                } else if (probe) {
                    rec = stepFrom(probe);
                }
                znreleaserec(probe);
            } else if (byClass) {
                rec = reverse ? znlastmember(file_, cls) : znfirstmember(file_, cls);
            } else {
                rec = reverse ? znlastrec(file_) : znfirstrec(file_);
            }
            while (rec) {
                Fetched f{rec, nullptr, 0};
                if (attachments) {
                    f.attachment = zngetahm(file_, rec, &f.length);
                    if (zngetlasterror(file_) != 0) {
                        // The record is added even though its attachment failed, so that
                        // releaseAll frees it; the error code is picked up after the loop.
                        got.push_back(f);
                        break;
                    }
                }
                got.push_back(f);
                // Leaves before stepping, so no record beyond the nth is fetched and then left
                // without an owner.
                if (static_cast<int>(got.size()) >= n) break;
                // The cursor is this call's alone while the file is held.
                if (byClass)
                    rec = reverse ? znprevmember(file_, nullptr) : znnextmember(file_, nullptr);
                else
                    rec = reverse ? znprevrec(file_, nullptr) : znnextrec(file_, nullptr);
            }
            // The walk ends with NULL both at the last record and on a failure; only this code
            // tells which.
            if (rc == 0) rc = zngetlasterror(file_);
        }
        // Filters left on the file would narrow later calls, so they are reset after a failure as
        // well, and before the session ends.
        if (!conds.empty()) znresetfilter(file_);
        std::int16_t end = s.end();
        if (rc == 0) rc = end;
    }
    if (rc < 0) {
        releaseAll(got);
        raiseEngine(rc, label_);
    }
    // The list is created at its final size and filled by index, one slot for each record in got.
    py::list out(got.size());
    std::size_t i = 0;
    try {
        for (Fetched& f : got) {
            Record r = layout_.toPython(f.record);
            if (f.attachment) r.attachment = py::bytes(static_cast<const char*>(f.attachment), static_cast<std::size_t>(f.length));
            out[i++] = castRecord(std::move(r));
        }
    } catch (...) {
        // Converting a record can raise, and the engine blocks have no destructor of their own to
        // free them.
        releaseAll(got);
        throw;
    }
    releaseAll(got);
    return out;
}

void Database::exportTo(const std::wstring& path, py::object where) {
    Use use(*this);
    std::vector<Condition> conds = conditions(where);
    std::int16_t rc;
    {
        py::gil_scoped_release nogil;
        rc = applyConditions(conds);
        // Written only when every condition was accepted, so a refused filter cannot lead to a
        // wider export.
        if (rc == 0) rc = znwritestreamw(file_, path.c_str());
        if (!conds.empty()) znresetfilter(file_);
    }
    // The error names the stream's path instead of the database label.
    check(rc, py::str(py::cast(path)).cast<std::string>());
}

py::bytes Database::exportBytes(py::object where) {
    Use use(*this);
    std::vector<Condition> conds = conditions(where);
    std::int16_t rc;
    void* block = nullptr;
    zn_long len = 0;
    {
        py::gil_scoped_release nogil;
        rc = applyConditions(conds);
        if (rc == 0) {
            block = zncreatestreambuf(file_, &len);
            // No block without a negative code is reported as ZN_E_IO, so a NULL block never
            // reaches the bytes below.
            if (!block) rc = zngetlasterror(file_) < 0 ? zngetlasterror(file_) : static_cast<std::int16_t>(ZN_E_IO);
        }
        if (!conds.empty()) znresetfilter(file_);
    }
    check(rc);
    // Copies the block, which is then given back to the engine.
    py::bytes out(static_cast<const char*>(block), static_cast<std::size_t>(len));
    znreleasestreambuf(block);
    return out;
}

// Reads the stream into the file that is already open, in one engine call; an error names the
// stream's path.
void Database::merge(const std::wstring& path) {
    Use use(*this);
    std::int16_t rc;
    {
        py::gil_scoped_release nogil;
        rc = znreadstreamtow(file_, path.c_str());
    }
    check(rc, py::str(py::cast(path)).cast<std::string>());
}

}  // namespace vvpy
