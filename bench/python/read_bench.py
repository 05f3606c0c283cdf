"""Reading 100,000 records through vadevudez and through sqlite3, in one run.

    PYTHONPATH=build/default/python python3 bench/python/read_bench.py [records]

Both stores hold the same records on disk: class "ITEM", a 10-character
object identifier, a long (1200), a double (1400) and a text (1500). Each
read walks every record in key order and builds its Python values: a Record
with its attribute dict from vadevudez, a row tuple from sqlite3. The best
of five rounds is reported."""
import os
import sqlite3
import sys
import tempfile
import time

import vadevudez

N = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
ROUNDS = 5


def rows():
    for i in range(N):
        yield ("ITEM", f"{i:010d}", i * 7, i / 3.0, f"item number {i}")


def best(fn):
    times = []
    for _ in range(ROUNDS):
        t = time.perf_counter()
        n = fn()
        times.append(time.perf_counter() - t)
        assert n == N, n
    return min(times)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        vdz = os.path.join(tmp, "items.vdz")
        sql = os.path.join(tmp, "items.sqlite")
        with vadevudez.create(vdz, page_size=4096) as db:
            for cls, obj, a, b, c in rows():
                db.save(vadevudez.Record(cls, obj, {1200: a, 1400: b, 1500: c}))
        con = sqlite3.connect(sql)
        con.execute("CREATE TABLE items (cls TEXT, obj TEXT, a1200 INTEGER, a1400 REAL, a1500 TEXT,"
                    " PRIMARY KEY (cls, obj)) WITHOUT ROWID")
        con.executemany("INSERT INTO items VALUES (?, ?, ?, ?, ?)", rows())
        con.commit()

        results = {}
        for mode in ("read", "percall"):
            db = vadevudez.open(None, vdz, mode)

            def walk():
                n = 0
                for rec in db:
                    n += 1
                return n
            results[f"vadevudez ({mode})"] = best(walk)
            db.close()

        def walk_sql():
            n = 0
            for row in con.execute("SELECT cls, obj, a1200, a1400, a1500 FROM items ORDER BY cls, obj"):
                n += 1
            return n
        results["sqlite3"] = best(walk_sql)
        con.close()

        base = results["sqlite3"]
        print(f"reading {N} records, best of {ROUNDS}:")
        for name, t in results.items():
            print(f"  {name:22s} {t * 1000:8.1f} ms  {t / N * 1e9:6.0f} ns/record  {base / t:5.2f}x sqlite3")


if __name__ == "__main__":
    main()
