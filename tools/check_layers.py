#!/usr/bin/env python3
"""Checks that the subsystem folders point one way.

The order is the root CMakeLists.txt's VARNLODE_FOLDERS list, lowest first.
A folder may include only its own headers and those of folders below it, and
its CMake targets, and those of its tests (tests/<folder>/), may link only
the libraries of folders below it. Prints
every include and every link that points upward and exits 1 if there is any.

With --build DIR it also reads the subsystem libraries built there and
lists every symbol a library uses that only a library above it defines: a
declaration written out by hand dodges the include check, not this one.

    tools/check_layers.py [--root DIR] [--build DIR]
"""

import argparse
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".S")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
FOLDERS = re.compile(r"set\(\s*VARNLODE_FOLDERS\b([^)]*)\)", re.S)
LINK_CALL = re.compile(r"\btarget_link_libraries\s*\(([^)]*)\)", re.S)
LIBRARY = re.compile(r"\bvarnlode_([a-z0-9_]+)\b")
CYCLE_MARKS = ("LINK_GROUP:RESCAN", "LINK_INTERFACE_MULTIPLICITY")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def strip_cmake_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def layer_order(root):
    match = FOLDERS.search(strip_cmake_comments(read(os.path.join(root, "CMakeLists.txt"))))
    if not match:
        raise SystemExit("check_layers: no VARNLODE_FOLDERS list in the root CMakeLists.txt")
    return match.group(1).split()


def files_under(root, folder, accept):
    base = os.path.join(root, folder)
    for directory, subdirs, names in os.walk(base):
        subdirs.sort()
        for name in sorted(names):
            if accept(name):
                yield os.path.join(directory, name)


def include_violations(root, order):
    rank = {folder: i for i, folder in enumerate(order)}
    found = []
    for folder in order:
        for path in files_under(root, folder, lambda n: n.endswith(SOURCE_SUFFIXES)):
            here = os.path.dirname(path)
            for line in read(path).splitlines():
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1)
                beside = os.path.normpath(os.path.join(here, header))
                target = os.path.relpath(beside, root) if os.path.exists(beside) else os.path.normpath(header)
                top = target.split(os.sep)[0]
                if top in rank and rank[top] > rank[folder]:
                    found.append(f"{os.path.relpath(path, root)} -> {target}")
    return found


def link_violations(root, order):
    rank = {folder: i for i, folder in enumerate(order)}
    found = []
    # A subsystem's tests link it and what is below it, as it does.
    # Benchmarks measure the assembled machine and may link all of it.
    places = [(folder, folder) for folder in order]
    places += [(folder, os.path.join("tests", folder)) for folder in order]
    for folder, place in places:
        for path in files_under(root, place, lambda n: n == "CMakeLists.txt" or n.endswith(".cmake")):
            text = strip_cmake_comments(read(path))
            if place != folder:
                # Test lists name their libraries in variables and LIBS lists.
                for library in sorted(set(LIBRARY.findall(text))):
                    if library in rank and rank[library] > rank[folder]:
                        found.append(f"{os.path.relpath(path, root)}: names varnlode_{library}")
                continue
            for call in LINK_CALL.finditer(text):
                words = call.group(1).split()
                if not words:
                    continue
                target = words[0]
                for word in words[1:]:
                    for library in LIBRARY.findall(word):
                        if library in rank and rank[library] > rank[folder]:
                            found.append(f"{os.path.relpath(path, root)}: {target} -> varnlode_{library}")
    for path in files_under(root, "cmake", lambda n: n.endswith(".cmake")):
        text = strip_cmake_comments(read(path))
        for mark in CYCLE_MARKS:
            if mark in text:
                found.append(f"{os.path.relpath(path, root)}: {mark} (the libraries link as a cycle)")
    return found


def library_symbols(path):
    """The symbols a static library defines and those it uses, mangled."""
    out = subprocess.run(["nm", "-P", path], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or len(parts[1]) != 1:
            continue
        name, kind = parts[0], parts[1]
        if kind == "U":
            undefined.add(name)
        elif kind in "TDBRVWu":
            defined.add(name)
    return defined, undefined - defined


def demangled(name):
    try:
        return subprocess.run(["c++filt", name], capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return name


def symbol_violations(build, order):
    rank = {folder: i for i, folder in enumerate(order)}
    defined = {}
    used = {}
    for folder in order:
        library = os.path.join(build, folder, f"libvarnlode_{folder}.a")
        if not os.path.exists(library):
            continue
        names, used[folder] = library_symbols(library)
        for name in names:
            defined.setdefault(name, folder)
    found = []
    for folder, names in used.items():
        for name in sorted(names):
            owner = defined.get(name)
            if owner is not None and rank[owner] > rank[folder]:
                found.append(f"libvarnlode_{folder}.a uses {demangled(name)} from libvarnlode_{owner}.a")
    return found


def main(argv):
    parser = argparse.ArgumentParser(description="Checks that the subsystem folders point one way.")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--build", help="a build folder whose subsystem libraries are checked too")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)

    order = layer_order(root)
    upward = include_violations(root, order) + link_violations(root, order)
    if args.build:
        upward += symbol_violations(os.path.abspath(args.build), order)
    for edge in upward:
        print(f"upward: {edge}")
    if upward:
        print(f"check_layers: {len(upward)} upward (order: {' '.join(order)})")
        return 1
    print(f"check_layers: nothing points upward over {len(order)} folders")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
