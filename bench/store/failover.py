#!/usr/bin/env python3
"""Primary failovers under a write load, through a cluster of scripts/cluster.

    python3 bench/store/failover.py --store build/bin/knightline-store [--failovers 10]

Starts a cluster (three PostgreSQL servers under Patroni, two store front-ends), then, for
each failover, writes unique records through both front-ends from several threads, kills
the current primary's Patroni and PostgreSQL with SIGKILL, and keeps writing until the
writes are answered again. After the last failover it reads every record whose write was
acknowledged back from both front-ends. Prints, per failover, the seconds from the kill to
the first acknowledged write after it, and at the end the acknowledged writes lost (the
goal is 0) and the failed writes (refused while no primary was there; the devices send
those again).
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CLUSTER = ROOT / "scripts" / "cluster"


def put(url, body, timeout=5):
    request = urllib.request.Request(url, data=body.encode(), method="PUT")
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return answer.status
    except urllib.error.HTTPError as error:
        return error.code
    except Exception:
        return 0


def get(url, timeout=10):
    with urllib.request.urlopen(url, timeout=timeout) as answer:
        return json.loads(answer.read().decode())


def cluster(*args):
    out = subprocess.run([sys.executable, str(CLUSTER), *args], capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"cluster {' '.join(args)} failed: {out.stderr.strip()}")
    return json.loads(out.stdout) if out.stdout.strip() else None


class Writers:
    """Threads writing unique records round-robin through the front-ends."""

    def __init__(self, frontends, threads):
        self.frontends = frontends
        self.acknowledged = []
        self.failed = 0
        self.last_ack = 0.0
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.threads = [threading.Thread(target=self.run, args=(i,), daemon=True)
                        for i in range(threads)]
        self.serial = 0

    def run(self, index):
        n = 0
        while not self.stop.is_set():
            n += 1
            key = f"w{index}-{n}"
            frontend = self.frontends[(index + n) % len(self.frontends)]
            status = put(f"http://{frontend}/failover/{key}.json", json.dumps({"n": n}))
            with self.lock:
                if status == 200:
                    self.acknowledged.append(key)
                    self.last_ack = time.monotonic()
                else:
                    self.failed += 1
            if status != 200:
                time.sleep(0.05)

    def start(self):
        for thread in self.threads:
            thread.start()

    def finish(self):
        self.stop.set()
        for thread in self.threads:
            thread.join()


def primary_of(status):
    for database in status["databases"]:
        if database["role"] in ("master", "primary") and database["alive"]:
            return database
    return None


def kill_primary(status, directory):
    primary = primary_of(status)
    if primary is None:
        return False
    index = status["databases"].index(primary)
    pid_file = Path(directory) / f"pg{index}" / "data" / "postmaster.pid"
    postgres = int(pid_file.read_text().split()[0]) if pid_file.exists() else None
    for pid in (primary["pid"], postgres):
        if pid:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
    return True


def restart_member(directory, index, status):
    """Brings the killed member back as a replica, so the next failover has two to pick from."""
    config = Path(directory) / f"pg{index}" / "patroni.json"
    state_file = Path(directory) / "state.json"
    state = json.loads(state_file.read_text())
    argv = ["patroni", str(config)]
    preexec = None
    if os.geteuid() == 0:
        import pwd
        user = pwd.getpwnam("postgres")

        def preexec():
            os.setgid(user.pw_gid)
            os.initgroups(user.pw_name, user.pw_gid)
            os.setuid(user.pw_uid)
    log = open(Path(directory) / f"pg{index}" / "patroni.log", "ab")
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               start_new_session=True, preexec_fn=preexec)
    state["databases"][index]["pid"] = process.pid
    state_file.write_text(json.dumps(state, indent=1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--store", required=True)
    parser.add_argument("--failovers", type=int, default=10)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--dir", default=str(Path(os.environ.get("TMPDIR", "/tmp")) /
                                              "knightline-failover"))
    parser.add_argument("--base-port", type=int, default=15600)
    args = parser.parse_args()

    status = cluster("start", "--dir", args.dir, "--store", str(Path(args.store).resolve()),
                     "--base-port", str(args.base_port), "--frontends", "2")
    frontends = [fe["address"] for fe in status["frontends"]]
    if len(frontends) < 2:
        sys.exit("the store has no PostgreSQL storage")
    writers = Writers(frontends, args.threads)
    writers.start()
    recoveries = []
    try:
        for round_ in range(args.failovers):
            time.sleep(3)
            status = cluster("status", "--dir", args.dir)
            killed_at = time.monotonic()
            primary = primary_of(status)
            if primary is None or not kill_primary(status, args.dir):
                print(f"failover {round_ + 1}: no primary to kill", flush=True)
                recoveries.append(None)
                continue
            # Writes acknowledged before the kill are the old primary's; wait for one after it.
            deadline = killed_at + 60
            while time.monotonic() < deadline:
                with writers.lock:
                    if writers.last_ack > killed_at + 0.5:
                        break
                time.sleep(0.05)
            with writers.lock:
                seconds = writers.last_ack - killed_at if writers.last_ack > killed_at + 0.5 \
                    else None
            recoveries.append(seconds)
            print(f"failover {round_ + 1}: killed {primary['address']}, writes answered again "
                  f"after {seconds if seconds is None else round(seconds, 2)} s", flush=True)
            restart_member(args.dir, status["databases"].index(primary), status)
            # Until the old primary is a replica again, the cluster has one standby.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                now = cluster("status", "--dir", args.dir)
                if all(d["state"] == "running" for d in now["databases"]):
                    break
                time.sleep(0.5)
    finally:
        writers.finish()
    time.sleep(1)
    lost = 0
    for frontend in frontends:
        stored = get(f"http://{frontend}/failover.json", timeout=60) or {}
        missing = [key for key in writers.acknowledged if key not in stored]
        lost += len(missing)
        print(f"front-end {frontend}: {len(writers.acknowledged)} acknowledged, "
              f"{len(missing)} missing", flush=True)
    measured = [r for r in recoveries if r is not None]
    print(json.dumps({
        "failovers": args.failovers,
        "recovered": len(measured),
        "recovery_seconds": [round(r, 2) for r in measured],
        "recovery_max": round(max(measured), 2) if measured else None,
        "acknowledged": len(writers.acknowledged),
        "failed_writes": writers.failed,
        "acknowledged_lost": lost,
    }))
    cluster("stop", "--dir", args.dir)
    return 0 if lost == 0 and len(measured) == args.failovers else 1


if __name__ == "__main__":
    sys.exit(main())
