#!/usr/bin/env python3
"""Checks that the subsystem folders point one way.

The order is the root CMakeLists.txt's VARNLODE_FOLDERS list, lowest first.
A folder may include only its own headers and those of folders below it, and
its CMake targets may link only the libraries of folders below it. Its tests
(tests/<folder>/) and benchmarks (bench/<folder>/) are held to the same, in
their includes and their links; those of a tool (tests/recompiler/ for
tools/recompiler/) sit at the tools' place. The shared test support
(tests/support/, tests/guest/, bench/support/ and the like) belongs to no
folder: a test that includes its headers answers for what they include.
ALLOWED_ABOVE lists what some tests and benchmarks may reach above their
folder, and why; an entry nothing uses any more fails the check too. Prints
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
from typing import NamedTuple

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".S")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
FOLDERS = re.compile(r"set\(\s*VARNLODE_FOLDERS\b([^)]*)\)", re.S)
LINK_CALL = re.compile(r"\btarget_link_libraries\s*\(([^)]*)\)", re.S)
LIBRARY_DEFINITION = re.compile(r"\b(add_library|varnlode_subsystem)\s*\(\s*([A-Za-z0-9_]+)")
WORD = re.compile(r"(?<![\w:])\w+(?![\w:])")  # a name, not a part of dep::name
CYCLE_MARKS = ("LINK_GROUP:RESCAN", "LINK_INTERFACE_MULTIPLICITY")
TEST_TOPS = ("tests", "bench")
SHARED = "(shared test support)"


class Allowed(NamedTuple):
    places: tuple  # files or folders (ending in /) of tests and benchmarks
    reaches: tuple  # headers, header folders (ending in /) and libraries above them
    why: str


# What some tests and benchmarks reach above their folder. docs/architecture.md
# names the same.
ALLOWED_ABOVE = (
    Allowed(("tests/", "bench/"),
            ("tools/disc_builder/", "disc_builder_format", "tools/psxexe/", "psxexe_format",
             "tools/vram_png/", "varnlode_vram_png"),
            "the host tools' disc, EXE and picture writers link nothing of the machine: tests and benchmarks "
            "make their inputs and read their outputs with them"),
    Allowed(("tests/overlay/",),
            ("tools/recompiler/", "recompiler_core", "tools/overlay_compile/", "overlay_compile_core"),
            "the overlay tests make their shards with the recompiler and the overlay compiler, as the toolchain "
            "makes them for the runtime"),
    Allowed(("tests/core/fake_devices.cpp", "tests/core/event_read_test.cpp"),
            ("devices/dma/dma_registers.h", "devices/mdec/mdec_registers.h", "devices/sio/sio_registers.h",
             "devices/spu/spu_registers.h"),
            "the core's scripted peripherals decode addresses through the devices' own register windows "
            "(templates over the core's device table, nothing to link)"),
    Allowed(("bench/core/", "bench/recompiled/"),
            ("recompiled/", "varnlode_recompiled", "gpu/", "varnlode_gpu", "devices/", "varnlode_devices",
             "cdrom/", "varnlode_cdrom"),
            "they measure the interpreter, the GTE, the scheduler and the dispatcher on the machine's own GPU, "
            "peripherals and CD-ROM controller"),
    Allowed(("bench/savestate/state_bench.cpp", "bench/savestate/CMakeLists.txt"),
            ("shell/", "varnlode_shell"),
            "bench_savestate saves and loads the test disc's machine as the program runs it, started and "
            "stepped by the shell"),
)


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


def is_cmake(name):
    return name == "CMakeLists.txt" or name.endswith(".cmake")


class Tree:
    """The source tree's folders in their order, and where each path sits."""

    def __init__(self, root, order):
        self.root = root
        self.order = order
        self.rank = {folder: i for i, folder in enumerate(order)}
        self.used = set()

    def place(self, relative):
        """The folder a path answers to: a subsystem, SHARED, or None."""
        parts = relative.split(os.sep)
        if parts[0] not in TEST_TOPS:
            return parts[0] if parts[0] in self.rank else None
        if len(parts) < 3:
            return None
        if parts[1] in self.rank:
            return parts[1]
        if "tools" in self.rank and os.path.isdir(os.path.join(self.root, "tools", parts[1])):
            return "tools"
        return SHARED

    def test_places(self):
        """Every tests/<folder>/ and bench/<folder>/ with the folder it answers to."""
        for top in TEST_TOPS:
            base = os.path.join(self.root, top)
            if not os.path.isdir(base):
                continue
            for name in sorted(os.listdir(base)):
                place = os.path.join(top, name)
                folder = self.place(os.path.join(place, "x"))
                if os.path.isdir(os.path.join(self.root, place)) and folder not in (None, SHARED):
                    yield folder, place

    def upward(self, where, folder, reached, owner):
        """Whether reaching `reached` (owned by `owner`) from `where` in `folder` points up."""
        if self.rank[owner] <= self.rank[folder]:
            return False
        for index, allowed in enumerate(ALLOWED_ABOVE):
            if any(where == p or (p.endswith("/") and where.startswith(p)) for p in allowed.places) and any(
                    reached == r or (r.endswith("/") and reached.startswith(r)) for r in allowed.reaches):
                self.used.add(index)
                return False
        return True


