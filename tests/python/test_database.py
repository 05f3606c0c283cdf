"""Databases from Python: navigation, filters, streams, errors, threads."""
import logging
import os
import subprocess
import sys
import textwrap
import threading
import time

import pytest
from hypothesis import given, settings, strategies as st

import vadevudez as vv


def fill(db, n, cls="ITEM"):
    for i in range(n):
        db.save(vv.Record(cls, f"{i:04d}", {1200: i, 1500: f"item {i}"}))


@pytest.fixture(params=["memory", "update", "percall"])
def db(request, tmp_path):
    if request.param == "memory":
        d = vv.memory(object_id_length=4)
    else:
        d = vv.create(tmp_path / "t.vdz", object_id_length=4, mode=request.param)
    yield d
    d.close()


def keys(recs):
    return [(r.cls, r.obj) for r in recs]


def test_walks_and_finds(db):
    fill(db, 700)                                   # several batches of a walk
    fill(db, 3, cls="AAA")
    assert len(db) == 703
    objs = [r.obj for r in db.records(members_of="ITEM")]
    assert objs == [f"{i:04d}" for i in range(700)]
    assert keys(db)[:3] == [("AAA", "0000"), ("AAA", "0001"), ("AAA", "0002")]
    assert [r.obj for r in db.records(reverse=True, members_of="ITEM")][:2] == ["0699", "0698"]
    assert [r.obj for r in db.records(("ITEM", "0697"))] == ["0697", "0698", "0699"]
    assert [r.obj for r in db.records("0002", reverse=True, members_of="ITEM")] == ["0002", "0001", "0000"]
    assert [r.obj for r in db.records(("ITEM", "0002x"[:4]), reverse=True, members_of="ITEM")][0] == "0002"
    assert db.find("ITEM", "0010", ">").obj == "0011"
    assert db.find("ITEM", "0010", "<").obj == "0009"
    assert db.find("ITEM", "0010", ">=").obj == "0010"
    assert db.find("ITEM", "0699", ">") is None
    assert db.find("AAA", "0000", "<") is None
    assert db.get("ITEM", "9999") is None
    with pytest.raises(KeyError):
        db["ITEM", "9999"]


def test_filters(db):
    fill(db, 50)
    where = [(1200, ">=", 10), (1200, "<", 13)]
    assert [r[1200] for r in db.records(where=where)] == [10, 11, 12]
    assert [r[1200] for r in db.records(where=where, reverse=True)] == [12, 11, 10]
    assert [r.obj for r in db.records(where=[(1500, "contains", "EM 4")])][:2] == ["0004", "0040"]
    assert [r.obj for r in db.records(where=[(0, "=", "0007")])] == ["0007"]
    assert list(db.records(where=[(1300, "!")])) != []       # no record has 1300
    assert db.find("ITEM", "0020", ">=", where=[(1200, "<", 5)]) is None
    # conditions belong to one walk: others see every record
    walk = db.records(where=[(1200, "=", 3)])
    assert next(walk)[1200] == 3
    assert len(list(db)) == 50
    with pytest.raises(ValueError):
        list(db.records(where=[(1500, "contains", "x" * 16)]))   # the engine keeps 15 bytes
    with pytest.raises(vv.Error) as e:
        list(db.records(where=[(1200, "GT", 3)]))
    assert e.value.code == -25


def test_delete_attachments_and_replace(db):
    fill(db, 3)
    db.save(vv.Record("ITEM", "0001", {1200: 99}, attachment=b"x" * 5000))
    assert db.attachment("ITEM", "0001") == b"x" * 5000
    db.save(vv.Record("ITEM", "0001", {1200: 98}))            # None keeps the attachment
    assert db.get("ITEM", "0001").attachment == b"x" * 5000
    assert [r.attachment for r in db.records(attachments=True)] == [None, b"x" * 5000, None]
    assert db.delete_attachment("ITEM", "0001") and db.attachment("ITEM", "0001") is None
    assert db.delete("ITEM", "0001") is True and db.delete("ITEM", "0001") is False
    assert ("ITEM", "0001") not in db and ("ITEM", "0002") in db and len(db) == 2


def test_streams_and_file_types(tmp_path):
    path = tmp_path / "s.vdz"
    with vv.create(path) as db:
        fill(db, 20)
        db.export(tmp_path / "all.stream")
        blob = db.export_bytes(where=[(1200, "<", 5)])
    assert vv.filetype(path) == vv.FileType.DATA
    assert vv.filetype(tmp_path / "all.stream") == vv.FileType.STREAM
    assert vv.filetype(tmp_path / "nothing") == vv.FileType.OTHER
    assert blob[:12] == b"ZADOVAVIVERI"
    with vv.import_stream(blob) as copy:
        assert [r[1200] for r in copy] == [0, 1, 2, 3, 4]
    with vv.import_stream(tmp_path / "all.stream") as copy:
        assert len(copy) == 20 and copy.mode == "memory"
    with vv.create(tmp_path / "m.vdz") as other:
        other.merge(tmp_path / "all.stream")
        assert len(other) == 20


def test_numeric_identifiers():
    with vv.memory(numeric_ids=True) as db:
        for n in (5, -2, 2**31 - 1, 0):
            db.save(vv.Record("", n, {1200: n}))
        assert db.numeric_ids
        # keys order as unsigned 32-bit numbers: -2 is 0xFFFFFFFE
        assert [r.obj for r in db] == [0, 5, 2**31 - 1, -2]
        with pytest.raises(vv.Error) as e:        # 0xFFFFFFFF is the end record's key
            db.save(vv.Record("", -1, {1200: 1}))
        assert e.value.code == -14
        assert db.get("", 5)[1200] == 5
        assert [r.obj for r in db.records(where=[(0, ">", 4)])] == [5, 2**31 - 1]


