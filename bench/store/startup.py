#!/usr/bin/env python3
"""Start-up of one store front-end over many accounts: PostgreSQL against SQLite.

    python3 bench/store/startup.py --store build/bin/knightline-store [--accounts 1000000]
                                   [--runs 3] [--only postgres|sqlite]

Fills a database with N account records of the game's shape under users/ (written
straight into the store's tables, keys in the store's format: names joined by \\x01),
then starts knightline-store on it --runs times and prints, per storage, the seconds from
the start to "listening on" (the whole tree loaded) and the resident memory then (VmRSS)
and at its peak (VmHWM). PostgreSQL: a throwaway server of its own (initdb in a scratch
folder, a free loopback port; as root it runs as the postgres user), or --postgres-file
FILE for an existing database. SQLite: a file in the scratch folder.
"""

import argparse
import json
import os
import pwd
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

PG_BIN = Path("/usr/lib/postgresql/15/bin")


def account(i):
    name = f"acct{1000000 + i}"
    record = {"Username": name, "enemyUsername": "default1", "GameCode": "",
              "isInGame": False, "Password": "pw", "isLookingForGame": False,
              "Coins": (i * 7919) % 5000, "isOnline": False, "CurrentGameLink": ""}
    return "users\x01" + name, json.dumps(record, separators=(",", ":"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def as_database_user():
    if os.geteuid() != 0:
        return {}
    user = pwd.getpwnam("postgres")

    def demote():
        os.setgid(user.pw_gid)
        os.initgroups(user.pw_name, user.pw_gid)
        os.setuid(user.pw_uid)
    return {"preexec_fn": demote}


class ThrowawayPostgres:
    """One PostgreSQL server in `folder`, trust authentication on loopback only."""

    def __init__(self, folder):
        self.folder = folder
        if os.geteuid() == 0:
            user = pwd.getpwnam("postgres")
            os.chown(folder, user.pw_uid, user.pw_gid)
        subprocess.run([str(PG_BIN / "initdb"), "-D", str(folder / "data"), "-U", "postgres",
                        "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync"],
                       check=True, capture_output=True, **as_database_user())
        self.port = free_port()
        self.process = subprocess.Popen(
            [str(PG_BIN / "postgres"), "-D", str(folder / "data"), "-p", str(self.port),
             "-c", "listen_addresses=127.0.0.1", "-c", f"unix_socket_directories={folder}",
             "-c", "logging_collector=on", "-c", f"log_directory={folder / 'log'}",
             "-c", "shared_buffers=512MB"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **as_database_user())
        deadline = time.monotonic() + 30
        while subprocess.run([str(PG_BIN / "pg_isready"), "-q", "-h", "127.0.0.1", "-p",
                              str(self.port)]).returncode != 0:
            if time.monotonic() > deadline:
                sys.exit("startup: the throwaway PostgreSQL did not start")
            time.sleep(0.2)
        self.conninfo_file = folder / "conninfo"
        self.conninfo_file.write_text(
            f"host=127.0.0.1 port={self.port} dbname=postgres user=postgres\n")

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=60)


def libpq_env(conninfo):
    """The connection's settings as libpq's variables: a password never goes on a command line."""
    names = {"host": "PGHOST", "port": "PGPORT", "dbname": "PGDATABASE", "user": "PGUSER",
             "password": "PGPASSWORD", "connect_timeout": "PGCONNECT_TIMEOUT"}
    env = dict(os.environ)
    for pair in conninfo.split():
        key, _, value = pair.partition("=")
        if key in names:
            env[names[key]] = value
    return env


def run_store(store, storage_args, expect_accounts=0):
    """Starts the store; the seconds to "listening on", VmRSS and VmHWM then (MiB)."""
    started = time.monotonic()
    process = subprocess.Popen([store, "--listen", "127.0.0.1", "--port", "0", *storage_args],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline()
    seconds = time.monotonic() - started
    if not line.startswith("listening on "):
        process.kill()
        sys.exit(f"startup: the store did not start ({line.strip()!r})")
    memory = {}
    for status_line in Path(f"/proc/{process.pid}/status").read_text().splitlines():
        key, _, value = status_line.partition(":")
        if key in ("VmRSS", "VmHWM"):
            memory[key] = int(value.split()[0]) / 1024
    if expect_accounts:
        # The last account is there: the whole tree was loaded.
        key, value = account(expect_accounts - 1)
        url = line.split()[-1] + "users/" + key.split("\x01")[1] + ".json"
        with urllib.request.urlopen(url, timeout=30) as answer:
            if answer.read().decode() != value:
                sys.exit(f"startup: {url} does not answer the stored account")
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=60)
    return seconds, memory["VmRSS"], memory["VmHWM"]


def fill_postgres(store, conninfo_file, accounts):
    run_store(store, ["--postgres-file", str(conninfo_file)])  # makes the tables
    env = libpq_env(conninfo_file.read_text().strip())
    copy = subprocess.Popen([str(PG_BIN / "psql"), "-v", "ON_ERROR_STOP=1", "-qc",
                             "COPY kl_documents(key, value) FROM STDIN"],
                            stdin=subprocess.PIPE, env=env, text=True)
    for i in range(accounts):
        key, value = account(i)
        # COPY's text format: a backslash escapes, so double it; tabs and line feeds never occur.
        copy.stdin.write(key + "\t" + value.replace("\\", "\\\\") + "\n")
    copy.stdin.close()
    if copy.wait() != 0:
        sys.exit("startup: COPY failed")
    subprocess.run([str(PG_BIN / "psql"), "-qc", "VACUUM ANALYZE kl_documents"], env=env,
                   check=True)


def fill_sqlite(store, path, accounts):
    run_store(store, ["--db", str(path)])  # makes the table
    db = sqlite3.connect(path)
    with db:
        db.executemany("INSERT INTO documents(key, value) VALUES (?, ?)",
                       (account(i) for i in range(accounts)))
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()


def measure(name, store, storage_args, runs, accounts):
    results = [run_store(store, storage_args, accounts) for _ in range(runs)]
    for i, (seconds, rss, hwm) in enumerate(results):
        print(f"{name} run {i + 1}: listening after {seconds:.2f} s, "
              f"RSS {rss:.0f} MiB, peak {hwm:.0f} MiB", flush=True)
    return {"storage": name, "runs": runs,
            "seconds_median": round(statistics.median(r[0] for r in results), 2),
            "rss_mib_median": round(statistics.median(r[1] for r in results)),
            "peak_mib_median": round(statistics.median(r[2] for r in results))}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--store", required=True)
    parser.add_argument("--accounts", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", choices=("postgres", "sqlite"))
    parser.add_argument("--postgres-file", help="an existing database (its tables are filled)")
    args = parser.parse_args()
    store = str(Path(args.store).resolve())
    folder = Path(tempfile.mkdtemp(prefix="kl-startup-"))
    folder.chmod(0o755)
    summary = []
    server = None
    try:
        if args.only != "sqlite":
            if args.postgres_file:
                conninfo_file = Path(args.postgres_file)
            else:
                (folder / "pg").mkdir()
                server = ThrowawayPostgres(folder / "pg")
                conninfo_file = server.conninfo_file
            started = time.monotonic()
            fill_postgres(store, conninfo_file, args.accounts)
            print(f"postgres: {args.accounts} accounts written in "
                  f"{time.monotonic() - started:.1f} s", flush=True)
            summary.append(measure("postgres", store, ["--postgres-file", str(conninfo_file)],
                                   args.runs, args.accounts))
        if args.only != "postgres":
            path = folder / "store.db"
            started = time.monotonic()
            fill_sqlite(store, path, args.accounts)
            print(f"sqlite: {args.accounts} accounts written in "
                  f"{time.monotonic() - started:.1f} s", flush=True)
            summary.append(measure("sqlite", store, ["--db", str(path)], args.runs,
                                   args.accounts))
    finally:
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print(json.dumps({"accounts": args.accounts, "results": summary}))


if __name__ == "__main__":
    main()
