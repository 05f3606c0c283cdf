"""VadeVudez data files from Python.

The engine stores records keyed by a class identifier and an object
identifier, each with typed attributes and an optional binary attachment.
This package opens its data files, dictionaries and streams::

    import vadevudez

    with vadevudez.create("people.vdz") as db:          # 4-char classes, 10-char objects
        db.save(vadevudez.Record("PERS", "ADA", {1500: "Ada Byron", 1200: 36}))
        print(db.get("PERS", "ADA")[1500])              # 'Ada Byron'
        for rec in db.records(where=[(1200, ">", 30)]):
            print(rec.obj, rec.attrs)

An attribute id carries its data type in its last three digits (1200 is a
long, 1500 a text; see ``data_type``). Values come back as the type says:
int (byte, short, long), float (float, double), str (text, in the
attribute's character set), ``datetime.date`` (date), a tuple of three
floats (point), bytes (binary user types), and a list of these for an array.

Opening modes: ``"update"`` holds the file open exclusively until the
database is closed, ``"read"`` holds it open for reading shared with other
readers, ``"percall"`` opens it for each call (other processes may use it in
between), and ``memory()`` databases live in memory only. Leaving a ``with``
block writes back what is pending and closes the file, also when an
exception ends the block; the engine has no transactions, so what was saved
inside the block stays saved.

Errors raise ``vadevudez.Error`` (or ``LockedError``, ``DamagedError``,
``NotFoundError``, ``FullError``, ``ReadOnlyError``, ``InUseError``) carrying
the engine's ``code`` and message; the engine's own notices never reach
standard error. Warnings of the package are ``EngineWarning``; errors are
also logged on the ``vadevudez`` logger at DEBUG level.

A database may be used from any thread, one thread at a time: a call while
another thread is inside a call of the same database raises ``InUseError``.
Calls that read or write the file release the GIL.
"""

import datetime as _datetime
import enum as _enum
import logging as _logging
import os as _os
from typing import NamedTuple as _NamedTuple

from . import _vadevudez as _c

__all__ = [
    "Record", "Database", "Dictionary", "Attribute", "DataType", "FileType",
    "Error", "LockedError", "DamagedError", "NotFoundError", "FullError", "ReadOnlyError", "InUseError",
    "EngineWarning", "dictionary", "open", "create", "memory", "import_stream", "filetype", "data_type",
    "EXACT", "EQUAL_OR_NEXT", "NEXT", "PREVIOUS", "EQUAL_OR_PREVIOUS", "ENGINE_VERSION",
]

ENGINE_VERSION = _c.ENGINE_VERSION
_log = _logging.getLogger("vadevudez")

Record = _c.Record

# ---------------------------------------------------------------- errors


class Error(Exception):
    """An engine call failed. ``code`` is the engine's negative error code
    (None for the package's own errors), ``message`` its text and ``detail``
    what the call worked on (a path, an attribute)."""

    def __init__(self, code, message, detail=""):
        text = message if not detail else f"{message}: {detail}"
        if code is not None:
            text = f"{text} ({code})"
        super().__init__(text)
        self.code = code
        self.message = message
        self.detail = detail


class LockedError(Error):
    """Another process holds the file (codes -13, -16)."""


class DamagedError(Error):
    """The file is not a sound engine file (codes -3, -20, -29, -33)."""


class NotFoundError(Error):
    """The file does not exist (code -7)."""


class FullError(Error):
    """The data file is logically full (code -9)."""


class ReadOnlyError(Error):
    """The file is held open for reading only (code -17)."""


class InUseError(Error):
    """Another thread is inside a call of the same database."""


class EngineWarning(UserWarning):
    """A condition the engine would warn about, such as a filter on a long
    binary attribute."""


_ERRORS = {-13: LockedError, -16: LockedError, -3: DamagedError, -20: DamagedError,
           -29: DamagedError, -33: DamagedError, -7: NotFoundError, -9: FullError, -17: ReadOnlyError}


