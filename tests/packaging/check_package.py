"""The Debian package, as a user's computer gets it.

check_package.py --build BUILD_DIR [--loaded FILE ...]

Makes the package with CPack (from what BUILD_DIR has built), unpacks it
with dpkg-deb -x into a temporary root and checks:
  - what it holds: the program alone in usr/bin (no relay-dev), the desktop
    entry (desktop-file-validate), the icon in the hicolor sizes, the guide
    with every picture it shows;
  - what it declares: the package owning each FILE the program loads by
    itself (late-loaded libraries, Qt plugins, Qt's Persian texts) is among
    its dependencies, as is the package of every library the program
    dlopens while starting;
  - that the unpacked program starts (offscreen, quitting once its window is
    up) with a throw-away HOME, as an ordinary user and, when the test runs as
    root, first as root and then as the ordinary user `nobody`, both with the
    computer's own temporary folder (/tmp, shared by every user): the database
    appears in that HOME's data folder and nowhere else, with its tables (the
    SQLite driver loaded), the SVG icon engine loaded (the button pictures),
    Qt's Persian texts found, and its socket gone from /tmp.
"""

import argparse
import glob
import hashlib
import os
import re
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile

NOBODY = 65534
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)
    return condition


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def need(tool):
    if not shutil.which(tool):
        sys.exit(f"{tool} is missing (scripts/install-deps installs it)")


def make_package(build, out):
    result = run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out])
    if result.returncode != 0:
        sys.exit("cpack failed:\n" + result.stdout + result.stderr)
    debs = glob.glob(os.path.join(out, "*.deb"))
    if len(debs) != 1:
        sys.exit(f"cpack made {debs}")
    return debs[0]


def depends_of(deb):
    field = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
    names = set()
    for item in field.split(","):
        for alternative in item.split("|"):
            name = alternative.strip().split(" ")[0].split("(")[0]
            if name:
                names.add(name.split(":")[0])
    return names


def owner_of(path):
    """The Debian package that installed `path` (or its real file), or None."""
    for candidate in (path, os.path.realpath(path)):
        result = run(["dpkg-query", "-S", candidate])
        if result.returncode == 0:
            return result.stdout.split(":")[0].split(",")[0].strip()
    return None


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", header[16:24])


def check_contents(root):
    usr_bin = os.path.join(root, "usr/bin")
    check(sorted(os.listdir(usr_bin)) == ["varzilsms"], f"usr/bin holds {os.listdir(usr_bin)}")
    check(os.access(os.path.join(usr_bin, "varzilsms"), os.X_OK), "usr/bin/varzilsms runs")
    everything = [os.path.join(d, f) for d, _, files in os.walk(root) for f in files]
    check(not [f for f in everything if "relay-dev" in f or "relay_dev" in f],
          "the local relay stays out of the package")

    desktop = os.path.join(root, "usr/share/applications/varzilsms.desktop")
    if check(os.path.isfile(desktop), "the desktop entry is there"):
        result = run(["desktop-file-validate", desktop])
        said = (result.stdout + result.stderr).strip()
        check(result.returncode == 0 and not said, "desktop-file-validate: " + said)
        with open(desktop, encoding="utf-8") as f:
            entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        check(entry.get("Name") == "پیامک مدرسه", f"Name={entry.get('Name')}")
        generic = entry.get("GenericName", "")
        check(generic != "" and generic.isascii(), f"English GenericName={generic}")
        check(entry.get("Exec", "").split(" ")[0] == "varzilsms", f"Exec={entry.get('Exec')}")
        check(entry.get("Icon") == "varzilsms", f"Icon={entry.get('Icon')}")

    icons = os.path.join(root, "usr/share/icons/hicolor")
    check(os.path.isfile(os.path.join(icons, "scalable/apps/varzilsms.svg")), "scalable icon")
    for size in ICON_SIZES:
        png = os.path.join(icons, f"{size}x{size}/apps/varzilsms.png")
        check(os.path.isfile(png) and png_size(png) == (size, size), f"icon {size}x{size}")

    guide_folder = os.path.join(root, "usr/share/varzilsms/guide")
    guide = os.path.join(guide_folder, "guide-fa.md")
    if check(os.path.isfile(guide), "the guide is there"):
        with open(guide, encoding="utf-8") as f:
            pictures = re.findall(r"!\[[^]]*\]\(([^)]+)\)", f.read())
        check(len(pictures) > 0, "the guide shows pictures")
        for picture in pictures:
            check(os.path.isfile(os.path.join(guide_folder, picture)), f"guide picture {picture}")


