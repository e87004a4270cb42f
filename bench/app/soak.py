#!/usr/bin/env python3
"""A soak: many headless devices register, play and re-pair through the real lobby of a
local knightline-store for a while, with the store killed and hung and devices killed in
the middle of a match now and then; at the end every account's coins are explained match
by match.

    bench/app/soak.py [--build build] [--minutes 20] [--devices 60] [--seed 1] [--speed 4]
        [--store-kills K] [--store-hangs H] [--device-kills D] [--keep]

Every device is a slot that runs one headless process after another: the first registers,
the later ones log in with the same home. A process plays 1 to 3 matches without a code
(Play, matchmaking by coins, the match to its end, Play again); most leave a match after
some own moves, some quit the app, some switch away and come back (in time or too late),
some just play. At seeded random moments the store is killed (SIGKILL, restarted on the
same port and database), hung (SIGSTOP for 3 to 35 s, then SIGCONT), or a device in the
middle of a match is killed (SIGKILL) and started again a few seconds later.

Coins: a new account has 200; a won match gives 100; a lost, left or quit match takes 100
(never below 0 once the menu is back); a match a device did not finish (killed, or ended by
its own --timeout) is taken as lost when that device next starts. The expected coins
follow these rules over every match an account played, in order; what the devices report
(each match's coins in their summaries, the coins read from the store when a process
first presses Play) and what the store shows (polled once a second) are set beside them.
A match a device's summary does not tell (it was killed) is reconstructed from the other
side's summary and the store's history; what cannot be is listed as unattributed.

Exits 1 when coins are unexplained or unattributed, or the run had errors.
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from local_store import device_env, start_store  # noqa: E402

START_COINS = 200
STAKE = 100
PAIR_WINDOW = 20.0  # seconds between the two sides' match screens of one match
GRACE = 240.0  # real seconds the last processes get to finish after the soak's time


def lost(coins):
    return max(0, coins - STAKE)


def won(coins):
    return coins + STAKE


# --- the store ---------------------------------------------------------------------------

class Store:
    """The store process, killed and restarted on the same port and database, or hung."""

    def __init__(self, bin_dir, work):
        self.bin_dir, self.work = bin_dir, work
        self.lock = threading.Lock()
        self.proc, self.url = start_store(bin_dir, work, stderr=subprocess.DEVNULL)
        self.port = re.search(r":(\d+)/", self.url).group(1)
        self.kills = self.hangs = self.failed_restarts = 0

    def kill_and_restart(self, down_seconds):
        with self.lock:
            self.proc.kill()
            self.proc.wait()
        time.sleep(down_seconds)
        for _ in range(20):  # the port may still be held for a moment
            proc = subprocess.Popen(
                [os.path.join(self.bin_dir, "knightline-store"), "--port", self.port, "--db",
                 os.path.join(self.work, "store.db")],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            if "http://" in proc.stdout.readline():
                with self.lock:
                    self.proc = proc
                self.kills += 1
                return
            proc.wait()
            time.sleep(0.5)
        self.failed_restarts += 1

    def hang(self, seconds, stop):
        with self.lock:
            self.proc.send_signal(signal.SIGSTOP)
        stop.wait(seconds)
        with self.lock:
            self.proc.send_signal(signal.SIGCONT)
        self.hangs += 1

    def close(self):
        with self.lock:
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGCONT)
                self.proc.terminate()
                try:
                    self.proc.wait(5)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()


def read_json(url, timeout=2.0):
    with urllib.request.urlopen(url, timeout=timeout) as answer:
        return json.loads(answer.read() or b"null")


class Watcher(threading.Thread):
    """Reads every account once a second; keeps each account's changes (the store keeps no
    history of its own). A change made and undone within a second, or while the store is
    down, is not seen."""

    def __init__(self, url, stop):
        super().__init__(daemon=True)
        self.url, self.stop = url + "users.json", stop
        self.history = {}  # name -> [(time, coins, enemy, in game)]
        self.lock = threading.Lock()
        self.failed_reads = 0

    def run(self):
        while not self.stop.wait(1.0):
            self.poll()

    def poll(self):
        try:
            tree = read_json(self.url) or {}
        except (OSError, ValueError):
            self.failed_reads += 1
            return False
        now = time.time()
        with self.lock:
            for name, record in tree.items():
                if not isinstance(record, dict):
                    continue
                entry = (now, record.get("Coins"), record.get("enemyUsername"),
                         bool(record.get("isInGame")))
                seen = self.history.setdefault(name, [])
                if not seen or seen[-1][1:] != entry[1:]:
                    seen.append(entry)
        return True

    def at(self, name, when):
        """The last reading of the account at or before `when` (or the first after it)."""
        with self.lock:
            seen = self.history.get(name, [])
            before = [e for e in seen if e[0] <= when]
            return before[-1] if before else (seen[0] if seen else None)

    def last(self, name):
        with self.lock:
            seen = self.history.get(name, [])
            return seen[-1] if seen else None


# --- the devices -------------------------------------------------------------------------

class Run:
    """One device process: its options, what its trace said, and its summary."""

    def __init__(self, name, index, args):
        self.name, self.index, self.args = name, index, args
        self.events = []  # (kind, count, wall time in s)
        self.start_coins = None
        self.asked_coins = False
        self.summary = None
        self.killed_at = None  # set when the soak killed it in the middle of a match
        self.cut = False  # killed by the soak after its time
        self.exit_code = None
        self.errors = []
        self.last_move = 0.0

    def option(self, flag):
        return self.args[self.args.index(flag) + 1] if flag in self.args else None

    def in_match(self, now):
        """In a match that is being played: a match screen after the last Play, a move
        within the last 3 s and the match open for at least 5 s."""
        marks = [e for e in self.events if e[0] in ("play", "match")]
        return (bool(marks) and marks[-1][0] == "match" and now - marks[-1][2] > 5 and
                now - self.last_move < 3)


class Devices:
    def __init__(self, bin_dir, work, url, args, stop, watcher):
        self.bin_dir, self.work, self.url, self.args = bin_dir, work, url, args
        self.stop, self.watcher = stop, watcher
        self.deadline = time.time() + args.minutes * 60
        self.lock = threading.Lock()
        self.procs = {}  # name -> (run, Popen) while running
        self.runs = {}  # name -> [Run]

    def options(self, rng, first, name):
        remaining = max(30.0, self.deadline - time.time())
        opts = ["--headless", "--store", self.url, "--user", name, "--speed", str(self.args.speed),
                "--bot", rng.choice(["random", "random", "greedy"]),
                "--matches", str(rng.randint(1, 3)),
                "--timeout", f"{min(300.0, remaining + GRACE / 2):.0f}"]
        opts += ["--register" if first else "--password", f"pw-{name}-soak"]
        ending = rng.random()
        # Own moves are counted over the whole process: one leave or quit per process.
        if ending < 0.7:
            opts += ["--leave-after", str(rng.randint(4, 50))]
        elif ending < 0.8:
            opts += ["--quit-after", str(rng.randint(4, 50)), "--on-exit", "quit"]
        if rng.random() < 0.25:
            back = rng.choice([3, 8, 15, 40, 80])  # game seconds; the patience is 25
            opts += ["--away-after", f"{rng.randint(2, 20)}:{rng.randint(1, 5)}:{back}"]
        return opts

    def slot(self, number):
        name = f"soak{number:03d}"
        rng = random.Random(f"{self.args.seed}-{name}")
        env = device_env(self.work, name)
        self.runs[name] = []
        index = 0
        while not self.stop.is_set() and time.time() < self.deadline:
            run = Run(name, index, self.options(rng, index == 0, name))
            self.runs[name].append(run)
            self.play(run, env)
            index += 1
            self.stop.wait(rng.uniform(1.0, 6.0))

    def play(self, run, env):
        proc = subprocess.Popen([os.path.join(self.bin_dir, "knightline"), *run.args],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=env)
        with self.lock:
            self.procs[run.name] = (run, proc)
        reader = threading.Thread(target=self.read_trace, args=(run, proc), daemon=True)
        reader.start()
        out = proc.stdout.read()
        proc.wait()
        reader.join(5)
        with self.lock:
            self.procs.pop(run.name, None)
        run.exit_code = proc.returncode
        lines = [l for l in out.splitlines() if l.startswith("{")]
        if lines:
            run.summary = json.loads(lines[-1])
        elif run.killed_at is None and not run.cut:
            run.errors.append(f"no summary (exit {proc.returncode})")
        if run.summary is not None and proc.returncode != 0:
            run.errors.append(f"exit {proc.returncode}")

    def read_trace(self, run, proc):
        for line in proc.stderr:
            parts = line.split()
            now = time.time()
            if len(parts) == 3 and parts[1].isdigit() and parts[2].isdigit():
                kind = parts[0]
                if kind in ("play", "match"):
                    run.events.append((kind, int(parts[1]), int(parts[2]) / 1000.0))
                    if kind == "play" and not run.asked_coins:
                        run.asked_coins = True
                        threading.Thread(target=self.note_start_coins, args=(run,),
                                         daemon=True).start()
                elif kind in ("moved", "applied", "done"):
                    run.last_move = now
            elif line.startswith("knightline:") and "warning" not in line:
                run.errors.append(line.strip())

    def note_start_coins(self, run):
        """The account's coins as the store holds them when the process first presses Play
        (the device has written them there by then; the store may be down a while)."""
        for _ in range(60):
            try:
                record = read_json(f"{self.url}users/{run.name}.json")
                if isinstance(record, dict):
                    run.start_coins = record.get("Coins")
                    return
            except (OSError, ValueError):
                pass
            if self.stop.wait(1.0):
                return

    def kill_one_in_match(self, rng):
        with self.lock:
            now = time.time()
            playing = [(run, proc) for run, proc in self.procs.values() if run.in_match(now)]
            if not playing:
                return None
            run, proc = rng.choice(sorted(playing, key=lambda rp: rp[0].name))
            run.killed_at = now
            proc.kill()
            return run.name

    def kill_all(self):
        """Ends every device still running: one in a match leaves it unfinished."""
        with self.lock:
            for run, proc in self.procs.values():
                if proc.poll() is None:
                    run.cut = True
                    run.killed_at = run.killed_at or time.time()
                    proc.kill()


# --- disturbances ------------------------------------------------------------------------

def schedule(args, rng):
    """Moments (s from the start) of every disturbance, at least 40 s apart, between 30 s
    and 90 s before the end (so that killed devices start again and settle)."""
    span = args.minutes * 60 - 120
    kinds = (["store-kill"] * args.store_kills + ["store-hang"] * args.store_hangs +
             ["device-kill"] * args.device_kills)
    rng.shuffle(kinds)
    if not kinds or span <= 0:
        return []
    step = span / len(kinds)
    return [(30 + i * step + rng.uniform(0, step / 2), kind) for i, kind in enumerate(kinds)]


def disturb(store, devices, plan, rng, stop, log):
    started = time.time()
    for at, kind in plan:
        if stop.wait(max(0.0, started + at - time.time())):
            return
        if kind == "store-kill":
            down = rng.uniform(0.5, 8.0)
            store.kill_and_restart(down)
            log.append(f"{time.time() - started:6.0f} s  store killed, back after {down:.1f} s")
        elif kind == "store-hang":
            seconds = rng.uniform(3.0, 35.0)
            log.append(f"{time.time() - started:6.0f} s  store hung for {seconds:.1f} s")
            store.hang(seconds, stop)
        else:
            name = None
            for _ in range(30):
                name = devices.kill_one_in_match(rng)
                if name or stop.wait(1.0):
                    break
            log.append(f"{time.time() - started:6.0f} s  device killed mid-match: "
                       f"{name or 'none was in a match'}")


# --- the accounting ----------------------------------------------------------------------

class Item:
    """One match of one account, or a change between two of its processes."""

    def __init__(self, name, when, kind, enemy=None, result=None, reason=""):
        self.name, self.when, self.kind = name, when, kind
        self.enemy, self.result, self.reason = enemy, result, reason
        self.observed = None  # the coin change the device (or the store's history) shows
        self.source = "device"
        self.rule = None  # the coins the rules expect after it, given the coins before
        self.partner = None

    def label(self):
        t = time.strftime("%H:%M:%S", time.localtime(self.when))
        what = self.kind if self.kind != "match" else f"match vs {self.enemy}"
        result = f" {self.result}" + (f" ({self.reason})" if self.reason else "")
        return f"{t} {what}{result if self.result else ''}"


def match_starts(run):
    return [e[2] for e in run.events if e[0] == "match"]


def classify(run, entry, made_before):
    """won, lost, left, quit or unfinished, from a summary's match entry."""
    if entry["result"] in ("won", "lost"):
        return entry["result"]
    span = range(made_before + 1, made_before + entry["moves_made"] + 2)
    if run.option("--leave-after") and int(run.option("--leave-after")) in span:
        return "left"
    if run.option("--quit-after") and int(run.option("--quit-after")) in span:
        return "quit"
    return "unfinished"


