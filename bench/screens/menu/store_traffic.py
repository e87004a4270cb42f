#!/usr/bin/env python3
"""What one looking device reads per 5 s, and its main thread's work, among many accounts.

    bench/screens/menu/store_traffic.py [--build build] [--accounts 1000000] [--looking 100]
                                        [--windows 4] [--no-queries] [--leaderboard]

Starts a local knightline-store, seeds the accounts in one write (the looking ones in the
top band, online, so the measured device with 200 coins never pairs), and runs
kl_lobby_store_traffic against it; with --leaderboard, kl_leaderboard_store_bench.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from local_store import seed_accounts, start_store  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--accounts", type=int, default=1000000)
    ap.add_argument("--looking", type=int, default=100)
    ap.add_argument("--windows", type=int, default=4)
    ap.add_argument("--no-queries", action="store_true")
    ap.add_argument("--leaderboard", action="store_true",
                    help="time the leaderboard's first page and scrolling instead")
    args = ap.parse_args()
    bin_dir = os.path.join(args.build, "bin")
    work = tempfile.mkdtemp(prefix="kl-traffic-")
    extra = ["--no-queries"] if args.no_queries else []
    store, url = start_store(bin_dir, work, extra)
    try:
        started = time.time()
        seed_accounts(url, args.accounts, looking=args.looking, looking_coins=4500)
        print(f"seeded {args.accounts} accounts ({args.looking} looking) in "
              f"{time.time() - started:.1f} s", flush=True)
        if args.leaderboard:
            code = subprocess.call([os.path.join(bin_dir, "kl_leaderboard_store_bench"), url])
        else:
            code = subprocess.call([os.path.join(bin_dir, "kl_lobby_store_traffic"), url,
                                    str(args.windows)])
    finally:
        store.terminate()
        store.wait()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(code)


if __name__ == "__main__":
    main()
