"""What the benchmark scripts share: a knightline-store on a free loopback port in a scratch
folder, and the environment of a device with a home of its own."""
import json
import os
import re
import subprocess
import socket
import threading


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


def _put_all(host, port, requests):
    """Sends PUT requests on one kept-alive connection, a batch at a time without waiting
    for each answer, and reads every answer; raises on one that is not 200."""
    sock = socket.create_connection((host, port))
    reader = sock.makefile("rb")
    try:
        for start in range(0, len(requests), 256):
            batch = requests[start:start + 256]
            sock.sendall(b"".join(batch))
            for _ in batch:
                status = reader.readline()
                length = 0
                while True:
                    line = reader.readline()
                    if line in (b"\r\n", b""):
                        break
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":")[1])
                reader.read(length)
                if b" 200 " not in status:
                    raise RuntimeError(f"seeding: {status!r}")
    finally:
        reader.close()
        sock.close()


def seed_accounts(url, count, looking=0, looking_coins=200, prefix="acct"):
    """Writes `count` accounts nobody plays under users/, one PUT each over a few kept-alive
    connections: offline and not looking, coins over every band; the first `looking` of
    them look, online, with `looking_coins`. Returns their names."""
    host, port = re.match(r"http://([^:/]+):(\d+)/", url).groups()
    names = []
    requests = []
    for i in range(count):
        name = f"{prefix}{1000000 + i}"
        names.append(name)
        look = i < looking
        body = json.dumps({
            "Username": name, "enemyUsername": "default1", "GameCode": "", "isInGame": False,
            "Password": "pw", "isLookingForGame": look,
            "Coins": looking_coins if look else (i * 7919) % 5000, "isOnline": look,
            "CurrentGameLink": ""}, separators=(",", ":")).encode()
        requests.append(b"PUT /users/" + name.encode() + b".json HTTP/1.1\r\nHost: " +
                        host.encode() + b"\r\nContent-Length: " + str(len(body)).encode() +
                        b"\r\n\r\n" + body)
    lanes = 8
    threads = [threading.Thread(target=_put_all, args=(host, int(port), requests[k::lanes]))
               for k in range(lanes)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return names
