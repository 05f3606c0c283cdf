// vadevudez.Record as a plain CPython type: a walk makes one per record,
// and this is the cheapest object that carries the four fields.
#include "values.h"

#include <structmember.h>

namespace vvpy {

namespace {

// The fields are owned references and may be null: tp_alloc zero-fills the object, so one made by
// Record.__new__ without __init__ has no values yet. Code that reads them must allow for that, as
// recordKey does with None and attrsOf with a new dict.
struct RecordObject {
    PyObject_HEAD
    PyObject* cls;
    PyObject* obj;
    PyObject* attrs;
    PyObject* attachment;
};

PyTypeObject* gType = nullptr;

// Skips tp_new and tp_init, so no argument tuple is parsed; the fields are null until the caller
// fills them.
RecordObject* allocate(PyTypeObject* type) {
    RecordObject* self = reinterpret_cast<RecordObject*>(type->tp_alloc(type, 0));
    return self;
}

// Python lets __init__ be called again on the same object. The new values are therefore all
// obtained first, and the old ones replaced only when nothing can fail any more.
int recordInit(PyObject* o, PyObject* args, PyObject* kwds) {
    static const char* kw[] = {"cls", "obj", "attrs", "attachment", nullptr};
    PyObject *cls, *obj, *attrs = Py_None, *attachment = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO|OO:Record", const_cast<char**>(kw), &cls, &obj, &attrs,
                                     &attachment))
        return -1;
    // Copying keeps later changes to the caller's dict out of the record. PyDict_Copy refuses a
    // non-dict; that error is cleared and dict(attrs) is tried, so [(1200, "x")] works too. A copy
    // that failed on a real dict keeps its error.
    PyObject* d = attrs == Py_None ? PyDict_New() : PyDict_Copy(attrs);
    if (!d) {
        if (attrs != Py_None && !PyDict_Check(attrs)) {
            PyErr_Clear();
            d = PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), attrs);
        }
        if (!d) return -1;
    }
    RecordObject* self = reinterpret_cast<RecordObject*>(o);
    Py_INCREF(cls);
    Py_INCREF(obj);
    Py_INCREF(attachment);
    // Py_XSETREF stores the new pointer before it drops the old one, since a destructor run by
    // that drop may look at this record.
    Py_XSETREF(self->cls, cls);
    Py_XSETREF(self->obj, obj);
    Py_XSETREF(self->attrs, d);
    Py_XSETREF(self->attachment, attachment);
    return 0;
}

// Reports the held references so that the collector can find cycles, such as a record stored in
// its own attrs. A new object field must be added here and in recordClear.
int recordTraverse(PyObject* o, visitproc visit, void* arg) {
    RecordObject* self = reinterpret_cast<RecordObject*>(o);
    Py_VISIT(self->cls);
    Py_VISIT(self->obj);
    Py_VISIT(self->attrs);
    Py_VISIT(self->attachment);
    return 0;
}

int recordClear(PyObject* o) {
    RecordObject* self = reinterpret_cast<RecordObject*>(o);
    Py_CLEAR(self->cls);
    Py_CLEAR(self->obj);
    Py_CLEAR(self->attrs);
    Py_CLEAR(self->attachment);
    return 0;
}

void recordDealloc(PyObject* o) {
    // Untracked first: a collection started while the fields are dropped must not traverse a
    // half-cleared record.
    PyObject_GC_UnTrack(o);
    recordClear(o);
    Py_TYPE(o)->tp_free(o);
}

// Gives a borrowed reference and makes the dict on first use, so the mapping calls work on a
// record without __init__. Null means the dict could not be made, with the Python error set.
PyObject* attrsOf(RecordObject* self) {
    if (!self->attrs) self->attrs = PyDict_New();
    return self->attrs;
}

Py_ssize_t recordLength(PyObject* o) {
    PyObject* d = attrsOf(reinterpret_cast<RecordObject*>(o));
    return d ? PyDict_Size(d) : -1;
}