def items_of(name, runs, watcher):
    """Every match of an account in order, with the coin change each shows, and the
    changes between processes."""
    items = []
    prev_end = START_COINS  # the coins the last process left (as far as known)
    pending = None  # an unfinished match, settled (or not) when the device next starts
    for run in runs:
        starts = match_starts(run)
        if run.start_coins is not None:
            gap = run.start_coins - max(0, prev_end)
            if pending is not None:
                pending.observed = gap
                pending = None
            elif gap:
                item = Item(name, run.events[0][2],
                            "at its next start the store held other coins than the device "
                            "last had")
                item.observed, item.result = gap, None
                items.append(item)
            prev_end = run.start_coins
        coins = prev_end
        if run.summary is not None:
            made = 0
            for i, entry in enumerate(run.summary.get("matches", [])):
                when = starts[i] if i < len(starts) else (starts[-1] if starts else 0.0)
                result = classify(run, entry, made)
                item = Item(name, when, "match", entry.get("enemy"), result, entry.get("reason"))
                made += entry["moves_made"]
                if result == "unfinished":
                    pending = item
                else:
                    item.observed = entry["coins"] - max(0, coins)
                coins = entry["coins"]
                items.append(item)
            end = run.summary.get("coins", coins)
            if end != coins and pending is None:
                item = Item(name, items[-1].when if items else 0.0, "after its last match")
                item.observed = end - max(0, coins)
                items.append(item)
            prev_end = end
            continue
        # Killed: the trace tells its matches; their results come from the other side and
        # their coins from the store's history.
        marks = [e[0] for e in run.events if e[0] in ("play", "match")]
        for i, when in enumerate(starts):
            reading = watcher.at(name, when + 2)
            enemy = reading[2] if reading else None
            item = Item(name, when, "match", enemy, None)
            item.source = "store history"
            if i == len(starts) - 1 and run.killed_at is not None and marks[-1] == "match":
                item.result = "unfinished"
                item.reason = "stopped at the end of the soak" if run.cut else "killed mid-match"
                pending = item
                at_kill = watcher.at(name, run.killed_at)
                coins = at_kill[1] if at_kill and at_kill[1] is not None else coins
            else:
                after = watcher.at(name, starts[i + 1] if i + 1 < len(starts) else
                                   (run.killed_at or time.time()))
                if after and after[1] is not None:
                    item.observed = after[1] - max(0, coins)
                    coins = after[1]
            items.append(item)
        prev_end = coins
    return items


