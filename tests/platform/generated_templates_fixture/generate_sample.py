#!/usr/bin/env python3
"""A generator whose committed output is out of date, so the template check must fail."""
import json
import os

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "Sample.json"), "w") as f:
        f.write(json.dumps({"name": "Sample", "size": [100, 50]}) + "\n")
