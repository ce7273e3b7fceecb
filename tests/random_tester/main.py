#!/usr/bin/env python3
"""Runs the random tester: `python3 tests/random_tester/main.py --help`."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from random_tester.cli import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