def _make_error(code, detail):
    if code is None:
        cls = InUseError if "another thread" in detail else Error
        return cls(None, detail)
    message = _c.message(code) or "error"
    _log.debug("Vedaz: %s%s", message, f"\n{detail}" if detail else "")
    return _ERRORS.get(code, Error)(code, message, detail)


_c.set_error_factory(_make_error)

# ---------------------------------------------------------------- types


class DataType(_enum.IntEnum):
    """The built-in data types; 600 to 899 in an id's last three digits name
    binary user types whose item size the dictionary registers."""
    STRING = 200
    BINFIELD = 201
    BYTE = 210
    SHORT = 211
    LONG = 212
    DATE = 214
    FLOAT = 215
    DOUBLE = 216
    POINT = 217
    STRUCT = 220


class FileType(_enum.IntEnum):
    """What ``filetype`` finds at the start of a file."""
    OTHER = 0
    DATA = 101
    STREAM = 201
    DICTIONARY = 302


def data_type(att_id):
    """The data type of an attribute id (a ``DataType``, or the id itself
    for binary user types)."""
    t = _c.data_type(att_id)
    try:
        return DataType(t)
    except ValueError:
        return t


def filetype(path):
    """The kind of file at path: ``FileType.DATA``, ``STREAM``,
    ``DICTIONARY`` or ``OTHER`` (also when it cannot be read)."""
    return FileType(_c.filetype(_os.fspath(path)))


class Attribute(_NamedTuple):
    """An attribute as its dictionary describes it."""
    id: int
    symbol: str
    type: int
    size: int
    length: int
    decimals: int
    charset: int


class _Closing:
    """``with`` closes the object, also when an exception leaves the block."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Dictionary(_Closing):
    """A data dictionary: key layout, attribute and class symbols, data
    types. ``vadevudez.dictionary(path)`` reads a dictionary file;
    ``db.dictionary`` is the one a database was opened with (a data file
    opened without a dictionary file has types but no symbols)."""

    def __init__(self, handle, owner=None):
        self._h = handle
        self._owner = owner      # keeps the database (and so the handle) alive
        self._own = owner is None

    def close(self):
        if self._own and self._h is not None:
            _c.release_dictionary(self._h)
        self._h = None

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    @property
    def _handle(self):
        if self._h is None:
            raise Error(None, "the dictionary is closed")
        return self._h

    @property
    def name(self):
        """The dictionary's name ('*.*' when it was read from a data file)."""
        return _c.dictionary_name(self._handle)

    @property
    def attributes(self):
        """Symbol -> ``Attribute`` for every attribute the dictionary names."""
        return {a[1]: Attribute(*a) for a in _c.attributes(self._handle)}

    @property
    def classes(self):
        """Symbol -> class identifier for every class the dictionary names."""
        return {symbol: cls for cls, symbol in _c.classes(self._handle)}

    def attribute_id(self, symbol):
        """The id of the attribute with this symbol (case ignored); KeyError
        when there is none."""
        for a in self.attributes.values():
            if a.symbol.lower() == symbol.lower():
                return a.id
        raise KeyError(symbol)

    def symbol(self, att_id):
        """The symbol of an attribute id; KeyError when the dictionary has
        none for it."""
        for a in self.attributes.values():
            if a.id == att_id:
                return a.symbol
        raise KeyError(att_id)

    @property
    def key_layout(self):
        """(key type, key order, class id length, object id length); key type
        -4 means numeric object identifiers."""
        return _c.key_layout(self._handle)

    def __repr__(self):
        return f"<vadevudez.Dictionary {self.name!r}>"


def dictionary(path):
    """Read a dictionary file (symbols, types, key layout)."""
    return Dictionary(_c.open_dictionary(_os.fspath(path)))


# ---------------------------------------------------------------- databases

