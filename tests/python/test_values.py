"""Attribute values of every type through the module, and files exchanged
with a C program of the flat interface."""
import datetime
import sys
import subprocess

import pytest

import vadevudez as vv

# attribute id, value written, value read back
ROUND_TRIP = [
    (1010, 7, 7),                                     # byte
    (1011, [0, 255, 9], [0, 255, 9]),                 # byte array
    (1100, -1234, -1234),                             # short
    (1101, (1, -2, 32767), [1, -2, 32767]),           # short array from a tuple
    (1200, -2**31, -2**31),                           # long
    (1201, [5], 5),                                   # one item is stored as a single value
    (1250, datetime.date(2026, 12, 24), datetime.date(2026, 12, 24)),   # date
    (1251, [datetime.date(1815, 12, 10), (0, 0, 0)],  # not a calendar date: the numbers
     [datetime.date(1815, 12, 10), (0, 0, 0)]),
    (1300, 1.5, 1.5),                                 # float
    (1301, 0.1, 0.10000000149011612),                 # float keeps 32 bits
    (1400, 2.25e300, 2.25e300),                       # double
    (1450, (1, -2.5, 3.25), (1.0, -2.5, 3.25)),       # point
    (1451, [(1, 2, 3), (4, 5, 6)], [(1.0, 2.0, 3.0), (4.0, 5.0, 6.0)]),
    (1500, "Ada Byron", "Ada Byron"),                 # text
    (1501, "café ÄÖ €", "café ÄÖ €"),                 # beyond ASCII, code page 1252
    (1502, b"raw\xe9", "raw\xe9"),                    # narrow bytes as they are
    (1650, b"BADGE-01", b"BADGE-01"),                 # binary user type of 8 bytes
]


def test_user_types_need_a_registered_size():
    with vv.memory() as db:   # a layout-made dictionary knows no user types
        with pytest.raises(ValueError, match="item size"):
            db.save(vv.Record("TYPE", "X", {1650: b"12345678"}))


@pytest.fixture
def typed_db(tmp_path, c_peer):
    # The C program's file registers the user type 1650 (8 bytes).
    path = tmp_path / "peer.vdz"
    subprocess.run([c_peer, "write", str(path)], check=True)
    return path


def test_every_type_round_trips(typed_db, tmp_path):
    values = {i: w for i, w, _ in ROUND_TRIP}
    expect = {i: r for i, _, r in ROUND_TRIP}
    with vv.open(None, typed_db, "update") as db:
        db.save(vv.Record("TYPE", "ALL", values, attachment=bytes(range(256)) * 40))
        got = db.get("TYPE", "ALL")
        assert got.attrs == expect
        assert list(got.attrs) == list(values)       # stored order is insertion order
        assert got.attachment == bytes(range(256)) * 40
        db.save(vv.Record("TYPE", "ARRAY", {1650: [b"ABCDEFGH", b"12345678"]}))
        assert db.get("TYPE", "ARRAY")[1650] == [b"ABCDEFGH", b"12345678"]
    # and from the file again, read per call
    with vv.open(None, typed_db) as db:
        assert db["TYPE", "ALL"].attrs == expect


@pytest.mark.parametrize("att, value, error", [
    (1010, 256, ValueError),
    (1100, 40000, ValueError),
    (1200, 2**31, ValueError),
    (1200, "7", TypeError),
    (1500, "", ValueError),               # an empty text would remove the attribute
    (1200, [], ValueError),
    (1500, "日本", ValueError),            # not in code page 1252
    (1450, (1, 2), ValueError),
    (1650, b"short", ValueError),         # 8 bytes each
    (0, 1, ValueError),
])
def test_values_the_engine_cannot_take_raise(typed_db, att, value, error):
    with vv.open(None, typed_db, "update") as db:
        with pytest.raises(error):
            db.save(vv.Record("TYPE", "BAD", {att: value}))
        assert db.get("TYPE", "BAD") is None


def test_a_condition_on_a_long_binary_attribute_warns(typed_db):
    with vv.open(None, typed_db) as db:
        db_records = db.records(where=[(1651, "=", b"x")])
        with pytest.warns(vv.EngineWarning, match="Too long attribute for filter!"):
            assert list(db_records) == []


def test_identifiers_are_checked(typed_db):
    with vv.open(None, typed_db) as db:
        for cls, obj in [("TOOLONG", "X"), ("PEER", "X" * 11), ("PE\tR", "X"), ("PEER", 5)]:
            with pytest.raises((ValueError, TypeError)):
                db.get(cls, obj)


