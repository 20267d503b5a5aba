# The screen reader relay of ./scripts/run: in a D-Bus session of its own, the console asks
# org.a11y.Bus for the accessibility bus and the screen reader's state, and gets the desktop's.
# Two buses of its own: a "desktop" one with a stand-in for the desktop's org.a11y.Bus, and a
# private one where the relay runs.
import os
import subprocess
import sys
import tempfile
import time

from gi.repository import Gio, GLib

RELAY = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "a11y-relay", "a11y-relay")
DESKTOP_A11Y = "unix:path=/tmp/desktop-a11y-bus"

if len(sys.argv) > 1 and sys.argv[1] == "desktop":
    # The stand-in: the address above, a screen reader that is on, IsEnabled off.
    xml = """<node><interface name="org.a11y.Bus"><method name="GetAddress">
      <arg type="s" direction="out"/></method></interface>
      <interface name="org.a11y.Status"><property name="IsEnabled" type="b" access="read"/>
      <property name="ScreenReaderEnabled" type="b" access="read"/></interface></node>"""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    values = {"IsEnabled": False, "ScreenReaderEnabled": True}
    for info in Gio.DBusNodeInfo.new_for_xml(xml).interfaces:
        bus.register_object("/org/a11y/bus", info,
                            lambda c, s, p, i, m, a, inv: inv.return_value(GLib.Variant("(s)", (DESKTOP_A11Y,))),
                            lambda c, s, p, i, name: GLib.Variant("b", values[name]), None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, "org.a11y.Bus", 0, lambda *_: print("ready", flush=True), None)
    bus.connect("closed", lambda *_: loop.quit())
    loop.run()
    sys.exit(0)


# A bus without service activation: a name that nobody owns stays unowned, whatever this
# machine has installed.
BUS_CONFIG = """<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
  <allow own="*"/></policy></busconfig>"""


def start_bus():
    config = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
    config.write(BUS_CONFIG)
    config.close()
    daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config.name, "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, text=True)
    address = daemon.stdout.readline().strip()
    os.unlink(config.name)
    return daemon, address


def ready(process):
    line = process.stdout.readline().strip()
    assert line == "ready", f"not ready: {line!r}"


def call(bus, interface, method, args, reply):
    return bus.call_sync("org.a11y.Bus", "/org/a11y/bus", interface, method, args,
                         GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 5000, None).unpack()


failures = []
desktop_bus, desktop_address = start_bus()
private_bus, private_address = start_bus()
try:
    desktop = subprocess.Popen([sys.executable, __file__, "desktop"], stdout=subprocess.PIPE, text=True,
                               env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=desktop_address))
    ready(desktop)
    relay = subprocess.Popen([sys.executable, RELAY, desktop_address], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=private_address))
    ready(relay)
    own = Gio.DBusConnection.new_for_address_sync(
        private_address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    checks = [
        ("address", call(own, "org.a11y.Bus", "GetAddress", None, "(s)"), (DESKTOP_A11Y,)),
        ("screen reader on", call(own, "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", ("org.a11y.Status", "ScreenReaderEnabled")), "(v)"), (True,)),
        ("enabled off", call(own, "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", ("org.a11y.Status", "IsEnabled")), "(v)"), (False,)),
    ]
    # The desktop's service gone: the state reads as off (accessibility stays off), the
    # address call fails as it would on the desktop.
    desktop.terminate()
    desktop.wait()
    time.sleep(0.2)
    checks.append(("gone: screen reader off", call(own, "org.freedesktop.DBus.Properties", "Get",
                                                   GLib.Variant("(ss)", ("org.a11y.Status", "ScreenReaderEnabled")),
                                                   "(v)"), (False,)))
    try:
        call(own, "org.a11y.Bus", "GetAddress", None, "(s)")
        failures.append("gone: the address call answered")
    except GLib.Error:
        pass
    for name, got, expected in checks:
        if got != expected:
            failures.append(f"{name}: {got!r} instead of {expected!r}")
    # The relay leaves with the private session.
    private_bus.terminate()
    private_bus.wait()
    try:
        relay.wait(timeout=5)
    except subprocess.TimeoutExpired:
        failures.append("the relay outlived its session")
        relay.kill()
finally:
    for process in (private_bus, desktop_bus):
        if process.poll() is None:
            process.terminate()
            process.wait()

for failure in failures:
    print("FAIL:", failure)
print("PASS" if not failures else f"{len(failures)} failed")
sys.exit(1 if failures else 0)
