#!/usr/bin/env python3
"""A hostile client against a real store on loopback: the orderBy cycle, stalled readers, an
import in one write and the first leaderboard page after a restart. Counts failures as well as
times; every loop is bounded in count and time.

    python3 bench/store/hostile.py --store build/bin/knightline-store --part cycle|stalled|import
        [--accounts 300000] [--seconds 20] [--store-cpus 0-5] [--readers 8] [--rewrites 8]
        [--import-body 512] [--dir /tmp/...]

cycle:   N accounts written child by child (users/<name>.json), 16 writers of Coins for
         --seconds, then again while one client cycles orderBy over 70 member names; write
         p50/p99/max and failures before/while, the cycle's answers by status, the store's
         VmRSS/VmHWM against --max-index-memory.
stalled: the same accounts under --max-answer-memory 64: 8 readers each start the whole users
         tree and stop reading, each followed by a rewrite of every account (PATCHes of
         users.json of 100,000 accounts, under --max-body 64 MiB); RSS against baseline + 64 MiB, and whether each stalled reader was closed.
import:  N accounts in as few writes of users.json as --max-body (--import-body, 512 MiB)
         allows (one PUT, then PATCHes when it does not fit), the Coins leaderboard and the looking query, then a restart:
         time to listening, the first leaderboard page and a PUT to an unrelated path sent with it.
"""

import argparse
import http.client
import json
import multiprocessing as mp
import os
import shutil
import socket
import statistics
import subprocess
import tempfile
import threading
import time
import urllib.parse

MEMBERS = ["Username", "enemyUsername", "GameCode", "isInGame", "Password",
           "isLookingForGame", "Coins", "isOnline", "CurrentGameLink"]
CYCLE = MEMBERS + [f"member{i}" for i in range(70 - len(MEMBERS))]