PyObject* recordSubscript(PyObject* o, PyObject* key) {
    PyObject* d = attrsOf(reinterpret_cast<RecordObject*>(o));
    if (!d) return nullptr;
    // Null stands both for an absent key and for a failed hash or comparison; only the first, with
    // no error pending, becomes a KeyError.
    PyObject* v = PyDict_GetItemWithError(d, key);
    if (!v) {
        if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, key);
        return nullptr;
    }
    Py_INCREF(v);
    return v;
}

int recordAssign(PyObject* o, PyObject* key, PyObject* value) {
    PyObject* d = attrsOf(reinterpret_cast<RecordObject*>(o));
    if (!d) return -1;
    // Python passes a null value for del rec[id]. Ids and values are not checked here; Layout does
    // that when the record is encoded.
    return value ? PyDict_SetItem(d, key, value) : PyDict_DelItem(d, key);
}

int recordContains(PyObject* o, PyObject* key) {
    PyObject* d = attrsOf(reinterpret_cast<RecordObject*>(o));
    return d ? PyDict_Contains(d, key) : -1;
}

PyObject* recordIter(PyObject* o) {
    PyObject* d = attrsOf(reinterpret_cast<RecordObject*>(o));
    return d ? PyObject_GetIter(d) : nullptr;
}

PyObject* recordGet(PyObject* o, PyObject* const* args, Py_ssize_t n) {
    if (n < 1 || n > 2) {
        PyErr_SetString(PyExc_TypeError, "get(id, default=None)");
        return nullptr;
    }
    PyObject* d = attrsOf(reinterpret_cast<RecordObject*>(o));
    if (!d) return nullptr;
    PyObject* v = PyDict_GetItemWithError(d, args[0]);
    if (!v) {
        if (PyErr_Occurred()) return nullptr;
        // The default is borrowed like a found value, so the one Py_INCREF below serves both.
        v = n == 2 ? args[1] : Py_None;
    }
    Py_INCREF(v);
    return v;
}

PyObject* recordKey(PyObject* o, void*) {
    RecordObject* self = reinterpret_cast<RecordObject*>(o);
    return PyTuple_Pack(2, self->cls ? self->cls : Py_None, self->obj ? self->obj : Py_None);
}

PyObject* recordGetAttrs(PyObject* o, void*) {
    PyObject* d = attrsOf(reinterpret_cast<RecordObject*>(o));
    Py_XINCREF(d);
    return d;
}

// Keeps the given dict itself, unlike recordInit, so the caller's later changes show in the
// record. A null value means del rec.attrs, which is refused.
int recordSetAttrs(PyObject* o, PyObject* value, void*) {
    if (!value || !PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "attrs is a dict of attribute id -> value");
        return -1;
    }
    Py_INCREF(value);
    Py_XSETREF(reinterpret_cast<RecordObject*>(o)->attrs, value);
    return 0;
}

PyObject* recordRepr(PyObject* o) {
    RecordObject* self = reinterpret_cast<RecordObject*>(o);
    if (self->attachment && self->attachment != Py_None) {
        Py_ssize_t n = PyObject_Length(self->attachment);
        return PyUnicode_FromFormat("Record(%R, %R, %R, attachment=<%zd bytes>)", self->cls, self->obj,
                                    attrsOf(self), n);
    }
    return PyUnicode_FromFormat("Record(%R, %R, %R)", self->cls, self->obj, attrsOf(self));
}

PyObject* recordCompare(PyObject* a, PyObject* b, int op) {
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(b, gType)) Py_RETURN_NOTIMPLEMENTED;
    RecordObject* x = reinterpret_cast<RecordObject*>(a);
    RecordObject* y = reinterpret_cast<RecordObject*>(b);
    PyObject* fa[] = {x->cls, x->obj, attrsOf(x), x->attachment};
    PyObject* fb[] = {y->cls, y->obj, attrsOf(y), y->attachment};
    bool equal = true;
    // Stops at the first differing field. A comparison that raises gives r < 0 and is passed on,
    // not taken for unequal.
    for (int i = 0; i < 4 && equal; ++i) {
        int r = PyObject_RichCompareBool(fa[i] ? fa[i] : Py_None, fb[i] ? fb[i] : Py_None, Py_EQ);
        if (r < 0) return nullptr;
        equal = r == 1;
    }
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

