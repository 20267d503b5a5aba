#!/usr/bin/env python3
"""Checks the console as it is installed.

tree:    `cmake --install` into a scratch prefix; the desktop entry, icon and AppStream metadata
         pass their validators, and nothing but the console is installed.
package: `cpack -G DEB` into a scratch folder; the package's fields and dependencies, its files
         unpacked with `dpkg -x`, and the unpacked program started on a virtual display until
         its window is shown.
"""
import argparse
import configparser
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
from pathlib import Path

APP_ID = "com.tavelo.admin"
ARABIC_NAME = "لوحة الإدارة"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]
# What the console loads by name at run time (see app_startup.cpp): Qt's Arabic texts and the
# font families for text and emoji. The package that ships each must be a dependency.
TRANSLATIONS = ["qtbase_ar.qm", "qtdeclarative_ar.qm"]
FONT_FAMILIES = ["Noto Sans Arabic", "Noto Color Emoji"]

failures = []
started = time.monotonic()


def step(what):
    print(f"[{time.monotonic() - started:5.1f} s] {what}", flush=True)


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def read_desktop_entry(path):
    parser = configparser.RawConfigParser(interpolation=None, delimiters=("=",))
    parser.optionxform = str  # keys are case sensitive
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def check_tree(root):
    """Checks an installed tree whose prefix is root (P for `--prefix P`, ROOT/usr for a package)."""
    share = root / "share"
    binary = root / "bin" / "tavelo-admin"
    check(binary.is_file() and os.access(binary, os.X_OK), f"{binary} is not an executable")
    others = sorted(p.name for p in (root / "bin").iterdir() if p.name != "tavelo-admin")
    check(not others, f"bin/ holds more than the console: {others}")
    stray = [str(p) for p in root.rglob("*") if "local-backend" in p.name or "local_backend" in p.name]
    check(not stray, f"the local backend is installed: {stray}")

    copyright = share / "doc/tavelo-admin/copyright"
    check(copyright.is_file() and "Apache" in copyright.read_text(), f"{copyright} missing or lacks the font's licence")

    desktop = share / "applications" / "tavelo-admin.desktop"
    if check(desktop.is_file(), f"{desktop} missing"):
        result = run(["desktop-file-validate", str(desktop)])
        check(result.returncode == 0 and not result.stdout.strip(),
              f"desktop-file-validate: {result.stdout}{result.stderr}")
        entry = read_desktop_entry(desktop)
        expected = {"Type": "Application", "Name[ar]": ARABIC_NAME, "Name": "Tavelo Admin",
                    "Icon": "tavelo-admin", "Terminal": "false", "Exec": "tavelo-admin"}
        for key, value in expected.items():
            check(entry.get(key) == value, f"desktop entry {key}={entry.get(key)!r}, expected {value!r}")
        check("Office" in entry.get("Categories", "").split(";"),
              f"desktop entry categories {entry.get('Categories')!r} lack Office")

    svg = share / "icons/hicolor/scalable/apps/tavelo-admin.svg"
    if check(svg.is_file(), f"{svg} missing"):
        check(ET.parse(svg).getroot().tag == "{http://www.w3.org/2000/svg}svg", f"{svg} is not SVG")
    for size in ICON_SIZES:
        png = share / f"icons/hicolor/{size}x{size}/apps/tavelo-admin.png"
        if check(png.is_file(), f"{png} missing"):
            check(png_size(png) == (size, size), f"{png} is {png_size(png)}, not {size}x{size}")

    metainfo = share / "metainfo" / f"{APP_ID}.metainfo.xml"
    if check(metainfo.is_file(), f"{metainfo} missing"):
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo)])
        check(result.returncode == 0, f"appstreamcli validate: {result.stdout}{result.stderr}")
        component = ET.parse(metainfo).getroot()
        check(component.findtext("launchable") == desktop.name,
              f"metainfo launches {component.findtext('launchable')!r}, not {desktop.name}")
    # The tree as a whole: metadata, desktop entry and icon agree with each other.
    result = run(["appstreamcli", "validate-tree", "--no-net", str(root)])
    check(result.returncode == 0, f"appstreamcli validate-tree: {result.stdout}{result.stderr}")