def test_leaving_with_closes_also_on_an_exception(tmp_path):
    path = tmp_path / "w.vdz"
    with pytest.raises(RuntimeError):
        with vv.create(path) as db:
            db.save(vv.Record("ITEM", "1", {1200: 1}))
            raise RuntimeError("inside")
    assert db.closed
    with pytest.raises(vv.Error, match="closed"):
        db.get("ITEM", "1")
    with vv.open(None, path, "update") as again:              # the lock is gone
        assert again.get("ITEM", "1")[1200] == 1


def test_errors_carry_codes_and_no_notice_reaches_stderr(tmp_path, capfd, caplog):
    with caplog.at_level(logging.DEBUG, logger="vadevudez"):
        with pytest.raises(vv.NotFoundError) as e:
            vv.open(None, tmp_path / "missing.vdz")
    assert e.value.code == -7 and e.value.message == "File not found"
    assert "missing.vdz" in str(e.value)
    assert "File not found" in caplog.text
    with vv.create(tmp_path / "r.vdz") as db:
        fill(db, 1)
    with vv.open(None, tmp_path / "r.vdz", "read") as db:
        with pytest.raises(vv.ReadOnlyError):
            db.save(vv.Record("ITEM", "X", {1200: 1}))
    with pytest.raises(FileExistsError):
        vv.create(tmp_path / "r.vdz")
    assert capfd.readouterr().err == ""


def damage(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def test_damaged_files_raise_the_damaged_file_error(tmp_path):
    path = tmp_path / "d.vdz"
    with vv.create(path, page_size=512) as db:
        for i in range(300):
            db.save(vv.Record("ITEM", f"{i:010d}", {1500: "x" * 40}))
    size = os.path.getsize(path)
    # every index and data page overwritten with junk
    damage(path, 1024, bytes((i * 37 + 11) % 256 for i in range(size - 1024)))
    with vv.open(None, path) as db:
        with pytest.raises(vv.DamagedError) as e:
            list(db)
        assert e.value.code == -20
    (tmp_path / "junk.vdz").write_bytes(b"not a data file at all" * 50)
    with pytest.raises(vv.DamagedError):
        vv.open(None, tmp_path / "junk.vdz")


HOLDER = textwrap.dedent("""
    import sys, vadevudez
    db = vadevudez.open(None, sys.argv[1], "update")
    print("held", flush=True)
    sys.stdin.read()
""")


def test_locked_file_and_one_thread_at_a_time(tmp_path):
    path = tmp_path / "l.vdz"
    with vv.create(path) as db:
        fill(db, 1)
    db = vv.open(None, path)                    # per call: each call meets the lock
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(path)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "held\n"
        # Whichever thread calls first waits inside the engine for the lock,
        # with the GIL released, and gets LockedError; a call of the other
        # thread meanwhile is told the database is busy.
        outcomes = []
        done = threading.Event()

        def caller():
            while not done.is_set():
                try:
                    db.exists("ITEM", "0000")
                except vv.InUseError as exc:
                    outcomes.append(exc)
                    time.sleep(0.01)
                except vv.LockedError as exc:
                    outcomes.append(exc)
                if any(isinstance(o, vv.InUseError) for o in outcomes) and \
                        any(isinstance(o, vv.LockedError) for o in outcomes):
                    done.set()
        threads = [threading.Thread(target=caller) for _ in range(2)]
        for t in threads:
            t.start()
        done.wait(120)
        done.set()
        for t in threads:
            t.join()
        busy = [o for o in outcomes if isinstance(o, vv.InUseError)]
        locked = [o for o in outcomes if isinstance(o, vv.LockedError)]
        assert busy and "another thread" in str(busy[0]) and busy[0].code is None
        assert locked and locked[0].code == -16
    finally:
        holder.stdin.close()
        holder.wait()
    assert db.get("ITEM", "0000")[1200] == 0
    db.close()


def test_threads_each_with_their_own_file(tmp_path):
    errors = []

    def work(k):
        try:
            with vv.create(tmp_path / f"t{k}.vdz") as db:
                fill(db, 200)
                assert [r[1200] for r in db] == list(range(200))
        except Exception as exc:            # pragma: no cover - reported below
            errors.append(exc)
    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


keys_st = st.tuples(st.sampled_from(["A", "BB", "ZZZZ"]), st.text("abc xyz019", min_size=1, max_size=6).map(str.strip).filter(bool))
ops = st.lists(st.one_of(
    st.tuples(st.just("save"), keys_st, st.integers(-2**31, 2**31 - 1), st.text(min_size=1, max_size=30).filter(
        lambda s: "\0" not in s and all(ord(c) < 0x100 and c not in "\x80\x81\x8d\x8f\x90\x9d" for c in s)
        and not any(0x80 <= ord(c) <= 0x9f for c in s))),
    st.tuples(st.just("delete"), keys_st),
), max_size=60)


@settings(max_examples=60, deadline=None)
@given(ops)
def test_behaves_like_a_sorted_dict(operations):
    model = {}
    with vv.memory(page_size=512, object_id_length=6) as db:
        for op in operations:
            if op[0] == "save":
                _, key, n, text = op
                db.save(vv.Record(key[0], key[1], {1200: n, 1500: text}))
                model[key] = {1200: n, 1500: text}
            else:
                _, key = op
                assert db.delete(*key) == (key in model)
                model.pop(key, None)
        assert len(db) == len(model)
        assert [(r.key, r.attrs) for r in db] == sorted(model.items(), key=lambda kv: (kv[0][0].ljust(4).encode("latin-1"), kv[0][1].ljust(6).encode("latin-1")))
        for key, attrs in model.items():
            assert db.get(*key).attrs == attrs