def socket_of(data_folder):
    """The local socket a program on that data folder listens on while it
    runs (app::SingleInstance::serverName), in the temporary folder."""
    digest = hashlib.sha256(os.path.normpath(data_folder).encode()).hexdigest()[:24]
    return os.path.join("/tmp", "varzilsms-" + digest)


def start(root, work, who, uid, depends):
    """Starts the unpacked program as `uid` with a HOME of its own."""
    home = os.path.join(work, "home-" + who)
    for folder in ("cwd", "run"):
        os.makedirs(os.path.join(home, folder))
    os.chmod(os.path.join(home, "run"), 0o700)
    for d, folders, files in os.walk(home):
        for entry in [d] + [os.path.join(d, e) for e in folders + files]:
            os.chown(entry, uid, uid)
    env = {
        "HOME": home,
        "PATH": "/usr/bin:/bin",
        "LC_ALL": "C.UTF-8",
        "QT_QPA_PLATFORM": "offscreen",
        "VARZILSMS_QUIT_WHEN_SHOWN": "1",
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        # No TMPDIR: the temporary folder is /tmp, as every user of the
        # computer has it.
        "LD_DEBUG": "files",
    }
    command = [os.path.join(root, "usr/bin/varzilsms")]
    if uid != os.geteuid():
        command = ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--"] + command
    try:
        result = run(command, env=env, cwd=os.path.join(home, "cwd"), timeout=60)
    except subprocess.TimeoutExpired:
        check(False, f"{who}: the program did not quit after start-up (a message box up?)")
        return
    said = result.stdout + result.stderr
    data = os.path.join(home, ".local/share/varzilsms")
    check(not os.path.exists(socket_of(data)),
          f"{who}: the program's socket is left in /tmp: {socket_of(data)}")
    if not check(result.returncode == 0, f"{who}: exit code {result.returncode}"):
        print("\n".join(line for line in said.splitlines() if "file=" not in line),
              file=sys.stderr)

    database = os.path.join(home, ".local/share/varzilsms/varzilsms.db")
    made = []
    for d, folders, files in os.walk(work):
        # the other user's start has a home of its own
        folders[:] = [f for f in folders if d != work or not f.startswith("home-")
                      or f == os.path.basename(home)]
        made += [os.path.join(d, f) for f in files if f == "varzilsms.db"]
    check(made == [database], f"{who}: the database in HOME's data folder and nowhere else: {made}")
    if os.path.isfile(database):
        with sqlite3.connect(database) as db:
            tables = {r[0].lower() for r in db.execute("SELECT name FROM sqlite_master")}
        check({"students", "teachers", "smstmp", "smspatern", "unit"} <= tables,
              f"{who}: the database has its tables: {sorted(tables)}")

    check("qtbase_fa.qm" not in said, f"{who}: Qt's Persian texts found")
    # (Qt asks for a variant of each plugin first, as libqsqlite.so.avx2,
    # which is not there.)
    loaded = {f for f in re.findall(r"file=(/\S+)\s+\[\d+\];\s+dynamically loaded by", said)
              if os.path.exists(f)}
    for plugin in ("libqsqlite.so", "libqsvgicon.so"):
        check(any(os.path.basename(f) == plugin for f in loaded), f"{who}: {plugin} loaded")
    for f in sorted(loaded):
        if f.startswith(root):
            continue
        package = owner_of(f)
        check(package in depends, f"{who}: loads {f} of {package}, which the package omits")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--loaded", nargs="*", default=[])
    args = parser.parse_args()
    for tool in ("cpack", "dpkg-deb", "dpkg-query", "dpkg-shlibdeps", "desktop-file-validate"):
        need(tool)

    work = tempfile.mkdtemp(prefix="varzilsms-package-")
    try:
        os.chmod(work, 0o755)  # the ordinary user reads the unpacked tree
        deb = make_package(args.build, os.path.join(work, "out"))
        root = os.path.join(work, "root")
        result = run(["dpkg-deb", "-x", deb, root])
        if result.returncode != 0:
            sys.exit("dpkg-deb -x failed: " + result.stderr)
        depends = depends_of(deb)
        shutil.rmtree(os.path.join(work, "out"))
        check_contents(root)

        for f in args.loaded:
            package = owner_of(f)
            check(package is not None and package in depends,
                  f"{f} (of {package}) is loaded by the program; the package does not depend on it")

        if os.geteuid() == 0:
            need("setpriv")
            start(root, work, "root", 0, depends)
            start(root, work, "nobody", NOBODY, depends)
        else:
            start(root, work, "user", os.geteuid(), depends)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
    print("package checked: " + os.path.basename(deb))


if __name__ == "__main__":
    main()
