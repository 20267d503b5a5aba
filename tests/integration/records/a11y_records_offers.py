#!/usr/bin/python3
"""The records and offers pages as a screen reader meets them, over AT-SPI: the console runs on
a virtual display against a local backend with a few records; pages are chosen, buttons
pressed and the field read only through accessibility actions and interfaces.

Usage: a11y_records_offers.py BIN_DIR   (run inside tests/support/private-session)
"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

BIN = sys.argv[1]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def walk(node, depth=0):
    try:
        if depth > 1 and not node.getState().contains(pyatspi.STATE_SHOWING):
            return
        yield node
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                yield from walk(child, depth + 1)
    except Exception:
        return


def console_app():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and "tavelo" in (app.name or "").lower():
            return app
    return None


def find_all(role=None, name=None, contains=None):
    app = console_app()
    if app is None:
        return []
    out = []
    for n in walk(app):
        if role and n.getRoleName() != role:
            continue
        if name is not None and n.name != name:
            continue
        if contains is not None and contains not in (n.name or ""):
            continue
        out.append(n)
    return out


def a11y_bus_up():
    answer = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                             "org.a11y.Bus.GetAddress"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return answer.returncode == 0 and "unix:" in answer.stdout


def wait_for(fn, timeout=15.0):
    end = time.time() + timeout
    while time.time() < end:
        value = fn()
        if value:
            return value
        time.sleep(0.2)
    return fn()


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "click", "Press"):
            return action.doAction(i)
    return action.doAction(0)


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def main():
    # Inside the session's folder, which the database's own user may pass through.
    scratch = tempfile.mkdtemp(dir=os.environ.get("TAVELO_TEST_SCRATCH"))
    os.chmod(scratch, 0o711)
    procs = []
    try:
        backend = subprocess.Popen(
            [os.path.join(BIN, "tavelo-local-backend"), "--data", os.path.join(scratch, "db"), "--port", "0",
             "--seed", "empty", "--exit-on-stdin-eof"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(os.path.join(scratch, "backend.log"), "w"),
            text=True)
        procs.append(backend)
        line = backend.stdout.readline()
        if not line:
            sys.stdout.write(open(os.path.join(scratch, "backend.log")).read())
        ready = json.loads(line)
        pg = ready["pg"]

        def sql(statement):
            return subprocess.run(["psql", "-X", "-A", "-t", "-d", pg, "-c", statement], check=True,
                                  capture_output=True, text=True).stdout.strip()

        sql("INSERT INTO order_records (id, status, total_price, created_at) VALUES "
            "('rec-0001-aaaa', 'completed', 14000, '2024-03-05T17:07:09+03:00'), "
            "('rec-0002-bbbb', 'cancelled', 12.5, '2024-03-04T10:00:00+00:00')")
        config = os.path.join(os.environ.get("XDG_CONFIG_HOME", os.path.join(scratch, "config")), "Tavelo")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "TaveloAdmin.conf"), "w") as f:
            f.write("[General]\nsupabase_url=%s\nsupabase_anon_key=%s\n" % (ready["url"], ready["anon_key"]))
        cwd = os.path.join(scratch, "cwd")
        os.makedirs(cwd)
        with open(os.path.join(cwd, "supabase_service_key.txt"), "w") as f:
            f.write(ready["service_key"])

        # Xvfb picks a free display itself and names it once it accepts clients: on a busy
        # machine a fixed pause was too short, and two tests could pick the same number.
        ready_r, ready_w = os.pipe()
        procs.append(subprocess.Popen(["Xvfb", "-displayfd", str(ready_w), "-screen", "0", "1400x900x24"],
                                      pass_fds=(ready_w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        os.close(ready_w)
        named = b""
        while select.select([ready_r], [], [], 30)[0]:
            chunk = os.read(ready_r, 16)
            if not chunk:
                break
            named += chunk
            if named.endswith(b"\n"):
                break
        os.close(ready_r)
        check(named.strip().isdigit(), "the virtual display is up")
        os.environ["DISPLAY"] = ":%s" % named.strip().decode()
        # A client must get through before the console starts: a console that cannot reach
        # its display exits at once, and the run would only say the menu never showed.
        check(wait_for(lambda: subprocess.run(["xdpyinfo"], stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL).returncode == 0, 20),
              "the virtual display accepts clients")
        os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        os.environ["QT_QPA_PLATFORM"] = "xcb"
        procs.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # The console asks for the accessibility bus once, at start: a launcher that is not
        # registered yet (a cold, busy machine) leaves it unreadable for the whole run.
        check(wait_for(a11y_bus_up, 20), "the accessibility bus is up")
        console_log = os.path.join(scratch, "console.log")
        with open(console_log, "w") as log:
            procs.append(subprocess.Popen([os.path.join(BIN, "tavelo-admin")], cwd=cwd,
                                          stdout=log, stderr=subprocess.STDOUT))

        # Order records: the table, as rows of readable cells.
        tab = wait_for(lambda: find_all("page tab", "سجل الطلبات"), 30)
        check(bool(tab), "side menu entry of the order records")
        if not tab:
            # What the console said and what a screen reader sees of it, to tell why.
            sys.stdout.write(open(console_log).read()[-4000:])
            app = console_app()
            sys.stdout.write("console in the accessibility tree: %s\n" % (app is not None))
            if app is not None:
                for node in list(walk(app))[:60]:
                    sys.stdout.write("  %s '%s'\n" % (node.getRoleName(), node.name))
            return
        press(tab[0])
        # The page opens on the whole history: these records are years old, and a screen
        # reader finds them without choosing a period.
        table = wait_for(lambda: find_all("table", "سجل الطلبات"))
        check(bool(table), "the records table")
        headers = [n.name for n in find_all("table column header")]
        check(headers[:4] == ["رقم الطلب", "التاريخ", "المبلغ الإجمالي", "الحالة"], "column headers %s" % headers)
        first = wait_for(lambda: find_all("table cell", "#rec-0001..."))
        check(bool(first), "number cell of the newest record")
        if first:
            row = first[0].parent
            cells = [row.getChildAtIndex(i).name for i in range(row.childCount)]
            check(row.getRoleName() == "table row", "cells sit in a table row")
            check(cells == ["#rec-0001...", "2024-03-05 14:07:09", "14000 IQD", "مكتمل"],
                  "cells of the newest record %s" % cells)
        check(bool(find_all("table cell", "ملغي")), "the cancelled record's status cell")

        # Offers: the field named by its title, the buttons through their press action.
        press(find_all("page tab", "العروضات")[0])
        field = wait_for(lambda: [n for n in find_all(name="رابط العروض")
                                  if n.getState().contains(pyatspi.STATE_EDITABLE)])
        check(bool(field), "an editable text named by the title")
        if not field:
            return
        field = field[0]
        check(text_of(field) == "", "no link stored: empty field")
        sql("INSERT INTO offers (id, url) VALUES ('current', 'https://x.test/banner.png')")
        press(find_all("push button", "تحديث")[0])
        check(wait_for(lambda: text_of(field) == "https://x.test/banner.png"), "refresh shows the stored link")
        sql("UPDATE offers SET url = 'changed elsewhere' WHERE id = 'current'")
        press(find_all("push button", "حفظ")[0])
        check(bool(wait_for(lambda: find_all("alert", "تم الحفظ"))), "the saved notice is announced")
        check(wait_for(lambda: sql("SELECT url FROM offers WHERE id = 'current'") == "https://x.test/banner.png"),
              "save stored the field's link")
        press(find_all("push button", "حذف")[0])
        check(bool(wait_for(lambda: find_all("alert", "تم الحذف"))), "the deleted notice is announced")
        check(wait_for(lambda: sql("SELECT count(*) FROM offers") == "0"), "delete removed the link")
        check(wait_for(lambda: text_of(field) == ""), "the field is empty after delete")
    finally:
        for p in reversed(procs):
            p.terminate()
        for p in procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(scratch, ignore_errors=True)


main()
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
