#!/usr/bin/env python3
"""Fails when a file of the console includes one of a higher layer.

Layers, bottom up: supabase (the client library, which includes nothing of the console) and
platform; models; core; admin/services; the rest of admin (start-up, pages and their views).
A file may include its own layer and those below it. Includes by bare file name stay in the
file's own folder and are always fine.
"""
import pathlib
import re
import sys

LAYERS = [  # (path prefix, rank), most specific first
    ("supabase/", 0),
    ("platform/", 0),
    ("models/", 1),
    ("core/", 2),
    ("admin/services/", 3),
    ("admin/", 4),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def rank(path):
    for prefix, value in LAYERS:
        if path.startswith(prefix):
            return value
    return None


def main(src):
    src = pathlib.Path(src)
    problems = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        own_path = file.relative_to(src).as_posix()
        own = rank(own_path)
        if own is None:
            continue
        for included in INCLUDE.findall(file.read_text(encoding="utf-8")):
            if "/" not in included:
                continue
            other = rank(included)
            if other is None:
                continue
            # The client library knows nothing of the console, platform included.
            wrong = other > own or (own_path.startswith("supabase/") and not included.startswith("supabase/"))
            if wrong:
                problems.append(f"{own_path}: includes {included} (a higher layer)")
    for line in problems:
        print(line)
    print(f"{len(problems)} include(s) against the layering" if problems else "layering: every include points down")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "src"))