def account(i, looking=False):
    name = f"player{i}"
    return {"Username": name, "enemyUsername": "default1", "GameCode": "0", "isInGame": False,
            "Password": "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$Rdescudv",
            "isLookingForGame": looking, "Coins": (i * 7919) % 5000, "isOnline": looking,
            "CurrentGameLink": f"games1/{name}"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def memory_mib(pid):
    out = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(("VmRSS:", "VmHWM:")):
                out[line.split(":")[0]] = int(line.split()[1]) / 1024
    return out


def pct(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def summary(ms, failures):
    return (f"{len(ms)} writes, p50 {pct(ms, 0.5):.2f} ms, p99 {pct(ms, 0.99):.2f} ms, "
            f"max {max(ms, default=float('nan')):.1f} ms, failures {failures}")


class Store:
    def __init__(self, binary, db, options, cpus):
        self.port = free_port()
        command = ["taskset", "-c", cpus, binary, "--db", db, "--port", str(self.port)] + options
        self.command = " ".join(command)
        self.started = time.perf_counter()
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
        deadline = time.time() + 300
        for line in self.process.stdout:
            if "listening on" in line:
                break
            if time.time() > deadline:
                raise RuntimeError("the store did not start")
        else:
            raise RuntimeError("the store ended before listening")
        self.listening_s = time.perf_counter() - self.started
        threading.Thread(target=lambda: [None for _ in self.process.stdout], daemon=True).start()

    def memory(self):
        return memory_mib(self.process.pid)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def request(conn, method, path, body=None):
    start = time.perf_counter()
    conn.request(method, path, body=body, headers={"Content-Type": "application/json"})
    answer = conn.getresponse()
    data = answer.read()
    return answer.status, (time.perf_counter() - start) * 1000, data


def put_accounts(port, first, last, results):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    failures = 0
    for i in range(first, last):
        try:
            status, _, _ = request(conn, "PUT", f"/users/player{i}.json",
                                   json.dumps(account(i, i % 10000 == 0)))
            failures += status != 200
        except (OSError, http.client.HTTPException):
            failures += 1
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    results.put(failures)


def write_accounts(port, accounts, processes=16):
    results = mp.Queue()
    step = (accounts + processes - 1) // processes
    workers = [mp.Process(target=put_accounts,
                          args=(port, p * step, min(accounts, (p + 1) * step), results))
               for p in range(processes)]
    for w in workers:
        w.start()
    failures = sum(results.get() for _ in workers)
    for w in workers:
        w.join()
    return failures


def coin_writer(port, seed, accounts, seconds, results):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    ms, failures, n = [], 0, seed
    deadline = time.time() + seconds
    while time.time() < deadline and len(ms) < 200000:
        n = (n * 1103515245 + 12345) % 2**31
        try:
            status, took, _ = request(conn, "PUT", f"/users/player{n % accounts}/Coins.json",
                                      str(n % 1000))
            ms.append(took)
            failures += status != 200
        except (OSError, http.client.HTTPException):
            failures += 1
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    results.put((ms, failures))


def write_phase(port, accounts, seconds, writers=16):
    results = mp.Queue()
    workers = [mp.Process(target=coin_writer, args=(port, w + 1, accounts, seconds, results))
               for w in range(writers)]
    for w in workers:
        w.start()
    ms, failures = [], 0
    for _ in workers:
        one, bad = results.get()
        ms += one
        failures += bad
    for w in workers:
        w.join()
    return ms, failures


def sample_memory(store, stop, peaks):
    while not stop.is_set():
        m = store.memory()
        peaks["VmRSS"] = max(peaks.get("VmRSS", 0), m["VmRSS"])
        stop.wait(0.2)


def cycle_client(port, seconds, results):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    counts, ms, i = {}, [], 0
    deadline = time.time() + seconds
    while time.time() < deadline and i < 100000:
        member = CYCLE[i % len(CYCLE)]
        i += 1
        query = urllib.parse.quote(f'"{member}"')
        try:
            status, took, _ = request(conn, "GET", f"/users.json?orderBy={query}&limitToFirst=1")
            counts[status] = counts.get(status, 0) + 1
            ms.append(took)
        except (OSError, http.client.HTTPException):
            counts["error"] = counts.get("error", 0) + 1
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    results.put((counts, ms))


def part_cycle(args, db):
    store = Store(args.store, db, [], args.store_cpus)
    print(f"store: {store.command}")
    t = time.perf_counter()
    failures = write_accounts(store.port, args.accounts)
    print(f"wrote {args.accounts} accounts child by child in {time.perf_counter() - t:.0f} s, "
          f"failures {failures}")
    print(f"memory after writing: {store.memory()} MiB")
    ms, failures = write_phase(store.port, args.accounts, args.seconds)
    print(f"before: {summary(ms, failures)}; memory {store.memory()} MiB")
    results, stop, peaks = mp.Queue(), threading.Event(), {}
    sampler = threading.Thread(target=sample_memory, args=(store, stop, peaks))
    sampler.start()
    cycler = mp.Process(target=cycle_client, args=(store.port, args.seconds, results))
    cycler.start()
    ms, failures = write_phase(store.port, args.accounts, args.seconds)
    counts, cycle_ms = results.get()
    cycler.join()
    stop.set()
    sampler.join()
    print(f"while cycling: {summary(ms, failures)}")
    print(f"cycle answers by status: {counts}; per answer p50 {pct(cycle_ms, 0.5):.2f} ms, "
          f"p99 {pct(cycle_ms, 0.99):.2f} ms")
    print(f"memory: peak VmRSS {peaks['VmRSS']:.0f} MiB, now {store.memory()} MiB "
          f"(--max-index-memory default 1024 MiB)")
    store.stop()


def rewrite_all(port, accounts, generation, per_request=100000):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    failures = 0
    for first in range(0, accounts, per_request):
        body = {f"player{i}": dict(account(i), Coins=generation * 10 + i % 10)
                for i in range(first, min(accounts, first + per_request))}
        try:
            status, _, _ = request(conn, "PATCH", "/users.json", json.dumps(body))
            failures += status != 200
        except (OSError, http.client.HTTPException):
            failures += 1
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    return failures


def drain(s, received, seconds=60):
    """Reads the rest of a stalled answer: whole (valid JSON) or cut short by the store."""
    s.settimeout(10)
    parts, ended, deadline = [received], False, time.time() + seconds
    while time.time() < deadline:
        try:
            data = s.recv(1 << 20)
        except (socket.timeout, OSError):
            break
        if not data:
            ended = True
            break
        parts.append(data)
    s.close()
    head, _, body = b"".join(parts).partition(b"\r\n\r\n")
    if b"chunked" in head.lower():
        text, rest = [], body
        while rest:
            size, _, rest = rest.partition(b"\r\n")
            n = int(size or b"0", 16)
            if n == 0:
                break
            text.append(rest[:n])
            rest = rest[n + 2:]
        body = b"".join(text)
    try:
        json.loads(body)
        whole = "whole answer (valid JSON)"
    except ValueError:
        whole = "cut short (not valid JSON)"
    return (f"{'connection ended' if ended else 'no end: nothing for 10 s or over 60 s'}, "
            f"{len(body) / 2**20:.1f} MiB, {whole}")


def part_stalled(args, db):
    store = Store(args.store, db, ["--max-answer-memory", "64", "--max-body", str(64 << 20)],
                  args.store_cpus)
    print(f"store: {store.command}")
    if write_accounts(store.port, args.accounts):
        print("failures while writing the accounts")
    baseline = store.memory()
    print(f"baseline memory: {baseline} MiB; goal VmRSS <= {baseline['VmRSS'] + 64:.0f} MiB")
    stop, peaks = threading.Event(), {}
    sampler = threading.Thread(target=sample_memory, args=(store, stop, peaks))
    sampler.start()
    readers = []
    for r in range(args.rewrites):
        if r < args.readers:
            s = socket.create_connection(("127.0.0.1", store.port))
            s.sendall(b"GET /users.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            first = s.recv(4096)
            readers.append((s, first, first.split(b"\r\n", 1)[0].decode(errors="replace")))
        t = time.perf_counter()
        bad = rewrite_all(store.port, args.accounts, r + 1)
        print(f"{f'reader {r}: {readers[-1][2]!r}' if r < args.readers else 'no reader'}; "
              f"rewrite of {args.accounts} accounts {time.perf_counter() - t:.1f} s, "
              f"failures {bad}; memory {store.memory()} MiB", flush=True)
    time.sleep(2)
    stop.set()
    sampler.join()
    print(f"peak VmRSS {peaks['VmRSS']:.0f} MiB (baseline {baseline['VmRSS']:.0f} + "
          f"{peaks['VmRSS'] - baseline['VmRSS']:.0f} MiB); now {store.memory()} MiB")
    for r, (s, got, _) in enumerate(readers):
        print(f"stalled reader {r}: {drain(s, got)}")
    store.stop()


def timed_queries(port, path, count=200):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    ms, statuses, size = [], {}, 0
    for _ in range(count):
        status, took, data = request(conn, "GET", path)
        ms.append(took)
        statuses[status] = statuses.get(status, 0) + 1
        size = len(data)
    return (f"{path}: p50 {pct(ms, 0.5):.2f} ms, p99 {pct(ms, 0.99):.2f} ms, "
            f"max {max(ms):.1f} ms, statuses {statuses}, {size} bytes")


LEADERBOARD = "/users.json?orderBy=%22Coins%22&limitToLast=50"
LOOKING = "/users.json?orderBy=%22isLookingForGame%22&equalTo=true"


def part_import(args, db):
    most = args.import_body << 20
    store = Store(args.store, db, ["--max-body", str(most)], args.store_cpus)
    print(f"store: {store.command}")
    whole = json.dumps({f"player{i}": account(i, i % 10000 == 0) for i in range(args.accounts)})
    print(f"users.json of {args.accounts} accounts: {len(whole) / 2**20:.1f} MiB "
          f"(--max-body {args.import_body} MiB)")
    conn = http.client.HTTPConnection("127.0.0.1", store.port, timeout=600)
    per = args.accounts if len(whole) < most else int(args.accounts * most / len(whole) * 0.95)
    t = time.perf_counter()
    for n, first in enumerate(range(0, args.accounts, per)):
        body = json.dumps({f"player{i}": account(i, i % 10000 == 0)
                           for i in range(first, min(args.accounts, first + per))})
        status, took, data = request(conn, "PUT" if n == 0 else "PATCH", "/users.json", body)
        print(f"  {'PUT' if n == 0 else 'PATCH'} users.json of {len(body) / 2**20:.1f} MiB: "
              f"{status} in {took:.0f} ms {data[:80]!r}")
    print(f"imported in {time.perf_counter() - t:.1f} s; memory {store.memory()} MiB")
    del whole
    print(timed_queries(store.port, LEADERBOARD))
    print(timed_queries(store.port, LOOKING))
    ms = [request(conn, "PATCH", "/users.json", json.dumps({"player5": account(5)}))[1]
          for _ in range(10)]
    print(f"PATCH of one account to users.json: p50 {pct(ms, 0.5):.0f} ms, max {max(ms):.0f} ms")
    store.stop()

    store = Store(args.store, db, ["--max-body", str(most)], args.store_cpus)
    print(f"restart: listening after {store.listening_s * 1000:.0f} ms; memory {store.memory()}")
    out = {}

    def one(name, method, path, body=None):
        c = http.client.HTTPConnection("127.0.0.1", store.port, timeout=60)
        status, took, _ = request(c, method, path, body)
        out[name] = f"{status} in {took:.1f} ms"
    threads = [threading.Thread(target=one, args=("first leaderboard page", "GET", LEADERBOARD)),
               threading.Thread(target=one, args=("PUT to an unrelated path", "PUT",
                                                  "/elsewhere/probe.json", "1"))]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    print(f"after the restart: {out}")
    print(timed_queries(store.port, LEADERBOARD))
    store.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--store", required=True)
    parser.add_argument("--part", choices=["cycle", "stalled", "import"], required=True)
    parser.add_argument("--accounts", type=int, default=300000)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--store-cpus", default="0-5")
    parser.add_argument("--readers", type=int, default=8, help="stalled: readers that stop")
    parser.add_argument("--rewrites", type=int, default=8, help="stalled: rewrites, one a reader")
    parser.add_argument("--import-body", type=int, default=512,
                        help="import: --max-body in MiB (the store takes up to 1024)")
    parser.add_argument("--dir")
    args = parser.parse_args()
    folder = args.dir or tempfile.mkdtemp(prefix="kl-hostile-")
    os.makedirs(folder, exist_ok=True)
    db = os.path.join(folder, f"{args.part}.db")
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)
    try:
        {"cycle": part_cycle, "stalled": part_stalled, "import": part_import}[args.part](args, db)
    finally:
        if not args.dir:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