def includes_of(tree, path):
    """The files a source includes, as paths relative to the tree where found."""
    here = os.path.dirname(path)
    for line in read(path).splitlines():
        match = INCLUDE.match(line)
        if not match:
            continue
        header = match.group(1)
        beside = os.path.normpath(os.path.join(here, header))
        yield os.path.relpath(beside, tree.root) if os.path.exists(beside) else os.path.normpath(header)


def reached_headers(tree, relative, seen):
    """The subsystem headers a source reaches, through the shared support it
    includes: (the chain of includes, the header, its folder)."""
    for target in includes_of(tree, os.path.join(tree.root, relative)):
        place = tree.place(target)
        if place == SHARED:
            if target not in seen and os.path.exists(os.path.join(tree.root, target)):
                seen.add(target)
                for chain, header, folder in reached_headers(tree, target, seen):
                    yield f"{target} -> {chain}", header, folder
        elif place is not None:
            yield target, target, place


def include_violations(tree):
    found = []
    places = [(folder, folder) for folder in tree.order] + list(tree.test_places())
    for folder, place in places:
        for path in files_under(tree.root, place, lambda n: n.endswith(SOURCE_SUFFIXES)):
            relative = os.path.relpath(path, tree.root)
            for chain, header, owner in reached_headers(tree, relative, set()):
                if tree.upward(relative, folder, header, owner):
                    found.append(f"{relative} -> {chain}")
    return found


def library_owners(tree):
    """The folder each library is defined in."""
    owners = {}
    for folder in tree.order:
        for path in files_under(tree.root, folder, is_cmake):
            for kind, name in LIBRARY_DEFINITION.findall(strip_cmake_comments(read(path))):
                owners[f"varnlode_{name}" if kind == "varnlode_subsystem" else name] = folder
    return owners


def link_violations(tree):
    owners = library_owners(tree)
    found = []
    for folder in tree.order:
        for path in files_under(tree.root, folder, is_cmake):
            relative = os.path.relpath(path, tree.root)
            for call in LINK_CALL.finditer(strip_cmake_comments(read(path))):
                words = call.group(1).split()
                for library in [w for word in words[1:] for w in WORD.findall(word) if w in owners]:
                    if tree.upward(relative, folder, library, owners[library]):
                        found.append(f"{relative}: {words[0]} -> {library}")
    # Test and benchmark lists name their libraries in variables and LIBS lists.
    for folder, place in tree.test_places():
        for path in files_under(tree.root, place, is_cmake):
            relative = os.path.relpath(path, tree.root)
            named = set(WORD.findall(strip_cmake_comments(read(path))))
            for library in sorted(named & owners.keys()):
                if tree.upward(relative, folder, library, owners[library]):
                    found.append(f"{relative}: names {library}")
    for path in files_under(tree.root, "cmake", lambda n: n.endswith(".cmake")):
        text = strip_cmake_comments(read(path))
        for mark in CYCLE_MARKS:
            if mark in text:
                found.append(f"{os.path.relpath(path, tree.root)}: {mark} (the libraries link as a cycle)")
    return found


def unused_allowances(tree):
    if not any(os.path.isdir(os.path.join(tree.root, top)) for top in TEST_TOPS):
        return []  # a tree without tests or benchmarks
    return [f"ALLOWED_ABOVE entry for {', '.join(a.places)} is used by nothing ({a.why})"
            for index, a in enumerate(ALLOWED_ABOVE) if index not in tree.used]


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
    tree = Tree(root, order)
    upward = include_violations(tree) + link_violations(tree)
    if args.build:
        upward += symbol_violations(os.path.abspath(args.build), order)
    for edge in upward:
        print(f"upward: {edge}")
    stale = unused_allowances(tree)
    for entry in stale:
        print(f"stale: {entry}")
    if stale and not upward:
        print(f"check_layers: {len(stale)} allowance(s) above nothing uses: remove them here and in docs/architecture.md")
        return 1
    if upward:
        print(f"check_layers: {len(upward)} upward (order: {' '.join(order)})")
        return 1
    print(f"check_layers: nothing points upward over {len(order)} folders")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