def pair_matches(items):
    """Pairs each account's match with the enemy's match against it that opened within
    PAIR_WINDOW s; fills in a killed side's result from the other's."""
    by_name = {}
    for item in items:
        if item.kind == "match":
            by_name.setdefault(item.name, []).append(item)
    for item in items:
        if item.kind != "match" or item.partner or not item.enemy:
            continue
        candidates = [o for o in by_name.get(item.enemy, [])
                      if o.partner is None and o.enemy == item.name and
                      abs(o.when - item.when) < PAIR_WINDOW]
        if candidates:
            other = min(candidates, key=lambda o: abs(o.when - item.when))
            item.partner, other.partner = other, item
    for item in items:
        if item.kind == "match" and item.result is None and item.partner is not None:
            other = item.partner.result
            if other in ("won", "lost", "left", "quit", "unfinished"):
                item.result = "lost" if other == "won" else "won"
                item.reason = "from the other side's summary"


def expected(result, coins):
    """The coins after a match by the rules, or None when the result is not known."""
    if result == "won":
        return won(coins)
    if result in ("lost", "left", "quit", "unfinished"):
        return lost(coins)
    return None


def account(name, items, final):
    """Walks an account's items in order: the coins the rules expect over all its matches,
    each match whose change differs from what the rules give from the coins it actually
    had, and the matches that cannot be checked."""
    coins, actual = START_COINS, START_COINS
    wrong, unattributed = [], []
    for item in sorted(items, key=lambda i: i.when):
        before, had = max(0, coins), max(0, actual)
        if item.observed is not None:
            actual = had + item.observed
        if item.kind != "match":
            wrong.append((item, 0, item.observed))
            coins = before  # the rules expect no change: it stays unexplained
        elif item.observed is None and item.result == "unfinished":
            unattributed.append(item)  # not started again: its charge is not due yet
        elif expected(item.result, before) is None:
            unattributed.append(item)
            coins = before + (item.observed or 0)
        else:
            if item.observed != expected(item.result, had) - had:
                wrong.append((item, expected(item.result, had) - had, item.observed))
            coins = expected(item.result, before)
    return {"name": name, "final": final, "expected": max(0, coins),
            "reported": max(0, actual), "wrong": wrong, "unattributed": unattributed}


