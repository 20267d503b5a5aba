#!/usr/bin/env python3
"""Interleaved start-up runs of several programs: each round runs every program once, in a
new random order, so that a machine whose speed drifts during the measure (other work, clock
changes) weighs on all of them alike. Prints the median and mean wall time of each, and its
ratio to the first. Usage: paired.py ROUNDS PROGRAM...  (a program may carry arguments)."""
import random
import shlex
import statistics
import subprocess
import sys
import time


def run(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000


def main():
    rounds = int(sys.argv[1])
    programs = sys.argv[2:]
    commands = {p: shlex.split(p) for p in programs}
    times = {p: [] for p in programs}
    for p in programs:  # warm-up: file cache, fontconfig and shader caches
        for _ in range(3):
            run(commands[p])
    for _ in range(rounds):
        order = programs[:]
        random.shuffle(order)
        for p in order:
            times[p].append(run(commands[p]))
    first = statistics.median(times[programs[0]])
    for p in programs:
        median = statistics.median(times[p])
        print(f"{p}\n    median {median:6.1f} ms, mean {statistics.mean(times[p]):6.1f} ms, "
              f"{median / first:.2f}x the first")


if __name__ == "__main__":
    main()
