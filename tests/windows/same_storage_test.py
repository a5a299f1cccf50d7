#!/usr/bin/env python3
"""Converts one generated 5.x storage with the Linux migrel and with
migrel.exe under Wine, and compares the two 6.2 storages row by row: the same
entries under the same names, the same "hpf" files, and in storage.index and
every data file the same schema and the same rows of every table.

Usage: same_storage_test.py LINUX_BUILD_FOLDER MIGREL_EXE WINE_RUN
Exit 0 when the storages are the same, 1 (naming the first differences)
when not, 2 when a conversion failed."""

import pathlib
import sqlite3
import subprocess
import sys
import tempfile
import time


def windows_path(path):
    """The path as a Windows program under Wine names it (Z: is /)."""
    return "Z:" + str(path).replace("/", "\\")


def entries(storage):
    """Every file and folder below `storage`, by relative path; the -shm
    files a reader may leave are not part of a storage."""
    return sorted(str(p.relative_to(storage)) for p in storage.rglob("*")
                  if not p.name.endswith("-shm"))


def database_content(file):
    """Schema texts and every table's rows, ordered, of one SQLite file,
    read without changing it."""
    uri = "file:" + str(file) + "?immutable=1"
    with sqlite3.connect(uri, uri=True) as db:
        schema = db.execute(
            "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name").fetchall()
        tables = [name for kind, name, _, _ in schema if kind == "table"]
        db.text_factory = bytes  # messages compared as the bytes they are
        rows = {}
        for table in tables:
            rows[table] = db.execute(f'SELECT * FROM "{table}" ORDER BY rowid').fetchall()
    return schema, rows


def differences(linux, windows):
    found = []
    linux_entries, windows_entries = entries(linux), entries(windows)
    if linux_entries != windows_entries:
        only_linux = sorted(set(linux_entries) - set(windows_entries))
        only_windows = sorted(set(windows_entries) - set(linux_entries))
        found.append(f"entries differ: only Linux {only_linux[:5]}, only Windows {only_windows[:5]}")
    for name in linux_entries:
        if name not in windows_entries:
            continue
        a, b = linux / name, windows / name
        if a.name == "hpf" or a.name.endswith("-wal"):
            if a.read_bytes() != b.read_bytes():
                found.append(f"{name}: contents differ")
        elif a.name == "storage.index" or a.suffix == ".zrd":
            schema_a, rows_a = database_content(a)
            schema_b, rows_b = database_content(b)
            if schema_a != schema_b:
                found.append(f"{name}: schema differs")
            for table in rows_a:
                if rows_a[table] != rows_b.get(table):
                    found.append(f"{name}: rows of {table} differ "
                                 f"({len(rows_a[table])} against {len(rows_b.get(table) or [])})")
    return found


def main():
    linux_build, migrel_exe, wine_run = map(pathlib.Path, sys.argv[1:4])
    make_legacy = linux_build / "tools" / "migrel-make-legacy"
    migrel = linux_build / "src" / "cli" / "migrel"
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        failed = 0
        for case in CASES:
            result = compare(work / case["name"], case, make_legacy, migrel, migrel_exe, wine_run)
            failed = max(failed, result)
        return failed


# Each case: one generated 5.x storage converted by both systems. Berlin: a
# spring and an autumn change of the clocks inside the span, sources with
# names and without, every bank. Oslo in 1962 kept summer time where Berlin
# did not (the zone database's own zone for Oslo, not a link to Berlin's),
# laid out in hourly files, so a zone database that merged the two shows.
# Iceland, a link to Africa/Abidjan: the index records the name chosen.
CASES = [
    {"name": "berlin", "zone": "Europe/Berlin", "hours": "24", "sources": "25",
     "messages": "20000", "from": "2024-03-25", "days": "220"},
    {"name": "oslo-1962", "zone": "Europe/Oslo", "hours": "1", "sources": "5",
     "messages": "4000", "from": "1962-05-01", "days": "200"},
    {"name": "iceland", "zone": "Iceland", "hours": "24", "sources": "2",
     "messages": "300", "from": "2024-01-01", "days": "5"},
]


def compare(work, case, make_legacy, migrel, migrel_exe, wine_run):
    """Converts the case's storage on both systems and compares the results:
    0 the same, 1 different (printed), 2 a conversion failed."""
    legacy = work / "legacy"
    subprocess.run([make_legacy, "--folder", legacy, "--sources", case["sources"],
                    "--messages", case["messages"], "--from", case["from"], "--days", case["days"]],
                   check=True, stdout=subprocess.DEVNULL)
    options = ["--time-zone", case["zone"], "--hours-per-file", case["hours"], "--yes", "--quiet"]
    runs = {
        "Linux": [migrel, "convert", "-s", legacy, "-d", work / "linux"] + options,
        "Windows": [wine_run, migrel_exe, "convert", "-s", windows_path(legacy),
                    "-d", windows_path(work / "windows")] + options,
    }
    for system, command in runs.items():
        started = time.monotonic()
        done = subprocess.run(command, capture_output=True, text=True)
        print(f"{case['name']}: {system} conversion: {time.monotonic() - started:.1f} s")
        if done.returncode != 0:
            print(f"{system} conversion failed ({done.returncode}):\n{done.stdout}{done.stderr}")
            return 2
    found = differences(work / "linux", work / "windows")
    rows = sum(len(database_content(f)[1]["Syslogs"]) for f in (work / "linux").rglob("*.zrd"))
    if found:
        print(f"{case['name']}: the storages differ:\n  " + "\n  ".join(found[:20]))
        return 1
    print(f"{case['name']}: the same storage from both systems: "
          f"{len(entries(work / 'linux'))} entries, {rows} messages compared row by row")
    return 0

if __name__ == "__main__":
    sys.exit(main())
