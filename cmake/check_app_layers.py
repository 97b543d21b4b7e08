#!/usr/bin/env python3
"""Checks that the app's folders include only folders below them.

Reads every `#include "app/..."` line of the sources under an app folder and
fails when a folder includes one on its own layer or above it. A folder that
no layer names fails too, so that a new folder is placed before it is used.

Usage: check_app_layers.py APP_DIR
       check_app_layers.py --self-test
"""

import os
import re
import sys
import tempfile

# Top to bottom. Folders on one layer include neither each other nor anything
# above; a folder stands for everything under it unless a deeper one is named.
LAYERS = [
    ["app/shell"],
    ["app/account", "app/workspace/views"],
    ["app/workspace/state"],
    ["app/workspace/model"],
    ["app/reader"],
    ["app/ui"],
    ["app/access"],
    ["app/common"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"(app/[^"]+)"')


def layer_of(path):
    """The layer index and folder that own `path` (relative to the source root)."""
    best = None
    for index, folders in enumerate(LAYERS):
        for folder in folders:
            if path.startswith(folder + "/") and (best is None or len(folder) > len(best[1])):
                best = (index, folder)
    return best


def check(app_dir):
    """The faults found under `app_dir`, one line each."""
    root = os.path.dirname(os.path.abspath(app_dir))
    faults = []
    for directory, _, files in os.walk(app_dir):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(directory, name)
            source = os.path.relpath(full, root).replace(os.sep, "/")
            own = layer_of(source)
            if own is None:
                faults.append(f"{source}: its folder is on no layer")
                continue
            with open(full, encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(1)
                    target = layer_of(header)
                    if target is None:
                        faults.append(f"{source}:{number}: {header} is in a folder on no layer")
                    elif target[1] != own[1] and target[0] <= own[0]:
                        faults.append(f"{source}:{number}: {own[1]} includes {header}, which is not below it")
    return faults


def self_test():
    """Runs the check over small trees: each fault is found, the allowed includes pass."""
    cases = [
        ("app/ui/a.h", "app/shell/b.h", 1),
        ("app/account/a.cpp", "app/workspace/views/b.h", 1),
        ("app/workspace/views/a.cpp", "app/account/b.h", 1),
        ("app/workspace/state/a.cpp", "app/workspace/views/b.h", 1),
        ("app/workspace/model/a.cpp", "app/workspace/state/b.h", 1),
        ("app/reader/a.cpp", "app/workspace/model/b.h", 1),
        ("app/access/local/a.cpp", "app/ui/b.h", 1),
        ("app/newroom/a.cpp", "app/common/b.h", 1),
        ("app/shell/a.cpp", "app/account/b.h", 0),
        ("app/workspace/views/a.cpp", "app/workspace/state/b.h", 0),
        ("app/workspace/state/a.cpp", "app/reader/b.h", 0),
        ("app/ui/a.cpp", "app/common/b.h", 0),
        ("app/access/local/a.cpp", "app/access/state/b.h", 0),
    ]
    failed = 0
    for source, header, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, source)
            os.makedirs(os.path.dirname(path))
            with open(path, "w", encoding="utf-8") as out:
                out.write(f'#include "{header}"\n')
            found = len(check(os.path.join(root, "app")))
            if found != expected:
                print(f"{source} including {header}: {found} faults, expected {expected}")
                failed += 1
    return failed


def main():
    if sys.argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