EXACT = "="
EQUAL_OR_NEXT = ">="
NEXT = ">"
PREVIOUS = "<"
EQUAL_OR_PREVIOUS = "<="


class Database(_Closing):
    """An open data file (or an in-memory database).

    ``len(db)`` is the record count, ``for rec in db`` walks every record in
    key order, ``(cls, obj) in db`` tests a key and ``db[cls, obj]`` fetches
    one (KeyError when absent)."""

    def __init__(self, c, dictionary_path=None):
        self._c = c
        self._dictionary_path = dictionary_path
        self._dictionary = None

    # -- life

    def close(self):
        """Write back what is pending and close the file. Closing twice is
        harmless."""
        if self._dictionary is not None:
            self._dictionary.close()
        self._c.close()

    @property
    def closed(self):
        return self._c.closed

    def flush(self):
        """Write back what is pending (files held open for update)."""
        self._c.flush()

    commit = flush

    @property
    def path(self):
        """The data file's path ('VIRTUAL' in memory)."""
        return self._c.path

    @property
    def mode(self):
        """'update', 'read', 'percall' or 'memory'."""
        return self._c.mode

    @property
    def dictionary(self):
        """The ``Dictionary``: the dictionary file's when the database was
        opened with one, else the data file's own (types, no symbols)."""
        if self._dictionary is None:
            if self._dictionary_path:
                self._dictionary = dictionary(self._dictionary_path)
            else:
                self._dictionary = Dictionary(self._c.dict_handle, self)
        return self._dictionary

    @property
    def numeric_ids(self):
        """True when object identifiers are 32-bit numbers."""
        return self._c.key_layout[0] == -4

    def __repr__(self):
        state = "closed" if self.closed else self.mode
        return f"<vadevudez.Database {self._c.path!r} {state}>"

    # -- records

    def get(self, cls, obj, *, attachment=True):
        """The record with exactly this key (filters do not apply), with its
        attachment unless attachment=False; None when there is none."""
        return self._c.get(cls, obj, attachment)

    def find(self, cls, obj, mode=EQUAL_OR_NEXT, *, where=None):
        """The record found from a key: mode '=' exactly this key, '>=' the
        first at or after it, '>' the first after it, '<=' the last at or
        before it, '<' the last before it; conditions of where apply to all
        but '='. None when there is none."""
        return self._c.find(cls, obj, mode, where)

    def save(self, rec):
        """Store a record, replacing one with the same key. Its attachment
        replaces the stored one when it is bytes, b'' removes it, None keeps
        what is stored."""
        self._c.save(rec)

    def delete(self, cls, obj):
        """Delete a record with its attachment; False when there was none."""
        return self._c.delete(cls, obj)

    def exists(self, cls, obj):
        return self._c.exists(cls, obj)

    def attachment(self, cls, obj):
        """The stored attachment of a record (bytes), or None."""
        return self._c.attachment(cls, obj)

    def delete_attachment(self, cls, obj):
        """Remove a record's attachment; False when it had none."""
        return self._c.delete_attachment(cls, obj)

    def __len__(self):
        return self._c.count()

    def __contains__(self, key):
        return self._c.exists(*key)

    def __getitem__(self, key):
        rec = self._c.get(key[0], key[1], True)
        if rec is None:
            raise KeyError(key)
        return rec

    def __delitem__(self, key):
        if not self._c.delete(key[0], key[1]):
            raise KeyError(key)

    def __iter__(self):
        return self.records()

    def records(self, start=None, *, reverse=False, members_of=None, where=None, attachments=False):
        """Records in key order (descending with reverse=True), read lazily.

        start: a (cls, obj) key to begin at (included when stored); with
        members_of an object identifier alone will do.
        members_of: a class identifier: only its members.
        where: conditions [(attribute id, operator, value), ...], all of
        which must hold: operators '=', '<>', '<', '<=', '>', '>=', '!' (no
        such attribute; no value), 'contains' (text, case ignored), and
        'X>', 'Y=', ... on one coordinate of a point. Attribute id 0 is the
        object identifier. On an array any element may satisfy it.
        attachments: read each record's attachment too.

        The walk reads the file in batches, each in one opening of the file,
        so other calls (and other processes, in 'percall' mode) may come in
        between."""
        if start is not None and members_of is not None and not isinstance(start, tuple):
            start = (members_of, start)
        where = None if where is None else [tuple(c) for c in where]
        return self._walk(start, reverse, members_of, where, attachments)

    def _walk(self, start, reverse, members_of, where, attachments):
        size = 32
        batch = self._c.batch(start, None, reverse, members_of, where, size, attachments)
        while True:
            yield from batch
            if len(batch) < size:
                return
            size = min(size * 8, 2048)
            last = batch[-1]
            batch = self._c.batch(None, (last.cls, last.obj), reverse, members_of, where, size, attachments)

    # -- streams

    def export(self, path, *, where=None):
        """Write the database (the records passing where) as a stream file."""
        self._c.export(_os.fspath(path), None if where is None else [tuple(c) for c in where])

    def export_bytes(self, *, where=None):
        """The database (the records passing where) as a stream, in bytes."""
        return self._c.export_bytes(None if where is None else [tuple(c) for c in where])

    def merge(self, path):
        """Read a stream file of the same key layout into this database,
        replacing records with the same key."""
        self._c.merge(_os.fspath(path))


