#!/usr/bin/env python3
"""From pressing Play to the match screen, at real speed, through a local knightline-store.

    bench/screens/menu/pairing_time.py [--build build] [--pairs 50] [--batch 10]
    bench/screens/menu/pairing_time.py --crowd 100 [--accounts 10000] [--build build]
    ... [--store PATH]   the knightline-store to run (default: the build's own)

Each pair registers two new players who type a game code of their own (so pairs being
timed together never meet each other), press Play and wait; each device notes the
wall-clock time of Play and of its match screen opening (KNIGHTLINE_TRACE). A pairing
takes from the later of the two Play presses to the later of the two match screens.

Crowd mode: `--accounts` accounts nobody plays are seeded first; then N new players, no
codes and all in one band (new accounts), register and press Play within a few seconds of
each other. Each player's time runs from its own Play to its own match screen. A player
is paired one-sidedly when the player it met did not meet it; one never paired has no
match screen before its device ends.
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
from local_store import device_env, seed_accounts, start_store  # noqa: E402
import json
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


def run_crowd(bin_dir, url, work, players, timeout):
    procs = []
    for p in range(players):
        name = f"crowd{1000 + p}"
        env = device_env(work, name)
        procs.append((name, subprocess.Popen(
            [os.path.join(bin_dir, "knightline"), "--headless", "--store", url, "--user", name,
             "--register", f"pass-{name}-x", "--bot", "idle", "--timeout", str(timeout)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)))
    play, match, enemy = {}, {}, {}
    for name, proc in procs:
        out, err = proc.communicate()
        for line in err.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] in ("play", "match") and parts[1] == "1":
                (play if parts[0] == "play" else match)[name] = int(parts[2]) / 1000.0
        for line in out.splitlines():
            if line.startswith("{"):
                summary = json.loads(line)
                if summary.get("matches"):
                    enemy[name] = summary["matches"][0]["enemy"]
    names = [n for n, _ in procs]
    one_sided = [n for n in names if n in enemy and enemy.get(enemy[n]) != n]
    never = [n for n in names if n not in enemy]
    times = sorted(match[n] - play[n] for n in names if n in match and n in play and n in enemy)
    spread = max(play.values()) - min(play.values()) if play else 0.0
    return times, one_sided, never, spread


def crowd_main(args, bin_dir, store_dir):
    work = tempfile.mkdtemp(prefix="kl-crowd-")
    store, url = start_store(store_dir, work)
    try:
        seed_accounts(url, args.accounts)
        times, one_sided, never, spread = run_crowd(bin_dir, url, work, args.crowd, args.timeout)
    finally:
        store.terminate()
        store.wait()
        shutil.rmtree(work, ignore_errors=True)
    paired = len(times)
    line = (f"crowd {args.crowd} among {args.accounts} accounts (Play presses within "
            f"{spread:.1f} s): paired {paired}, one-sided {len(one_sided)}, never paired "
            f"{len(never)}")
    if times:
        p95 = times[min(len(times) - 1, int(0.95 * len(times)))]
        line += (f"; Play->match median {statistics.median(times):.2f} s  p95 {p95:.2f} s  "
                 f"max {times[-1]:.2f} s")
    print(line)
    if one_sided:
        print("one-sided:", " ".join(one_sided))
    sys.exit(0 if not one_sided else 1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--pairs", type=int, default=50)
    ap.add_argument("--batch", type=int, default=10)
    ap.add_argument("--crowd", type=int, default=0, help="players pressing Play together")
    ap.add_argument("--accounts", type=int, default=10000, help="accounts seeded (crowd mode)")
    ap.add_argument("--timeout", type=int, default=45, help="real seconds a crowd device runs")
    ap.add_argument("--store", help="the knightline-store binary (default: the build's own)")
    args = ap.parse_args()
    bin_dir = os.path.join(args.build, "bin")
    store_dir = bin_dir
    if args.store:
        if os.path.basename(args.store) != "knightline-store":
            sys.exit("--store names a knightline-store binary")
        store_dir = os.path.dirname(os.path.abspath(args.store))
    if args.crowd:
        crowd_main(args, bin_dir, store_dir)
        return
    work = tempfile.mkdtemp(prefix="kl-pairing-")
    store, url = start_store(store_dir, work)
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