def report(devices, watcher, store, log, args):
    if not watcher.poll():
        print("the store could not be read at the end")
    items, runs_all = [], []
    for name, runs in sorted(devices.runs.items()):
        items += items_of(name, runs, watcher)
        runs_all += runs
    pair_matches(items)
    results = []
    for name in sorted(devices.runs):
        last = watcher.last(name)
        final = last[1] if last else None
        results.append(account(name, [i for i in items if i.name == name], final))

    matches = [i for i in items if i.kind == "match"]
    pairs = [i for i in matches if i.partner is not None and i.name < i.partner.name]
    alone = [i for i in matches if i.partner is None]
    losing = ("lost", "left", "quit", "unfinished")
    both_won = [p for p in pairs if p.result == "won" and p.partner.result == "won"]
    both_lost = [p for p in pairs if p.result in losing and p.partner.result in losing]
    never = [n for n, runs in devices.runs.items() if not any(match_starts(r) for r in runs)]
    errors = [(r.name, r.index, e) for r in runs_all for e in r.errors]
    killed = [i for i in matches if i.reason == "killed mid-match"]

    print(f"soak: {args.devices} devices, {args.minutes:g} min, seed {args.seed}, speed "
          f"{args.speed:g}; {len(runs_all)} device processes")
    print(f"store: killed {store.kills} times (failed restarts {store.failed_restarts}), hung "
          f"{store.hangs} times; reads of the accounts that failed: {watcher.failed_reads}")
    for line in log:
        print("  " + line)
    print(f"matches: {len(pairs)} seen by both sides, {len(alone)} by one side only; "
          f"one-sided results: {len(both_won)} both won, {len(both_lost)} both lost")
    print(f"devices never paired: {len(never)}{' (' + ' '.join(never) + ')' if never else ''}")
    print(f"devices killed mid-match: {len(killed)}; charged at their next start: "
          f"{sum(1 for i in killed if i.observed is not None and i.observed < 0)}, not charged: "
          f"{sum(1 for i in killed if i.observed is not None and i.observed >= 0)}, never "
          f"started again: {sum(1 for i in killed if i.observed is None)}")
    total_final = sum(r["final"] or 0 for r in results)
    total_expected = sum(r["expected"] for r in results)
    print(f"coins: {len(results)} accounts hold {total_final}; the rules over their matches "
          f"give {total_expected} (start {START_COINS * len(results)}); the changes the "
          f"devices and the store's history show add up to "
          f"{sum(r['reported'] for r in results)}")
    bad = 0
    for r in results:
        diff = None if r["final"] is None else r["final"] - r["expected"]
        if not diff and not r["wrong"] and not r["unattributed"]:
            continue
        bad += 1
        print(f"  {r['name']}: holds {r['final']}, expected {r['expected']}, "
              f"unexplained {diff:+d}" if diff is not None else
              f"  {r['name']}: no account in the store")
        for item, want, got in r["wrong"]:
            shown = "unknown" if got is None else f"{got:+d}"
            print(f"    {item.label()}: changed {shown}, the rules say {want:+d} [{item.source}]")
        for item in r["unattributed"]:
            why = ("never started again, its charge not seen" if item.result == "unfinished"
                   else "result unknown")
            shown = "unknown" if item.observed is None else f"{item.observed:+d}"
            print(f"    {item.label()}: not attributed ({why}); changed {shown}")
    unexplained = sum(abs((r["final"] or 0) - r["expected"]) for r in results)
    loose = [i for r in results for i in r["unattributed"]]
    loose_coins = sum(abs(i.observed or 0) for i in loose)
    print(f"accounts with unexplained coins: {bad}; coins unexplained (sum of |difference|): "
          f"{unexplained}; matches not attributed: {len(loose)} (moving {loose_coins} coins); "
          f"errors: {len(errors)}")
    for name, index, error in errors[:20]:
        print(f"  error: {name} process {index}: {error}")
    return 1 if unexplained or loose_coins or errors else 0


