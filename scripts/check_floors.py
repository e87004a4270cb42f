#!/usr/bin/env python3
"""Checks that every include stays on its own floor or goes down to one the floor links.

The floors and what each may include follow the CMake link graph (a library sees the
headers of the libraries it links, directly or through a PUBLIC link):

    platform  <  rules (the geometry types only)
    platform  <  records  <  session  <  screens/login, screens/menu, screens/match,
                                         presentation   (none of these four sees another)
    app/ sees every floor; store/ is a separate program that sees only store/ and common/;
    common/ holds the few small helpers every program may share and includes nothing else;
    tests/, bench/ and tools/ may include anything.

Also checked: the third-party headers stay behind the one part of the tree that wraps
them, and no two modules (a.h with a.cpp) include each other.

Exits 1 with one line per fault, 0 when the tree keeps its floors.
"""

import os
import re
import sys
from collections import defaultdict

# Floor -> the floors it may include besides its own and common/. A floor named with a
# path ("platform/vec3.h") may include that header only.
ALLOWED = {
    "common": set(),
    "platform": set(),
    "platform/headless": {"platform"},
    # The SDL window borrows the headless platform's fixed display and in-memory settings.
    "platform/sdl": {"platform", "platform/headless"},
    "rules": {"platform/vec3.h"},
    "records": {"platform"},
    "session": {"records", "platform"},
    "screens/login": {"session", "records", "platform"},
    "screens/menu": {"session", "records", "platform"},
    "screens/match": {"session", "records", "rules", "platform"},
    "presentation": {"session", "records", "platform"},
    "app": {"*"},
    "store": set(),
    "tools": {"*"},
    "bench": {"*"},
    "tests": {"*"},
}

# Third-party headers (by how their path starts) -> the only places that include them.
# tests/, bench/ and tools/ may include them all.
THIRD_PARTY = {
    "SDL": ["platform/sdl/"],
    "curl/": ["platform/curl_http_client.cpp", "platform/curl_request_headers.h",
              "platform/curl_request_headers.cpp", "platform/curl_stream_transfer.h",
              "platform/curl_stream_transfer.cpp"],
    "unicode/": ["platform/collation.cpp"],
    "sodium": ["screens/login/password_hash.cpp", "screens/login/owner_key.cpp"],
    "boost/": ["store/"],
    "sqlite3": ["store/"],
    "openssl/": ["store/"],
}
FREE_FLOORS = ("tests", "bench", "tools")

# Module pairs that include each other and that this tree still has to cut; a new pair
# fails the check, one that is gone is reported so that its line can go.
KNOWN_CYCLES = {
    ("records/in_process_record_store", "records/in_process_state"),
    ("store/record_tree", "store/record_tree_parts"),
}

SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def floor_of(path):
    parts = path.split("/")
    if len(parts) > 2 and f"{parts[0]}/{parts[1]}" in ALLOWED:
        return f"{parts[0]}/{parts[1]}"
    return parts[0]


def source_files(root):
    for top in sorted(os.listdir(root)):
        if top.startswith((".", "build")) or not os.path.isdir(os.path.join(root, top)):
            continue
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def includes(root, path):
    """(line number, is quoted, the included path as written) for each include."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1) == '"', m.group(2)


def resolve(root, path, written):
    """The repository path of a quoted include: beside the file first, then from the root."""
    beside = os.path.normpath(os.path.join(os.path.dirname(path), written)).replace(os.sep, "/")
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    if os.path.isfile(os.path.join(root, written)):
        return written
    return None


def may_include(source_floor, target):
    if source_floor == floor_of(target) or floor_of(target) == "common":
        return True
    allowed = ALLOWED[source_floor]
    return "*" in allowed or floor_of(target) in allowed or target in allowed


def third_party_faults(path, number, written):
    if path.split("/")[0] in FREE_FLOORS:
        return []
    for start, owners in THIRD_PARTY.items():
        if written.startswith(start):
            if not any(path == o or (o.endswith("/") and path.startswith(o)) for o in owners):
                return [f"{path}:{number}: <{written}> belongs to {', '.join(owners)} only"]
    return []


def check(root):
    faults = []
    module_edges = defaultdict(set)
    for path in source_files(root):
        source_floor = floor_of(path)
        if source_floor not in ALLOWED:
            faults.append(f"{path}: the folder {source_floor}/ has no floor in scripts/check_floors.py")
            continue
        for number, quoted, written in includes(root, path):
            if not quoted:
                faults += third_party_faults(path, number, written)
                continue
            target = resolve(root, path, written)
            if target is None:
                faults.append(f'{path}:{number}: "{written}" is not in the tree')
                continue
            if not may_include(source_floor, target):
                faults.append(f'{path}:{number}: {source_floor}/ may not include "{target}"')
            source_module, target_module = os.path.splitext(path)[0], os.path.splitext(target)[0]
            if source_module != target_module:
                module_edges[source_module].add(target_module)

    cycles = {
        (a, b)
        for a, targets in module_edges.items()
        for b in targets
        if a < b and a in module_edges.get(b, ())
    }
    for a, b in sorted(cycles - KNOWN_CYCLES):
        faults.append(f"{a} and {b} include each other (a .h or .cpp of each includes the other)")
    for a, b in sorted(KNOWN_CYCLES - cycles):
        print(f"note: {a} and {b} no longer include each other; drop them from KNOWN_CYCLES")
    return faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = check(root)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} include(s) break the floors", file=sys.stderr)
        return 1
    print("floors: every include stays on its floor or goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
