#!/usr/bin/env python3
"""Checks that the harness's files include only their own layer and the layers below it, and
that no files include each other round a loop. Prints each offending include; exits 1 if any.

Usage: include_layers.py HARNESS_DIR
"""

import fnmatch
import graphlib
import pathlib
import re
import sys

# Bottom to top. A file belongs to the first layer with a pattern that matches its path below
# the harness folder; a file that matches none is an error, so that a new file is placed.
LAYERS = [
    # What a test and a run are: the public records, options, results and counts, and the
    # small helpers that know nothing of a run.
    ("records", [
        "include/harness/annotations.hpp", "include/harness/check.hpp",
        "include/harness/current_test.hpp", "include/harness/debug.hpp",
        "include/harness/duration.hpp",
        "include/harness/program_options.hpp", "include/harness/quoted.hpp",
        "include/harness/run_hooks.hpp", "include/harness/run_property.hpp",
        "include/harness/shown.hpp", "include/harness/test.hpp",
        "src/annotations.cpp", "src/check.cpp", "src/debug.cpp", "src/quoted.cpp",
        "src/shown.cpp", "src/options.hpp", "src/completed_test.hpp", "src/test_annotations.hpp",
        "src/long_test.hpp", "src/run_state.*", "src/stress_stats.*", "src/mark_lines.*",
        "src/helpers/*",
    ]),
    # The formats: each sees the records it writes, never the run that made them.
    ("formatters", ["src/formatters/*"]),
    # The run's machinery and the command line: running one test, scheduling, selection, the
    # status line, stress iterations over a formatter, options and --help.
    ("run", [
        "src/execute.*", "src/run.*", "src/filter.*", "src/status_line.*", "src/stress.*",
        "src/cli.*", "src/option_parser.*", "src/usage.*",
    ]),
    # The run's events into its state, its formatter and stderr.
    ("observer", ["src/console_observer.*"]),
    # Drives a listing or a run: selection, scheduler, observer, formatter.
    ("console", ["src/console.*"]),
    # The entry: the command line to a listing or a console run, with the program's hooks.
    ("entry", ["include/harness/harness.hpp", "src/harness.cpp", "src/run_main.hpp"]),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(path):
    for index, (_, patterns) in enumerate(LAYERS):
        if any(fnmatch.fnmatchcase(path, pattern) for pattern in patterns):
            return index
    return None


def resolve(root, name):
    """The included file as a path below the harness folder, or None for one outside it."""
    for base in ("src", "include"):
        if (root / base / name).is_file():
            return f"{base}/{name}"
    return None


def main():
    root = pathlib.Path(sys.argv[1])
    files = sorted(str(p.relative_to(root)) for p in root.rglob("*")
                   if p.suffix in (".cpp", ".hpp"))
    problems = []
    graph = {}
    for path in files:
        layer = layer_of(path)
        if layer is None:
            problems.append(f"{path}: in no layer")
            continue
        component = path.rsplit(".", 1)[0]
        graph.setdefault(component, set())
        for name in INCLUDE.findall((root / path).read_text(encoding="utf-8")):
            target = resolve(root, name)
            if target is None:
                continue
            target_layer = layer_of(target)
            if target_layer is None:
                problems.append(f"{target}: in no layer")
            elif target_layer > layer:
                problems.append(f"{path} ({LAYERS[layer][0]}) includes {target} "
                                f"({LAYERS[target_layer][0]}), a layer above it")
            target_component = target.rsplit(".", 1)[0]
            if target_component != component:
                graph[component].add(target_component)
    try:
        graphlib.TopologicalSorter(graph).prepare()
    except graphlib.CycleError as error:
        problems.append("files include each other: " + " -> ".join(error.args[1]))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