# --- the run -----------------------------------------------------------------------------

def keep_record(work, devices, watcher):
    """What the accounting read, for a look afterwards."""
    with open(os.path.join(work, "soak.json"), "w") as f:
        json.dump({"runs": [{"name": r.name, "index": r.index, "args": r.args[5:],
                             "events": r.events, "start_coins": r.start_coins,
                             "summary": r.summary, "killed_at": r.killed_at, "cut": r.cut,
                             "exit": r.exit_code, "errors": r.errors}
                            for runs in devices.runs.values() for r in runs],
                   "history": watcher.history}, f, indent=1)


def interrupt(*_):
    raise KeyboardInterrupt


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--minutes", type=float, default=20.0)
    ap.add_argument("--devices", type=int, default=60)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--speed", type=float, default=4.0, help="clock speed of every device")
    ap.add_argument("--store-kills", type=int, default=None, help="default: one per 5 min")
    ap.add_argument("--store-hangs", type=int, default=None, help="default: one per 5 min")
    ap.add_argument("--device-kills", type=int, default=None,
                    help="default: one per 20 device-minutes")
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = ap.parse_args()
    if not 2 <= args.devices <= 80:
        sys.exit("--devices: 2 to 80 (the machine is shared)")
    per_five = max(1, round(args.minutes / 5))
    args.store_kills = per_five if args.store_kills is None else args.store_kills
    args.store_hangs = per_five if args.store_hangs is None else args.store_hangs
    if args.device_kills is None:
        args.device_kills = max(1, round(args.devices * args.minutes / 20))
    bin_dir = os.path.join(args.build, "bin")
    work = tempfile.mkdtemp(prefix="kl-soak-")
    stop = threading.Event()
    signal.signal(signal.SIGTERM, interrupt)
    store = Store(bin_dir, work)
    code = 1
    devices = None
    try:
        watcher = Watcher(store.url, stop)
        watcher.start()
        devices = Devices(bin_dir, work, store.url, args, stop, watcher)
        slots = [threading.Thread(target=devices.slot, args=(n,), daemon=True)
                 for n in range(args.devices)]
        for slot in slots:
            slot.start()
            time.sleep(0.2)
        rng = random.Random(args.seed)
        log = []
        chaos = threading.Thread(target=disturb,
                                 args=(store, devices, schedule(args, rng), rng, stop, log),
                                 daemon=True)
        chaos.start()
        end = devices.deadline + GRACE
        for slot in slots:
            slot.join(max(0.1, end - time.time()))
        devices.kill_all()
        for slot in slots:
            slot.join(10)
        chaos.join(40)
        stop.set()
        watcher.join(5)
        code = report(devices, watcher, store, log, args)
        if args.keep:
            keep_record(work, devices, watcher)
    except KeyboardInterrupt:
        print("interrupted: stopping every process", file=sys.stderr)
    finally:
        stop.set()
        if devices is not None:
            devices.kill_all()
            time.sleep(0.5)  # a slot may have been starting a process
            devices.kill_all()
        store.close()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print(f"scratch folder kept: {work}")
    sys.exit(code)


if __name__ == "__main__":
    main()
