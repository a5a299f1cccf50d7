#!/usr/bin/env python3
"""What migrel.exe does where Windows differs from Linux, run under Wine:
other names of the source folder (a second drive letter mapped onto it,
another case) are refused as the source itself; a destination whose lock
another process holds is refused naming that process; a source bank that
another process is writing is refused by check and convert alike, and keeps
every byte; a destination file
another program holds open is named; folder names outside the console's
code page arrive and are printed whole.

Usage: windows_behaviour_test.py LINUX_BUILD_FOLDER MIGREL_EXE HOLD_FILE_EXE WINE_RUN"""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

LINUX_BUILD, MIGREL_EXE, HOLD_FILE_EXE, WINE_RUN = map(pathlib.Path, sys.argv[1:5])
WINE_PREFIX = pathlib.Path(os.environ.get("WINEPREFIX", WINE_RUN.parent.parent / "build" / "wine-prefix"))


def windows_path(path):
    """The path as a Windows program under Wine names it (Z: is /)."""
    return "Z:" + str(path).replace("/", "\\")


def migrel(*arguments):
    done = subprocess.run([WINE_RUN, MIGREL_EXE] + list(arguments), capture_output=True)
    return done.returncode, (done.stdout + done.stderr).decode("utf-8", errors="replace")


def free_drive_letter():
    """A drive letter Wine does not map yet."""
    return next(l for l in "yxwvutsrqp" if not (WINE_PREFIX / "dosdevices" / f"{l}:").exists())


def snapshot(folder):
    """Every entry below `folder` with its size and modification time."""
    return sorted((str(p.relative_to(folder)), p.stat().st_size, p.stat().st_mtime_ns)
                  for p in folder.rglob("*"))


class Holder:
    """hold_file.exe holding a lock or a file until the block ends."""

    def __init__(self, *arguments):
        self.arguments = arguments

    def __enter__(self):
        self.process = subprocess.Popen([WINE_RUN, HOLD_FILE_EXE] + list(self.arguments),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("holding "):
            self.process.kill()
            raise RuntimeError(f"hold_file did not hold {self.arguments}: {line!r}")
        self.process_id = int(line.split()[1])
        return self

    def __exit__(self, *_):
        self.process.stdin.close()
        self.process.wait(timeout=60)
        self.process.stdout.close()


class WindowsBehaviourTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix="migrel-windows-"))
        cls.legacy = cls.work / "legacy"
        subprocess.run([LINUX_BUILD / "tools" / "migrel-make-legacy", "--folder", cls.legacy,
                        "--sources", "4", "--messages", "3000", "--days", "3"], check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.work], check=True)

    def convert(self, destination, *more):
        return migrel("convert", "-s", windows_path(self.legacy), "-d", destination,
                      "--time-zone", "UTC", "--yes", "--quiet", *more)

    def test_other_names_of_the_source_are_the_source(self):
        # A free drive letter mapped onto the source folder, as subst maps one.
        letter = free_drive_letter()
        drive = WINE_PREFIX / "dosdevices" / f"{letter}:"
        drive.symlink_to(self.legacy)
        try:
            upper = windows_path(self.legacy.parent / self.legacy.name.upper())
            cases = [
                (f"{letter.upper()}:\\", "is the source storage folder or contains it"),
                (f"{letter.upper()}:\\inside", "lies inside the source storage folder"),
                (upper, "is the source storage folder or contains it"),
                (upper + "\\", "is the source storage folder or contains it"),
            ]
            before = snapshot(self.legacy)
            for destination, refusal in cases:
                with self.subTest(destination=destination):
                    code, output = self.convert(destination)
                    self.assertEqual(code, 1, output)
                    self.assertIn(refusal, output)
            self.assertEqual(snapshot(self.legacy), before)
        finally:
            drive.unlink()

    def test_a_destination_on_another_drive_is_converted(self):
        letter = free_drive_letter()
        target = self.work / "other-drive"
        target.mkdir()
        drive = WINE_PREFIX / "dosdevices" / f"{letter}:"
        drive.symlink_to(target)
        try:
            code, output = self.convert(f"{letter.upper()}:\\storage")
            self.assertEqual(code, 0, output)
            self.assertIn("Check:                   passed", output)
            self.assertTrue((target / "storage" / "storage.index").is_file())
        finally:
            drive.unlink()

    def test_a_destination_beyond_260_characters_works_or_fails_naming_it(self):
        # The data files' paths pass 260 characters (MAX_PATH).
        destination = self.work / ("a" * 120) / ("b" * 120) / "dest"
        code, output = self.convert(windows_path(destination))
        if code == 0:
            self.assertIn("Check:                   passed", output)
        else:
            self.assertIn(windows_path(destination), output)
            self.assertNotIn("Check:                   passed", output)

    def test_a_destination_locked_by_another_process_names_it(self):
        destination = self.work / "locked"
        destination.mkdir()
        with Holder("lock", windows_path(destination)) as holder:
            code, output = self.convert(windows_path(destination))
        self.assertEqual(code, 1, output)
        self.assertIn(f"Another conversion into this folder is running (process {holder.process_id}).",
                      output)

    def test_a_source_bank_another_process_writes_is_refused(self):
        bank = self.legacy / "info.bank"
        before = snapshot(self.legacy)
        with Holder("write", windows_path(bank)):
            during = snapshot(self.legacy)
            for command in ("check", "convert"):
                with self.subTest(command=command):
                    more = ["--yes", "--quiet"] if command == "convert" else []
                    code, output = migrel(command, "-s", windows_path(self.legacy), "-d",
                                          windows_path(self.work / "written"), *more)
                    self.assertEqual(code, 1, output)
                    self.assertIn("info.bank: it is being written by another process (unknown)",
                                  output)
            self.assertEqual(snapshot(self.legacy), during)
        self.assertFalse((self.work / "written").exists())
        self.assertEqual(snapshot(self.legacy), before)

    def test_a_destination_file_held_open_elsewhere_is_named(self):
        destination = self.work / "held"
        code, output = self.convert(windows_path(destination))
        self.assertEqual(code, 0, output)
        held = sorted(destination.rglob("*.zrd"))[-1]
        with Holder("open", windows_path(held)):
            code, output = self.convert(windows_path(destination))
        self.assertEqual(code, 1, output)
        self.assertIn(held.name, output)
        self.assertNotIn("Finished.", output)

    def test_names_outside_the_code_page_arrive_and_print_whole(self):
        destination = self.work / "Données Zürich ∑"
        code, output = self.convert(windows_path(destination))
        self.assertEqual(code, 0, output)
        self.assertTrue((destination / "storage.index").is_file())
        code, output = migrel("info", windows_path(destination))
        self.assertEqual(code, 0, output)
        self.assertIn("Données Zürich ∑", output)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
