#!/usr/bin/env python3
"""Checks that the templates a generator script writes are the ones committed.

    check_generated_templates.py TEMPLATES_DIR generate_x.py

Runs the script in a temporary folder (a generator writes beside itself; its sibling
generators come along, as one may import another) and compares every JSON it writes,
byte for byte, with the file of the same name in TEMPLATES_DIR. Exits 1 on any
difference, naming the file and showing the first lines of the diff.
"""
import difflib
import pathlib
import shutil
import subprocess
import sys
import tempfile

DIFF_LINES = 40


def main(templates_dir, script_name):
    templates = pathlib.Path(templates_dir)
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        for generator in templates.glob("generate_*.py"):
            shutil.copy(generator, work)
        run = subprocess.run([sys.executable, script_name], cwd=work, capture_output=True,
                             text=True)
        if run.returncode != 0:
            print(f"{script_name} failed ({run.returncode}):\n{run.stderr}")
            return 1
        written = sorted(work.glob("*.json"))
        if not written:
            print(f"{script_name} wrote no template")
            return 1
        failures = 0
        for generated in written:
            committed = templates / generated.name
            if not committed.exists():
                print(f"{generated.name}: written by {script_name} but not committed")
                failures += 1
                continue
            if generated.read_bytes() == committed.read_bytes():
                print(f"{generated.name}: as generated")
                continue
            failures += 1
            new = generated.read_text()
            old = committed.read_text()
            print(f"{generated.name} differs from what {script_name} writes; run the script:")
            diff = difflib.unified_diff(old.splitlines(), new.splitlines(),
                                        "committed/" + generated.name,
                                        "generated/" + generated.name, lineterm="")
            for i, line in enumerate(diff):
                if i == DIFF_LINES:
                    print("...")
                    break
                print(line)
        return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