def _path(p):
    return None if p is None else _os.fspath(p)


def open(dictionary, datafile, mode="percall", *, create=False):
    """Open a data file. dictionary: a dictionary file, or None to take the
    layout from the data file's header. mode: 'percall' (the file is opened
    for each call), 'read' (held open for reading, shared), 'update' (held
    open exclusively). create=True makes a missing data file from the
    dictionary."""
    return Database(_c.open_database(_path(dictionary), _os.fspath(datafile), create, mode), _path(dictionary))


def _layout(page_size, class_id_length, object_id_length, numeric_ids, key_order, user_version):
    if numeric_ids:
        key_order = 2
    return (page_size, bool(numeric_ids), key_order, class_id_length, object_id_length, user_version)


def create(datafile, dictionary=None, *, mode="update", page_size=1024, class_id_length=4,
           object_id_length=10, numeric_ids=False, key_order=1, user_version=0):
    """Create a new, empty data file (FileExistsError when there is one).
    With a dictionary file its layout and symbols are used; otherwise the
    key layout given here: class identifiers of class_id_length characters
    (at most 4), object identifiers of object_id_length characters, or
    32-bit numbers with numeric_ids=True; key_order 1 orders by class, then
    object, 2 by object alone."""
    datafile = _os.fspath(datafile)
    if _os.path.exists(datafile):
        raise FileExistsError(datafile)
    if dictionary is not None:
        return Database(_c.open_database(_os.fspath(dictionary), datafile, True, mode), _os.fspath(dictionary))
    return Database(_c.create_layout(datafile, *_layout(page_size, class_id_length, object_id_length,
                                                         numeric_ids, key_order, user_version), mode))


def memory(dictionary=None, *, page_size=1024, class_id_length=4, object_id_length=10, numeric_ids=False,
           key_order=1, user_version=0):
    """A new database in memory, on a dictionary file or a key layout (as
    ``create``). It is gone when closed; ``export`` keeps it."""
    if dictionary is not None:
        return Database(_c.open_database(_os.fspath(dictionary), None, True, "update"), _os.fspath(dictionary))
    return Database(_c.create_layout(None, *_layout(page_size, class_id_length, object_id_length,
                                                     numeric_ids, key_order, user_version), "update"))


def import_stream(source):
    """Read a stream (a file path, or bytes from ``export_bytes``) into a new
    in-memory database."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return Database(_c.read_stream(bytes(source)))
    return Database(_c.read_stream(_os.fspath(source)))


del _datetime
