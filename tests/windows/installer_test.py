#!/usr/bin/env python3
"""Builds the Windows installer from the build's programs (packaging/
stage-windows and make-msi), checks that it limits itself to the basic
interface, installs it with /passive (as the documentation says) into a
fresh Wine prefix,
checks what it put where (the programs, the zone database and the licences
in Program Files\\Migrel, the Start-menu entry "Migrel" leading to the
dialog, the folder on the system PATH), runs the installed migrel through
the PATH (its version, and a small conversion with its check), uninstalls
it, and checks that nothing of it is left: no folder in Program Files, no
Start-menu entry, no PATH entry, the rest of Program Files as before.

Usage: installer_test.py SOURCE_FOLDER LINUX_BUILD_FOLDER VERSION
Exit 0 when all holds, 1 naming what did not."""

import os
import pathlib
import subprocess
import sys
import tempfile

ENVIRONMENT_KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"


def windows_path(path):
    """The path as a Windows program under Wine names it (Z: is /)."""
    return "Z:" + str(path).replace("/", "\\")


class Wine:
    """Runs programs in a Wine prefix of its own."""

    def __init__(self, prefix):
        self.env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)  # quiet installs need no windows
        self.drive = prefix / "drive_c"
        subprocess.run(["wineboot", "--init"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait()

    def run(self, *args):
        return subprocess.run(["wine", *args], env=self.env, capture_output=True, text=True,
                              errors="replace", timeout=600)

    def wait(self):
        subprocess.run(["wineserver", "--wait"], env=self.env, check=False)

    def close(self):
        subprocess.run(["wineserver", "--kill"], env=self.env, check=False)

    def system_path(self):
        out = self.run("reg", "query", ENVIRONMENT_KEY, "/v", "Path").stdout
        return next((line.split("REG_EXPAND_SZ", 1)[-1].strip() for line in out.splitlines()
                     if "Path" in line and "REG_" in line), "")

    def program_files(self):
        folder = self.drive / "Program Files"
        return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))

    def start_menu_entries(self):
        return sorted(self.drive.rglob("Start Menu/Programs/Migrel.lnk"))


def main():
    source, linux_build, version = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="migrel-installer-") as tmp:
        tmp = pathlib.Path(tmp)
        stage, msi = tmp / "stage", tmp / f"migrel-{version}-win64.msi"
        subprocess.run([source / "packaging/stage-windows", stage], check=True)
        subprocess.run([source / "packaging/make-msi", stage, msi, version], check=True)

        wine = Wine(tmp / "prefix")
        try:
            before = wine.program_files()
            path_before = wine.system_path()
            # The package limits itself to the basic interface (a progress
            # bar), which a plain msiexec /i shows instead of nothing.
            properties = subprocess.run(["msiinfo", "export", msi, "Property"],
                                        capture_output=True, text=True, check=True).stdout
            expect("LIMITUI\t1" in properties.splitlines(),
                   "the package does not limit itself to the basic interface (LIMITUI)")
            # The install command the documentation gives.
            installed = wine.run("msiexec", "/i", windows_path(msi), "/passive")
            expect(installed.returncode == 0, f"install: exit {installed.returncode}")
            wine.wait()

            folder = wine.drive / "Program Files/Migrel"
            for name in ["migrel.exe", "migrel-gui.exe", "README.md", "docs/convert.md",
                         "docs/dialog.png", "tzdata/africa", "tzdata/windowsZones.xml",
                         "licenses/sqlite.txt"]:
                expect((folder / name).is_file(), f"not installed: Program Files\\Migrel\\{name}")
            # The README's links open among what was installed.
            links = subprocess.run([source / "scripts/check-doc-links", folder],
                                   capture_output=True, text=True)
            expect(links.returncode == 0, f"README links that do not open:\n{links.stdout}")
            entries = wine.start_menu_entries()
            expect(len(entries) == 1, f"Start-menu entries named Migrel: {entries}")
            if entries:
                link = entries[0].read_bytes()
                expect(b"migrel-gui.exe" in link or "migrel-gui.exe".encode("utf-16-le") in link,
                       "the Start-menu entry does not lead to migrel-gui.exe")
            expect(r"C:\Program Files\Migrel" in wine.system_path(),
                   f"not on the system PATH: {wine.system_path()}")

            # The installed program, found through the PATH as a user's
            # command prompt finds it.
            shown = wine.run("cmd", "/c", "migrel --version")
            expect(shown.stdout.strip() == f"migrel {version}",
                   f"migrel --version through the PATH printed {shown.stdout!r} {shown.stderr!r}")
            storage = tmp / "5x"
            subprocess.run([linux_build / "tools/migrel-make-legacy", "--folder", storage,
                            "--sources", "5", "--messages", "2000", "--from", "2024-03-30",
                            "--days", "2", "--seed", "4"], check=True, stdout=subprocess.DEVNULL)
            converted = wine.run("cmd", "/c", "migrel", "convert", "-s", windows_path(storage),
                                 "-d", windows_path(tmp / "62"), "--time-zone", "Europe/Berlin",
                                 "--yes")
            expect(converted.returncode == 0 and "Finished." in converted.stdout
                   and "passed: 2,000 messages" in converted.stdout,
                   f"conversion with the installed migrel: exit {converted.returncode}\n"
                   f"{converted.stdout[-800:]}{converted.stderr[-800:]}")

            removed = wine.run("msiexec", "/x", windows_path(msi), "/passive")
            expect(removed.returncode == 0, f"uninstall: exit {removed.returncode}")
            wine.wait()
            expect(not folder.exists(), "Program Files\\Migrel is still there after uninstalling")
            expect(wine.program_files() == before,
                   f"Program Files differs after uninstalling: "
                   f"{sorted(set(wine.program_files()) ^ set(before))[:10]}")
            expect(not wine.start_menu_entries(), "the Start-menu entry is still there")
            # Wine's installer leaves the separator it put before the
            # folder; an empty part of PATH means nothing.
            expect(wine.system_path().rstrip(";") == path_before.rstrip(";"),
                   f"the system PATH was {path_before!r}, is {wine.system_path()!r}")
        finally:
            wine.close()

    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print("installed, ran and uninstalled cleanly")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
