#!/usr/bin/env python3
"""How long a move takes to show on the other device, between pairs of headless devices
at real speed through a local knightline-store; also each device's CPU and requests.

    bench/screens/match/move_latency.py [--build build] [--pairs 20] [--seconds 60]

Each pair plays random moves. The mover's bot notes the wall-clock time of each move it
makes, the other device the time it applies it (KNIGHTLINE_TRACE); the difference
is the latency of that move.
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from local_store import device_env, start_store  # noqa: E402
import time


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--pairs", type=int, default=20)
    ap.add_argument("--seconds", type=float, default=60)
    args = ap.parse_args()
    bin_dir = os.path.join(args.build, "bin")
    work = tempfile.mkdtemp(prefix="kl-latency-")
    store, url = start_store(bin_dir, work, ["--access-log"],
                             stderr=open(os.path.join(work, "access.log"), "w"))
    devices = []
    for p in range(args.pairs):
        for me, enemy in ((f"w{p}", f"b{p}"), (f"b{p}", f"w{p}")):
            env = device_env(work, me)
            proc = subprocess.Popen(
                [os.path.join(bin_dir, "knightline"), "--headless", "--store", url, "--user", me,
                 "--match-with", enemy, "--bot", "random", "--timeout",
                 str(args.seconds + 2 * args.pairs)],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
            devices.append((me, enemy, proc))
            # Devices start at any moment of a second, as two players' screens do.
            time.sleep(random.uniform(0, 1.0))
    time.sleep(5)
    cpu0 = {me: cpu_seconds(proc.pid) for me, _, proc in devices}
    t0 = time.time()
    time.sleep(30)
    cpu = {me: (cpu_seconds(proc.pid) - cpu0[me]) / (time.time() - t0) for me, _, proc in devices}
    traces = {}
    for me, _, proc in devices:
        _, err = proc.communicate()
        traces[me] = {"moved": {}, "applied": {}}
        for line in err.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] in ("moved", "applied"):
                traces[me][parts[0]][int(parts[1])] = int(parts[2])
    store.terminate()
    store.wait()
    latencies = []
    for me, enemy, _ in devices:
        for n, t in traces[me]["moved"].items():
            if n in traces[enemy]["applied"]:
                latencies.append((traces[enemy]["applied"][n] - t) / 1000.0)
    requests = {}
    with open(os.path.join(work, "access.log")) as f:
        for line in f:
            m = re.search(r"(GET|PUT|DELETE) /games1/(\w+)\.json", line)
            if m:
                requests.setdefault(m.group(2), []).append(m.group(1))
    shutil.rmtree(work, ignore_errors=True)
    if not latencies:
        sys.exit("no moves were applied")
    latencies.sort()
    q = lambda f: latencies[min(len(latencies) - 1, int(f * len(latencies)))]
    print(f"moves: {len(latencies)}  p50 {q(0.5):.3f} s  p95 {q(0.95):.3f} s  "
          f"max {latencies[-1]:.3f} s  mean {statistics.mean(latencies):.3f} s")
    print(f"headless device CPU: mean {100 * statistics.mean(cpu.values()):.2f} %  "
          f"max {100 * max(cpu.values()):.2f} % of a core")
    gets = [r.count("GET") for r in requests.values()]
    puts = [r.count("PUT") for r in requests.values()]
    print(f"requests per device over {args.seconds:.0f} s of play (by address owner): "
          f"GET mean {statistics.mean(gets) if gets else 0:.0f}, PUT mean "
          f"{statistics.mean(puts) if puts else 0:.0f}")


if __name__ == "__main__":
    main()
