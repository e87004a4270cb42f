#!/usr/bin/env python3
"""How long a move and a hand-over take to show on the other device, between pairs of
headless devices at real speed through a local knightline-store, and how many never
arrive; also each device's CPU and requests.

    bench/screens/match/move_latency.py [--build build] [--pairs 20] [--seconds 60]
        [--stagger 1.0] [--no-streams] [--store-arg=--max-connections-per-address=0 ...]

By default the store streams and each device watches its opponent's match record;
--no-streams starts the store with that option, so the devices poll once a second.

Each pair plays random moves. The mover's bot notes the wall-clock time of each move it
makes and of each Done, the other device the time it applies the move and the time its
own turn begins (KNIGHTLINE_TRACE). A move made more than --settle seconds before the
end that the other device never applied is counted as lost; a device that won with
"Enemy left!" against an opponent that was still playing is counted as a false win.
"""
import argparse
import bisect
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from local_store import device_env, start_store  # noqa: E402


# How much earlier than a Done the other device's trace of the turn it began may be stamped.
TRACE_SLACK = 0.25


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def quantiles(values):
    values = sorted(values)
    q = lambda f: values[min(len(values) - 1, int(f * len(values)))]
    return (f"{len(values)}  p50 {q(0.5):.3f} s  p95 {q(0.95):.3f} s  max {values[-1]:.3f} s  "
            f"mean {statistics.mean(values):.3f} s")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--pairs", type=int, default=20)
    ap.add_argument("--seconds", type=float, default=60, help="real seconds of play")
    ap.add_argument("--stagger", type=float, default=1.0,
                    help="at most this many seconds between two device starts")
    ap.add_argument("--settle", type=float, default=5.0,
                    help="moves this close to the end may still be on their way")
    ap.add_argument("--store-arg", action="append", default=[],
                    help="an extra option for knightline-store (repeatable)")
    ap.add_argument("--no-streams", action="store_true",
                    help="the store answers a streamed read as a plain one: the devices poll")
    args = ap.parse_args()
    if args.no_streams:
        args.store_arg.append("--no-streams")
    bin_dir = os.path.join(args.build, "bin")
    work = tempfile.mkdtemp(prefix="kl-latency-")
    store, url = start_store(bin_dir, work, ["--access-log", *args.store_arg],
                             stderr=open(os.path.join(work, "access.log"), "w"))
    devices = []
    started_at = time.time()
    end_at = time.time() + args.stagger * 2 * args.pairs + args.seconds
    for p in range(args.pairs):
        for me, enemy in ((f"w{p}", f"b{p}"), (f"b{p}", f"w{p}")):
            env = device_env(work, me)
            proc = subprocess.Popen(
                [os.path.join(bin_dir, "knightline"), "--headless", "--store", url, "--user", me,
                 "--match-with", enemy, "--bot", "random", "--timeout",
                 f"{end_at - time.time():.1f}"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
            devices.append((me, enemy, proc))
            # Devices start at any moment of a second, as two players' screens do.
            time.sleep(random.uniform(0, args.stagger))
    time.sleep(5)
    cpu0 = {me: cpu_seconds(proc.pid) for me, _, proc in devices}
    t0 = time.time()
    time.sleep(min(30, max(1, end_at - time.time() - 5)))
    cpu = {me: (cpu_seconds(proc.pid) - cpu0[me]) / (time.time() - t0) for me, _, proc in devices}
    traces, summaries = {}, {}
    for me, _, proc in devices:
        out, err = proc.communicate()
        traces[me] = {"moved": {}, "applied": {}, "done": [], "turn": [], "result": []}
        for line in err.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] in ("moved", "applied"):
                traces[me][parts[0]][int(parts[1])] = int(parts[2]) / 1000.0
            elif len(parts) == 3 and parts[0] in ("done", "turn", "result"):
                traces[me][parts[0]].append(int(parts[2]) / 1000.0)
        lines = [l for l in out.splitlines() if l.startswith("{")]
        summaries[me] = json.loads(lines[-1]) if lines else {}
    store.terminate()
    store.wait()
    requests = {}
    all_requests = 0
    with open(os.path.join(work, "access.log")) as f:
        for line in f:
            if re.match(r"(GET|PUT|PATCH|DELETE) /", line):
                all_requests += 1  # a streamed read is one request, however long it lives
            m = re.search(r"(GET|PUT|DELETE) /games1/(\w+)\.json", line)
            if m:
                requests.setdefault(m.group(2), []).append(m.group(1))
    shutil.rmtree(work, ignore_errors=True)

    # A side without a legal move loses as its turn begins: that turn is never played.
    def mated(name):
        return any(m.get("result") == "lost" and m.get("reason") == "Checkmate"
                   for m in summaries.get(name, {}).get("matches", []))

    latencies, handovers, lost, late = [], [], 0, 0
    slowest = (0.0, "", 0, 0.0)
    for me, enemy, _ in devices:
        for n, t in traces[me]["moved"].items():
            if n in traces[enemy]["applied"]:
                latencies.append(traces[enemy]["applied"][n] - t)
            elif t < end_at - args.settle:
                lost += 1
            else:
                late += 1
        turns = sorted(traces[enemy]["turn"])
        results = sorted(traces[me]["result"] + traces[enemy]["result"])
        for n, t in enumerate(traces[me]["done"], 1):
            # The bot traces its Done after the click has written the record, in whole
            # milliseconds: the other device's turn may be traced in the same millisecond,
            # or one before. Its previous turn began before this device's turn, seconds
            # earlier, so a turn traced a moment before the Done is this hand-over's.
            i = bisect.bisect_left(turns, t - TRACE_SLACK)
            # A Done that ends a match (the other side mated) hands over to no turn: the next
            # turn is the rematch's, and is no hand-over.
            r = bisect.bisect_right(results, t)
            if r < len(results) and (i >= len(turns) or results[r] <= turns[i]):
                continue
            if i < len(turns):
                handovers.append(max(0.0, turns[i] - t))
                slowest = max(slowest, (turns[i] - t, me, n, t - started_at))
            elif t < end_at - args.settle and not mated(enemy):
                handovers.append(float("inf"))  # a hand-over that never arrived
    never_handed = sum(1 for h in handovers if h == float("inf"))
    handovers = [h for h in handovers if h != float("inf")]
    false_wins = 0
    for me, _, _ in devices:
        # Every device plays until the end: any "Enemy left!" is a false one.
        matches = summaries.get(me, {}).get("matches", [])
        if any(m.get("reason") == "Enemy left!" for m in matches):
            false_wins += 1
    if not latencies:
        sys.exit("no moves were applied")
    print(f"pairs: {args.pairs}  mode: {'polled (--no-streams)' if args.no_streams else 'streamed'}"
          f"  store options: {' '.join(args.store_arg) or 'default'}")
    print(f"moves on the other screen: {quantiles(latencies)}")
    if handovers:
        print(f"hand-over (Done to Your Turn): {quantiles(handovers)}")
        print(f"slowest hand-over: {slowest[0]:.3f} s, from {slowest[1]}'s Done #{slowest[2]} "
              f"at {slowest[3]:.1f} s into the run")
    print(f"moves lost: {lost} (and {late} made in the last {args.settle:.0f} s, not counted)  "
          f"hand-overs that never arrived: {never_handed}  false \"Enemy left!\": {false_wins}")
    print(f"headless device CPU: mean {100 * statistics.mean(cpu.values()):.2f} %  "
          f"max {100 * max(cpu.values()):.2f} % of a core")
    gets = [r.count("GET") for r in requests.values()]
    puts = [r.count("PUT") for r in requests.values()]
    print(f"requests per device per second (every request the store logged, over "
          f"{end_at - started_at:.0f} s from the first start): "
          f"{all_requests / len(devices) / (end_at - started_at):.2f}")
    print(f"requests per device over the run (by address owner): "
          f"GET mean {statistics.mean(gets) if gets else 0:.0f}, PUT mean "
          f"{statistics.mean(puts) if puts else 0:.0f}")
    sys.exit(1 if lost or never_handed or false_wins else 0)


if __name__ == "__main__":
    main()