def qml_module_closure(source, qml_dir):
    """The system QML modules the console's views import, with the modules those import."""
    wanted = set()
    for qml in (source / "src").rglob("*.qml"):
        wanted.update(re.findall(r"^\s*import\s+([A-Za-z][\w.]*)", qml.read_text(encoding="utf-8"), re.M))
    found, todo = {}, sorted(wanted)
    while todo:
        module = todo.pop()
        if module in found:
            continue
        qmldir = qml_dir / module.replace(".", "/") / "qmldir"
        found[module] = qmldir if qmldir.is_file() else None
        if not qmldir.is_file():
            continue  # our own module (built in), or a platform style that Debian lacks
        for line in qmldir.read_text().splitlines():
            words = line.split()
            if len(words) >= 2 and words[0] in ("import", "depends"):
                todo.append(words[1])
    return {m: q for m, q in found.items() if q}


def owning_packages(paths):
    """Path -> the installed package that ships it, in one query of dpkg's database."""
    resolved = {Path(p).resolve(): p for p in paths if Path(p).exists()}
    out = run(["dpkg-query", "-S", *map(str, resolved)]).stdout
    owners = {}
    for line in out.splitlines():
        package, _, path = line.partition(": ")
        if Path(path) in resolved:
            owners[resolved[Path(path)]] = package.split(":")[0].split(",")[0]
    return owners


def runtime_files(source, qt_paths):
    files = {}
    for module, qmldir in qml_module_closure(source, Path(qt_paths["QT_INSTALL_QML"])).items():
        files[f"QML module {module}"] = qmldir
    for name in TRANSLATIONS:
        files[f"translation {name}"] = Path(qt_paths["QT_INSTALL_TRANSLATIONS"]) / name
    for family in FONT_FAMILIES:
        listed = run(["fc-list", f"{family}", "file"]).stdout.split()
        files[f"font {family}"] = Path(listed[0].rstrip(":")) if listed else Path("/nonexistent")
    return files


def parse_depends(field):
    """Package names of a Depends field; for an alternative, every name it offers."""
    names = set()
    for item in field.split(","):
        for alternative in item.split("|"):
            name = alternative.strip().split(" ")[0].split(":")[0]
            if name:
                names.add(name)
    return names


