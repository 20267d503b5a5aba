#!/usr/bin/env python3
"""scripts/run with the real local backend and everything else stubbed (the build, the set-up,
the console, its session and keyring; a display is pretended so no Xvfb starts).

Every command line the script starts, seen through strace, must be free of what the backend's
ready line holds: the keys, the staff password and the database connection. Any user of the
machine can read command lines in the process list. The stub console must still get the
sign-in on standard input, and the settings the address and the anonymous key.

Usage: check_run_secrets.py --source SOURCE_DIR --backend PATH_TO_tavelo-local-backend
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile


def write(path, text, mode=0o755):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--backend", required=True)
    args = ap.parse_args()
    strace = shutil.which("strace")
    if not strace:
        print("strace is missing (./scripts/setup installs it)", file=sys.stderr)
        return 1

    with tempfile.TemporaryDirectory(prefix="tavelo-run-") as tmp:
        # As root the cluster runs as postgres, which must reach the data folder.
        os.chmod(tmp, 0o755)
        top, stubs, out = (os.path.join(tmp, d) for d in ("tree", "stubs", "out"))
        for d in (f"{top}/scripts", f"{top}/build/bin", stubs, out):
            os.makedirs(d)
        shutil.copy(os.path.join(args.source, "scripts/run"), f"{top}/scripts/run")
        write(f"{top}/scripts/setup", "#!/bin/sh\nexit 0\n")
        os.symlink(os.path.abspath(args.backend), f"{top}/build/bin/tavelo-local-backend")
        # The console (started from .local/run): keeps its standard input and the ready line the
        # script holds at that moment, then leaves, which ends the script.
        write(f"{top}/build/bin/tavelo-admin",
              '#!/bin/sh\ncat >"$TAVELO_TEST_OUT/stdin"\ncp ../backend.json "$TAVELO_TEST_OUT/ready"\n')
        write(f"{stubs}/cmake", "#!/bin/sh\nexit 0\n")
        write(f"{stubs}/dbus-run-session", '#!/bin/sh\n[ "$1" = -- ] && shift\nexec "$@"\n')
        write(f"{stubs}/gnome-keyring-daemon", "#!/bin/sh\ncat >/dev/null\n")
        # The keyring's pid, as the bus names it: a process of our own for the clean-up to stop.
        write(f"{stubs}/dbus-send", '#!/bin/sh\nsleep 60 </dev/null >/dev/null 2>&1 &\necho "   uint32 $!"\n')

        env = {k: v for k, v in os.environ.items()
               if k not in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR")}
        env.update(PATH=f"{stubs}:{os.environ['PATH']}", DISPLAY=":4242", TAVELO_RUN_PORT="0",
                   TAVELO_TEST_OUT=out)
        trace = os.path.join(tmp, "execve.txt")
        run = subprocess.run(
            [strace, "-f", "-qq", "--seccomp-bpf", "-e", "trace=execve", "-s", "100000", "-o", trace,
             "bash", f"{top}/scripts/run"],
            env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=180)
        if run.returncode != 0 or not os.path.exists(f"{out}/ready"):
            print(f"scripts/run failed ({run.returncode}):\n{run.stdout}\n{run.stderr}", file=sys.stderr)
            return 1

        with open(f"{out}/ready") as f:
            ready = json.loads(f.readline())
        with open(trace) as f:
            lines = f.read().splitlines()
        failures = []
        for name in ("anon_key", "service_key", "staff_password", "pg"):
            # The line itself would print the secret: name the commands only.
            commands = sorted({line.split("[", 1)[-1].split(",", 1)[0] for line in lines if ready[name] in line})
            if commands:
                failures.append(f"{name} is on the command line of {', '.join(commands)}")
        with open(f"{out}/stdin") as f:
            if f.read() != f"{ready['staff_email']}\n{ready['staff_password']}\n":
                failures.append("the console did not get the e-mail and password on standard input")
        with open(f"{top}/.local/config/Tavelo/TaveloAdmin.conf") as f:
            settings = f.read().splitlines()
        for entry in (f"supabase_url={ready['url']}", f"supabase_anon_key={ready['anon_key']}"):
            if entry not in settings:
                failures.append(f"the settings lack {entry.split('=')[0]}")
        if os.path.exists(f"{top}/.local/backend.json"):
            failures.append("the ready line was left in .local/backend.json")
        for failure in failures:
            print(failure, file=sys.stderr)
        if not failures:
            print(f"ok: {len(lines)} command lines, none holds a secret")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