// T_OBJECT reads a null field as None. attrs is not listed because its getter must create the dict
// and its setter check the type.
PyMemberDef kMembers[] = {
    {"cls", T_OBJECT, offsetof(RecordObject, cls), 0, "Class identifier (str)."},
    {"obj", T_OBJECT, offsetof(RecordObject, obj), 0,
     "Object identifier (str, or int on files with numeric identifiers)."},
    {"attachment", T_OBJECT, offsetof(RecordObject, attachment), 0,
     "The attachment (bytes), or None when there is none or it was not read."},
    {nullptr, 0, 0, 0, nullptr}};

PyGetSetDef kGetSet[] = {
    {"attrs", recordGetAttrs, recordSetAttrs, "Attribute id -> value.", nullptr},
    {"key", recordKey, nullptr, "(cls, obj)", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMethodDef kMethods[] = {
    {"get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(recordGet)), METH_FASTCALL,
     "get(id, default=None): the value of an attribute, or default."},
    {nullptr, nullptr, 0, nullptr}};

PyMappingMethods kMapping = {recordLength, recordSubscript, recordAssign};
PySequenceMethods kSequence = {};

}  // namespace

void addRecordType(py::module_& m) {
    static PyTypeObject type;  // zero-filled; PyType_Ready sets its type
    Py_SET_REFCNT(&type, 1);
    type.tp_name = "vadevudez.Record";
    type.tp_basicsize = sizeof(RecordObject);
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_doc =
        "Record(cls, obj, attrs=None, attachment=None)\n\n"
        "One record: class and object identifiers, attributes and attachment.\n"
        "attrs maps attribute ids to values typed by the attribute's data type;\n"
        "the record reads and writes them as rec[1200] too.";
    type.tp_new = PyType_GenericNew;
    type.tp_init = recordInit;
    type.tp_dealloc = recordDealloc;
    type.tp_traverse = recordTraverse;
    type.tp_clear = recordClear;
    type.tp_members = kMembers;
    type.tp_getset = kGetSet;
    type.tp_methods = kMethods;
    type.tp_as_mapping = &kMapping;
    // Without this slot the in operator would walk the iterator and compare ids one by one; with
    // it, a dict lookup answers.
    kSequence.sq_contains = recordContains;
    type.tp_as_sequence = &kSequence;
    type.tp_iter = recordIter;
    type.tp_repr = recordRepr;
    type.tp_richcompare = recordCompare;
    // Records are mutable and compare by value, so a hash could change while one sits in a set;
    // hash(rec) raises TypeError.
    type.tp_hash = PyObject_HashNotImplemented;
    if (PyType_Ready(&type) < 0) throw py::error_already_set();
    gType = &type;
    Py_INCREF(&type);
    m.add_object("Record", reinterpret_cast<PyObject*>(&type));
}

py::object castRecord(Record&& r) {
    RecordObject* self = allocate(gType);
    if (!self) throw py::error_already_set();
    // The references move out of r into the object without being counted again; a null attachment
    // becomes None.
    self->cls = r.cls.release().ptr();
    self->obj = r.obj.release().ptr();
    self->attrs = r.attrs.release().ptr();
    self->attachment = r.attachment ? r.attachment.release().ptr() : (Py_INCREF(Py_None), Py_None);
    return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(self));
}

bool isRecord(py::handle o) { return PyObject_TypeCheck(o.ptr(), gType); }

// The result shares the attrs dict with the Python object, so changes made to either show in both.
// Null fields become None.
Record recordOf(py::handle o) {
    if (!isRecord(o)) throw py::type_error("a vadevudez.Record is expected");
    RecordObject* self = reinterpret_cast<RecordObject*>(o.ptr());
    Record r;
    r.cls = py::reinterpret_borrow<py::object>(self->cls ? self->cls : Py_None);
    r.obj = py::reinterpret_borrow<py::object>(self->obj ? self->obj : Py_None);
    PyObject* d = attrsOf(self);
    if (!d) throw py::error_already_set();
    r.attrs = py::reinterpret_borrow<py::dict>(d);
    r.attachment = py::reinterpret_borrow<py::object>(self->attachment ? self->attachment : Py_None);
    return r;
}

}  // namespace vvpy
