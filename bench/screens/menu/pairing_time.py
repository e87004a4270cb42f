#!/usr/bin/env python3
"""From pressing Play to the match screen, at real speed, through a local knightline-store.

    bench/screens/menu/pairing_time.py [--build build] [--pairs 50] [--batch 10]

Each pair registers two new players who type a game code of their own (so pairs being
timed together never meet each other), press Play and wait; each device notes the
wall-clock time of Play and of its match screen opening (KNIGHTLINE_TRACE). A pairing
takes from the later of the two Play presses to the later of the two match screens.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from local_store import device_env, start_store  # noqa: E402
import time


def run_batch(bin_dir, url, work, first, count):
    procs = []
    for p in range(first, first + count):
        for who in ("a", "b"):
            name = f"{who}{p}"
            env = device_env(work, name)
            procs.append((p, subprocess.Popen(
                [os.path.join(bin_dir, "knightline"), "--headless", "--store", url, "--user", name,
                 "--register", f"pass-{name}-x", "--code", f"pair{p}", "--bot", "idle",
                 "--timeout", "22"],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)))
    events = {}
    for p, proc in procs:
        _, err = proc.communicate()
        for line in err.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] in ("play", "match"):
                events.setdefault(p, {}).setdefault(parts[0], []).append(int(parts[2]))
    times = []
    for p, e in events.items():
        if len(e.get("play", [])) == 2 and len(e.get("match", [])) == 2:
            times.append((max(e["match"]) - max(e["play"])) / 1000.0)
    return times


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--pairs", type=int, default=50)
    ap.add_argument("--batch", type=int, default=10)
    args = ap.parse_args()
    bin_dir = os.path.join(args.build, "bin")
    work = tempfile.mkdtemp(prefix="kl-pairing-")
    store, url = start_store(bin_dir, work)
    times = []
    for first in range(0, args.pairs, args.batch):
        times += run_batch(bin_dir, url, work, first, min(args.batch, args.pairs - first))
    store.terminate()
    store.wait()
    shutil.rmtree(work, ignore_errors=True)
    if not times:
        sys.exit("no pairings")
    times.sort()
    p95 = times[min(len(times) - 1, int(0.95 * len(times)))]
    print(f"pairings: {len(times)} of {args.pairs}  median {statistics.median(times):.2f} s  "
          f"p95 {p95:.2f} s  max {times[-1]:.2f} s")


if __name__ == "__main__":
    main()
