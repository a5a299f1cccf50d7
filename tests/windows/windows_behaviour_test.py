#!/usr/bin/env python3
"""What migrel.exe does where Windows differs from Linux, run under Wine:
other names of the source folder (a second drive letter mapped onto it,
another case) are refused as the source itself; a destination whose lock
another process holds is refused naming that process; a source bank that
another process is writing is refused by check and convert alike, and keeps
every byte; a destination file another program holds open is named; folder
and file names outside the console's code page arrive, are printed whole and
name the files made; a stdout that cannot be written is named and fails the
command.

Usage: windows_behaviour_test.py LINUX_BUILD_FOLDER MIGREL_EXE HOLD_FILE_EXE WINE_RUN"""

import json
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


def migrel(*arguments, cwd=None):
    done = subprocess.run([WINE_RUN, MIGREL_EXE] + list(arguments), capture_output=True, cwd=cwd)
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

    def convert(self, destination, *more, source=None, cwd=None):
        return migrel("convert", "-s", source or windows_path(self.legacy), "-d", destination,
                      "--time-zone", "UTC", "--yes", "--quiet", *more, cwd=cwd)

    def check(self, destination, source=None, cwd=None):
        return migrel("check", "-s", source or windows_path(self.legacy), "-d", destination,
                      "--time-zone", "UTC", cwd=cwd)

    def test_other_names_of_the_source_are_the_source(self):
        # A free drive letter mapped onto the source folder, as subst maps one.
        letter = free_drive_letter()
        drive = WINE_PREFIX / "dosdevices" / f"{letter}:"
        drive.symlink_to(self.legacy)
        try:
            upper = windows_path(self.legacy.parent / self.legacy.name.upper())
            cases = [
                # A drive's root is never a destination at all.
                (f"{letter.upper()}:\\", "is the root of a drive or file system"),
                (f"{letter.upper()}:\\inside", "lies inside the source storage folder"),
                (upper, "is the source storage folder"),
                (upper + "\\", "is the source storage folder"),
                # Not there yet: the names alone, compared as Windows compares them.
                (upper + "\\new", "must not be the source storage folder, lie inside it"),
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

    def test_a_destination_of_400_characters_is_converted_checked_and_described(self):
        # Its data files' paths pass 260 characters (MAX_PATH) by far.
        destination = self.work / ("a" * 200) / ("b" * 170) / "dest"
        name = windows_path(destination)
        self.assertGreaterEqual(len(name), 400)
        for run in range(2):  # the second run empties the first one's storage
            with self.subTest(run=run):
                code, output = self.convert(name)
                self.assertEqual(code, 0, output)
                self.assertIn("Check:                   passed: 3,000 messages", output)
                self.assertNotIn("\\\\?\\", output)  # shown in its ordinary form
        code, output = migrel("info", name)
        self.assertEqual(code, 0, output)
        self.assertRegex(output, r"Data files: all [1-9][0-9]* pass quick_check")
        code, output = self.check(name)
        self.assertEqual(code, 0, output)
        self.assertIn("not empty", output)

    def test_path_forms_name_the_same_folder_or_are_refused_saying_why(self):
        # Each form, to convert and to check: converted into the folder it
        # names (and the check passing), or refused by both commands with the
        # same words and nothing created.
        area = self.work / "forms"
        area.mkdir()
        base = windows_path(area)
        root_relative = base[2:]  # "\\tmp\\...": the current drive's root (Z:)
        converted = [
            (base.replace("\\", "/") + "/slashes/dst", "slashes/dst"),
            (base + "\\trailing\\", "trailing"),
            ("\\\\?\\" + base + "\\extended", "extended"),
            ("\\\\.\\" + base + "\\device-form", "device-form"),
            (root_relative + "\\root-relative", "root-relative"),
        ]
        refused = [
            ("NUL", '"NUL" is the device NUL on Windows'),
            ("CON", '"CON" is the device CON'),
            ("AUX", '"AUX" is the device AUX'),
            ("nul.txt", '"nul.txt" is the device NUL'),
            (base + "\\COM1", '"COM1" is the device COM1'),
            (base + "\\d\\COM1", '"COM1" is the device COM1'),
            (base + "\\lpt1\\dst", '"lpt1" is the device LPT1'),
            ("Z:d", '"Z:d" is relative to the current folder of drive Z:'),
            (base + "\\dst.", '"dst." ends with a dot, which Windows drops: it would be "dst"'),
            (base + "\\dst ", '"dst " ends with a space'),
            ("\\\\?\\" + base + "\\dst ", '"dst " ends with a space'),
            (base + "\\dst:stream", '"dst:stream" names a stream'),
            (base + "\\a*b", "holds a character Windows allows in no name ('*')"),
            ("\\\\.\\pipe\\dst", "names a device or a volume"),
        ]
        for destination, folder in converted:
            with self.subTest(destination=destination):
                code, output = self.check(destination, cwd=area)
                self.assertEqual(code, 0, output)
                self.assertIn("convert would convert every message", output)
                code, output = self.convert(destination, cwd=area)
                self.assertEqual(code, 0, output)
                self.assertIn("Check:                   passed: 3,000 messages", output)
                self.assertTrue((area / folder / "storage.index").is_file(), output)
        made = sorted(p.name for p in area.iterdir())
        for destination, reason in refused:
            for command in (self.check, self.convert):
                with self.subTest(destination=destination, command=command.__name__):
                    code, output = command(destination, cwd=area)
                    self.assertEqual(code, 1, output)
                    self.assertIn("The destination storage folder cannot have this name.", output)
                    self.assertIn(reason, output)
                    self.assertNotIn("convert would convert", output)
        self.assertEqual(sorted(p.name for p in area.iterdir()), made)

    def test_record_files_named_as_devices_are_refused(self):
        destination = self.work / "records"
        cases = [
            ("--summary", "AUX.json", "Cannot create the summary file AUX.json: \"AUX.json\" is the device AUX"),
            ("--log", "NUL", "Cannot open the log file NUL: \"NUL\" is the device NUL"),
            ("--log", windows_path(self.work / "run.log:stream"), "names a stream"),
        ]
        for option, name, refusal in cases:
            with self.subTest(option=option, name=name):
                code, output = self.convert(windows_path(destination), option, name, cwd=self.work)
                self.assertEqual(code, 1, output)
                self.assertIn(refusal, output)
                self.assertFalse(destination.exists())

    def test_other_forms_of_the_source_are_read(self):
        # A folder name outside ASCII, and the extended-length form.
        source = self.work / "legacy_é"
        subprocess.run(["cp", "-r", self.legacy, source], check=True)
        for given in [windows_path(source), "\\\\?\\" + windows_path(self.legacy)]:
            with self.subTest(source=given):
                destination = windows_path(self.work / "from-forms")
                code, output = self.check(destination, source=given)
                self.assertEqual(code, 0, output)
                code, output = self.convert(destination, source=given)
                self.assertEqual(code, 0, output)
                self.assertIn("Check:                   passed: 3,000 messages", output)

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

    def converted(self, name):
        """A destination holding a converted storage."""
        destination = self.work / name
        code, output = self.convert(windows_path(destination))
        self.assertEqual(code, 0, output)
        return destination

    def test_a_destination_that_cannot_be_emptied_whole_is_refused_before_any_deletion(self):
        # A data file held open without delete sharing, or with the
        # read-only attribute (a file without write permission, as Wine
        # shows one): found by convert and by check before anything is
        # deleted, named; --force clears a read-only attribute.
        for hazard in ("held open", "read-only"):
            with self.subTest(hazard=hazard):
                destination = self.converted("hazard-" + hazard.replace(" ", "-"))
                entry = sorted(destination.rglob("*.zrd"))[-1]
                before = snapshot(destination)
                if hazard == "read-only":
                    entry.chmod(0o444)
                    named = "has the read-only attribute"
                    results = [self.convert(windows_path(destination)),
                               migrel("check", "-s", windows_path(self.legacy), "-d",
                                      windows_path(destination), "--time-zone", "UTC")]
                else:
                    named = "is open in another program"
                    with Holder("open", windows_path(entry)):
                        results = [self.convert(windows_path(destination), "--force"),
                                   migrel("check", "-s", windows_path(self.legacy), "-d",
                                          windows_path(destination), "--time-zone", "UTC",
                                          "--force")]
                for code, output in results:
                    self.assertEqual(code, 1, output)
                    self.assertIn(entry.name + ": " + named, output)
                    self.assertNotIn("Finished.", output)
                self.assertEqual(snapshot(destination), before)
                if hazard == "read-only":
                    code, output = self.convert(windows_path(destination), "--force")
                    self.assertEqual(code, 0, output)
                    self.assertIn("Check:                   passed", output)

    def test_links_of_the_host_system_in_the_destination_are_never_followed(self):
        # Wine opens a symbolic link of the host system as what it leads to,
        # and removing it would remove that (a file, a folder): refused by
        # convert and check, naming it, with nothing deleted. (A link or
        # junction that Windows shows as one is removed itself.)
        outside = self.work / "links-outside"
        outside.mkdir()
        (outside / "precious").write_text("keep me")
        (self.work / "precious-file").write_text("keep me too")
        for name, target in (("linked-folder", outside),
                             ("linked-file", self.work / "precious-file")):
            with self.subTest(link=name):
                destination = self.converted("links-" + name)
                day = sorted(p for p in destination.iterdir() if p.is_dir())[0]
                (day / name).symlink_to(target, target_is_directory=target.is_dir())
                before = snapshot(destination)
                for code, output in [self.convert(windows_path(destination), "--force"),
                                     migrel("check", "-s", windows_path(self.legacy), "-d",
                                            windows_path(destination), "--time-zone", "UTC",
                                            "--force")]:
                    self.assertEqual(code, 1, output)
                    self.assertIn(name + ": is a link that this system cannot remove", output)
                self.assertEqual(snapshot(destination), before)
                self.assertEqual((outside / "precious").read_text(), "keep me")
                self.assertEqual((self.work / "precious-file").read_text(), "keep me too")

    def test_drive_roots_and_system_folders_are_never_a_destination(self):
        letter = free_drive_letter()
        target = self.work / "drive-root"
        target.mkdir()
        (target / "precious").write_text("keep me")
        drive = WINE_PREFIX / "dosdevices" / f"{letter}:"
        drive.symlink_to(target)
        missing = windows_path(self.work / "no-source")
        try:
            for destination in (f"{letter.upper()}:\\", "C:\\", "C:\\windows", "C:\\Windows\\",
                                "C:\\Program Files", "C:\\ProgramData", "C:\\users"):
                with self.subTest(destination=destination):
                    # convert from a missing source: nothing but this rule
                    # stops it before the folder is touched.
                    source = windows_path(self.legacy) if destination.startswith(letter.upper()) else missing
                    code, output = migrel("convert", "-s", source, "-d", destination, "--yes",
                                          "--force", "--quiet")
                    self.assertEqual(code, 1, output)
                    self.assertIn("must not be a system folder", output)
                    code, output = migrel("check", "-s", windows_path(self.legacy), "-d",
                                          destination, "--force")
                    self.assertEqual(code, 1, output)
                    self.assertIn("a system folder (never emptied)", output)
            self.assertEqual((target / "precious").read_text(), "keep me")
            # The default destination below ProgramData stays allowed.
            code, output = migrel("check", "-s", windows_path(self.legacy), "-d",
                                  "C:\\ProgramData\\SyslogStorage")
            self.assertNotIn("must not be a system folder", output)
        finally:
            drive.unlink()

    def test_names_outside_the_code_page_arrive_and_print_whole(self):
        destination = self.work / "Données Zürich ∑"
        log = self.work / "Journal Zürich ∑.log"
        summary = self.work / "Résumé ∑.json"
        code, output = self.convert(windows_path(destination), "--log", windows_path(log),
                                    "--summary", windows_path(summary))
        self.assertEqual(code, 0, output)
        self.assertTrue((destination / "storage.index").is_file())
        # The run's records are made under the names given, and name the folders whole.
        self.assertIn(f"migrel convert: {windows_path(self.legacy)} -> {windows_path(destination)}",
                      log.read_text(encoding="utf-8"))
        self.assertEqual(json.loads(summary.read_text(encoding="utf-8"))["destination"],
                         windows_path(destination))
        code, output = migrel("info", windows_path(destination))
        self.assertEqual(code, 0, output)
        self.assertIn("Données Zürich ∑", output)

    def test_help_shows_windows_paths(self):
        for arguments in [("--help",), ("convert", "--help"), ("check", "--help"), ("info", "--help")]:
            with self.subTest(arguments=arguments):
                code, output = migrel(*arguments)
                self.assertEqual(code, 0, output)
                self.assertIn("C:\\ProgramData\\", output)
                self.assertNotIn("/var/lib", output)

    def test_info_describes_a_5x_storage(self):
        for arguments in [(), ("--json",)]:
            with self.subTest(arguments=arguments):
                code, output = migrel("info", windows_path(self.legacy), *arguments)
                self.assertEqual(code, 0, output)
                self.assertIn("errors", output)  # the first bank
                self.assertNotIn("terminate called", output)

    def test_a_stdout_that_cannot_be_written_is_named_and_fails_the_command(self):
        """A pipe whose reader has gone, as after `| head -1`: the conversion
        goes on to its end and exits with 3, info with 5, both naming
        standard output."""
        destination = self.work / "closed-stdout"
        cases = [
            (["convert", "-s", windows_path(self.legacy), "-d", windows_path(destination),
              "--time-zone", "UTC", "--yes", "--quiet"], 3,
             "Cannot write to standard output"),
            (["info", "--json", windows_path(destination)], 5,
             "Cannot write the report to standard output"),
        ]
        for arguments, expected, said in cases:
            with self.subTest(command=arguments[0]):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    done = subprocess.run([WINE_RUN, MIGREL_EXE] + arguments, stdout=write_end,
                                          stderr=subprocess.PIPE)
                finally:
                    os.close(write_end)
                error = done.stderr.decode("utf-8", errors="replace")
                self.assertEqual(done.returncode, expected, error)
                self.assertIn(said, error)
        code, output = migrel("info", windows_path(destination))
        self.assertEqual(code, 0, output)
        self.assertIn("pass quick_check", output)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