def test_file_written_in_c_reads_in_python(typed_db):
    with vv.open(None, typed_db, "read") as db:
        assert len(db) == 2
        rec = db.get("PEER", "ALL")
        assert rec.attrs == {
            1010: 7, 1100: -1234, 1101: [1, -2, 3], 1200: 123456789,
            1250: datetime.date(2026, 12, 24), 1300: 1.5, 1400: 2.25, 1450: (1.0, -2.5, 3.25),
            1500: "hello", 1501: "café", 1650: bytes(range(1, 9)),
        }
        assert rec.attachment == b"attached"
        assert [r.obj for r in db] == ["ALL", "TWO"]


def test_file_written_in_python_reads_in_c(tmp_path, c_peer):
    path = tmp_path / "py.vdz"
    with vv.create(path, class_id_length=4, object_id_length=6) as db:
        db.save(vv.Record("PERS", "A1", {1200: 7, 1500: "Bob"}))
        db.save(vv.Record("PERS", "A2", {1101: [1, 2, 3], 1501: "é", 1250: datetime.date(2000, 2, 29)},
                          attachment=b"\x00\xff"))
    out = subprocess.run([c_peer, "dump", str(path)], check=True, capture_output=True, text=True).stdout
    assert out == (
        "PERS|A1\n"
        "  1200 1 07000000\n"
        "  1500 3 426f62\n"
        "PERS|A2\n"
        "  1101 3 010002000300\n"
        "  1501 1 e9\n"
        "  1250 1 1d02d007\n"
        "  attachment 00ff\n")


def test_the_object_example_s_file_reads_with_its_dictionary(tmp_path, people_ddz, objects_example):
    data = tmp_path / "people.dat"
    subprocess.run([objects_example, people_ddz, str(data)], check=True, capture_output=True)
    with vv.open(people_ddz, data) as db:
        d = db.dictionary
        attrs = d.attributes
        assert {a.symbol: a.id for a in attrs.values()}.items() >= {"NAME": 1500, "CITY": 1501, "AGE": 1200}.items()
        assert attrs["CITY"].charset == 1 and attrs["AGE"].type == vv.DataType.LONG
        assert "PERS" in d.classes.values()
        assert d.attribute_id("age") == 1200 and d.symbol(1500) == "NAME"
        carl = db.get("PERS", "CARL")
        assert carl[1501] == "Göttingen" and carl[1200] == 77
        assert carl[1250] == datetime.date(1777, 4, 30)
        assert db.attachment("PERS", "ADA").startswith(b"\x89PNG")
        # CITY is UTF-8: what is written there comes back whole
        db.save(vv.Record("PERS", "YUKI", {1500: "Yuki", 1501: "東京"}))
        assert db.get("PERS", "YUKI")[1501] == "東京"


def test_the_csv_example(tmp_path, people_ddz, objects_example):
    import csv
    import os
    data = tmp_path / "people.dat"
    subprocess.run([objects_example, people_ddz, str(data)], check=True, capture_output=True)
    example = os.path.join(os.environ.get("VV_EXAMPLES_DIR", ""), "python", "to_csv.py")
    out = subprocess.run([sys.executable, example, str(data), people_ddz], check=True, capture_output=True,
                         text=True).stdout
    rows = list(csv.DictReader(out.splitlines()))
    assert [(r["object"], r["NAME"], r["AGE"]) for r in rows] == [
        ("ADA", "Ada Byron", "36"), ("CARL", "Carl Gauss", "77"), ("EMMY", "Emmy Noether", "53")]
    assert rows[1]["CITY"] == "Göttingen" and rows[0]["BORN"] == "1815-12-10"


def test_databases_on_a_dictionary_file(tmp_path, people_ddz):
    with vv.dictionary(people_ddz) as d:
        assert d.attributes["BADGE"].size == 8 and d.key_layout[2:] == (4, 8)
    with vv.memory(people_ddz) as db:
        db.save(vv.Record("PERS", "ADA", {1650: b"12345678", 1501: "Zürich"}))
        assert db.get("PERS", "ADA").attrs == {1650: b"12345678", 1501: "Zürich"}
        assert db.dictionary.symbol(1650) == "BADGE"
    with vv.open(people_ddz, tmp_path / "new.dat", create=True) as db:
        db.save(vv.Record("PERS", "EMMY", {1200: 53}))
    with vv.open(None, tmp_path / "new.dat") as db:      # the layout from the file's header
        assert db.get("PERS", "EMMY")[1200] == 53
        assert db.dictionary.attributes == {}
    with pytest.raises(vv.NotFoundError):
        vv.open(people_ddz, tmp_path / "absent.dat")
