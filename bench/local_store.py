"""What the benchmark scripts share: a knightline-store on a free loopback port in a scratch
folder, and the environment of a device with a home of its own."""
import os
import re
import subprocess


def start_store(bin_dir, work, extra=(), stderr=None):
    """Starts the store; returns the process and its base address."""
    store = subprocess.Popen(
        [os.path.join(bin_dir, "knightline-store"), "--port", "0", "--db",
         os.path.join(work, "store.db"), *extra],
        stdout=subprocess.PIPE, stderr=stderr, text=True)
    url = re.search(r"(http://\S+)", store.stdout.readline()).group(1)
    return store, url


def device_env(work, name):
    """The environment of device `name`: its own home (profile and settings), traced."""
    home = os.path.join(work, name)
    os.makedirs(home)
    return dict(os.environ, HOME=home, XDG_DATA_HOME=home, XDG_CONFIG_HOME=home,
                KNIGHTLINE_TRACE="1")
