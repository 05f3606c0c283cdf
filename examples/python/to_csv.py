"""Read a data file into a list of dicts and write them as CSV.

    python3 examples/python/to_csv.py DATAFILE [DICTIONARY] > out.csv

Each row holds the class and object identifiers and one column per
attribute; with a dictionary file the columns carry the attributes'
symbols, else their ids. Arrays and points are written as their Python
text; binary values as hex."""
import csv
import sys

import vadevudez


def read_rows(datafile, dictionary=None):
    with vadevudez.open(dictionary, datafile, "read") as db:
        names = {}
        if dictionary:
            names = {a.id: a.symbol for a in db.dictionary.attributes.values()}
        rows = []
        for rec in db:
            row = {"class": rec.cls, "object": rec.obj}
            for att_id, value in rec.attrs.items():
                if isinstance(value, bytes):
                    value = value.hex()
                row[names.get(att_id, str(att_id))] = value
            rows.append(row)
        return rows


def write_csv(rows, out):
    columns = ["class", "object"]
    for row in rows:
        columns += [c for c in row if c not in columns]
    writer = csv.DictWriter(out, fieldnames=columns)
    writer.writeheader()
    writer.writerows(rows)


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 3
    write_csv(read_rows(argv[1], argv[2] if len(argv) == 3 else None), sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
