#!/usr/bin/env python3
"""Checks that the runner's files include, of the project's headers, only the runner's own and
those of base/: a reader of the runner needs no other part to know what a run does, and a program
can use it without any other part. Prints each offending include; exits 1 if any.

Usage: own_includes.py RUNNER_DIR
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def main():
    root = pathlib.Path(sys.argv[1])
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".hpp"):
            continue
        for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
            own = (root / "src" / name).is_file() or (root / "include" / name).is_file()
            if not own and not name.startswith("base/"):
                problems.append(f"{path.relative_to(root)} includes {name}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