def start_and_see_window(binary, scratch):
    """Starts binary on its own virtual display; True once a viewable window of the console
    titled with its Arabic name exists while the program still runs."""
    display_r, display_w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(display_w), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(display_w,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(display_w)
    with os.fdopen(display_r) as f:
        display = ":" + f.readline().strip()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8")
    env.pop("QML_IMPORT_PATH", None)
    env.pop("QML2_IMPORT_PATH", None)
    # Connection settings of the private session: an address nothing listens on, so the window
    # shows without a backend and without reaching out.
    conf = Path(env["XDG_CONFIG_HOME"]) / "Tavelo" / "TaveloAdmin.conf"
    conf.parent.mkdir(parents=True, exist_ok=True)
    conf.write_text("[General]\nsupabase_url=http://127.0.0.1:9\nsupabase_anon_key=anon\n")
    log = open(scratch / "console.log", "w+")
    app = subprocess.Popen([str(binary)], cwd=scratch, env=env, stdout=log, stderr=subprocess.STDOUT)
    seen = False
    try:
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline and app.poll() is None and not seen:
            time.sleep(0.3)
            tree = run(["xwininfo", "-root", "-tree"], env=env).stdout
            for wid in re.findall(r'^\s*(0x[0-9a-f]+) .*\("tavelo-admin" "TaveloAdmin"\)', tree, re.M):
                state = run(["xwininfo", "-id", wid], env=env).stdout
                name = run(["xprop", "-id", wid, "_NET_WM_NAME"], env=env).stdout
                if "IsViewable" in state and f'"{ARABIC_NAME}"' in name:
                    seen = True
        check(app.poll() is None, f"the installed console stopped with {app.returncode}")
        check(seen, "no window of the installed console was shown")
    finally:
        if app.poll() is None:
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(10)
            except subprocess.TimeoutExpired:
                app.kill()
        xvfb.terminate()
        xvfb.wait()
        if not seen:
            log.seek(0)
            print("console output:\n" + log.read())
        log.close()
    return seen


def test_tree(args, scratch):
    prefix = scratch / "prefix"
    result = run(["cmake", "--install", str(args.build), "--prefix", str(prefix)])
    if not check(result.returncode == 0, f"cmake --install: {result.stdout}{result.stderr}"):
        return
    check_tree(prefix)


def test_package(args, scratch):
    step("cpack -G DEB")
    result = run(["cpack", "-G", "DEB", "--config", str(args.build / "CPackConfig.cmake"),
                  "-B", str(scratch / "pkg")])
    debs = sorted((scratch / "pkg").glob("tavelo-admin_*.deb"))
    if not check(result.returncode == 0 and len(debs) == 1,
                 f"cpack made {[d.name for d in debs]}: {result.stdout}{result.stderr}"):
        return
    deb = debs[0]
    fields = {f: run(["dpkg-deb", "-f", str(deb), f]).stdout.strip()
              for f in ("Package", "Version", "Architecture", "Depends", "Maintainer", "Description")}
    print("package fields:", fields, flush=True)
    check(fields["Package"] == "tavelo-admin", f"package name {fields['Package']!r}")
    check(fields["Architecture"] == run(["dpkg", "--print-architecture"]).stdout.strip(),
          f"architecture {fields['Architecture']!r}")
    depends = parse_depends(fields["Depends"])
    step("dependencies")
    # Found by dpkg-shlibdeps from the binary, not written by hand.
    check({"libqt6quick6", "libqt6keychain1"} <= depends, f"no shared-library dependencies in {depends}")
    # Started by name, not linked: the route button hands its address to xdg-open.
    check("xdg-utils" in depends, f"xdg-utils is not among {depends}")
    qt_paths = {key: run([args.qtpaths, "--query", key]).stdout.strip()
                for key in ("QT_INSTALL_QML", "QT_INSTALL_TRANSLATIONS")}
    files = runtime_files(args.source, qt_paths)
    owners = owning_packages(files.values())
    for what, path in files.items():
        package = owners.get(path)
        if check(package, f"{what}: {path} is on no installed package"):
            check(package in depends, f"{what} comes from {package}, which the package does not depend on")

    step("dpkg -x and the unpacked tree")
    root = scratch / "root"
    result = run(["dpkg", "-x", str(deb), str(root)])
    if not check(result.returncode == 0, f"dpkg -x: {result.stderr}"):
        return
    outside = sorted(p.name for p in root.iterdir() if p.name != "usr")
    check(not outside, f"the package installs outside /usr: {outside}")
    check_tree(root / "usr")
    binary = root / "usr/bin/tavelo-admin"
    dynamic = run(["readelf", "-d", str(binary)]).stdout
    check("RPATH" not in dynamic and "RUNPATH" not in dynamic, "the packed program keeps a library search path")
    check(".debug_info" not in run(["readelf", "-S", str(binary)]).stdout, "the packed program is not stripped")
    step("starting the unpacked console")
    start_and_see_window(binary, scratch)
    step("done")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["tree", "package"])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--qtpaths", default="qtpaths6")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tavelo-install.") as tmp:
        {"tree": test_tree, "package": test_package}[args.what](args, Path(tmp))
    print(f"{args.what}: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
