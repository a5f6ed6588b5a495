#!/usr/bin/env python3
"""Every repository path that README.md and docs/*.md cite in backticks exists.

A cited path is a word of an inline code span that holds a slash and nothing
but path characters (so `tests/<subsystem>/` and `rec_unit_*` are patterns,
not paths) and starts with an entry of the repository's top folder or a
subsystem folder of VARNLODE_FOLDERS (so a benchmark's `BM_Name/1` is not one).
Paths under build/ (and build-*/) are outputs of a build and are skipped, as
are absolute paths, which name the machine's files.
"""
import argparse
import glob
import os
import re
import sys

CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.DOTALL)
PATH_WORD = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_.+-]*(/[A-Za-z0-9_.+-]+)*/?$")
FENCE = re.compile(r"^\s*```")


def documents(root):
    paths = [os.path.join(root, "README.md")]
    paths += sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    return [path for path in paths if os.path.isfile(path)]


def inline_text(text):
    """The text outside fenced blocks, which hold commands rather than citations."""
    kept, fenced = [], False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
            continue
        kept.append("" if fenced else line)
    return "\n".join(kept)


def top_names(root):
    names = set(os.listdir(root))
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as handle:
        folders = re.search(r"set\(VARNLODE_FOLDERS([^)]*)\)", handle.read())
    if folders:
        names.update(folders.group(1).split())
    return names


def cited_paths(text, tops):
    for match in CODE_SPAN.finditer(inline_text(text)):
        for word in match.group(2).split():
            word = word.strip("\"'(),;:")
            word = word.rsplit("=", 1)[-1]
            if "/" not in word or not PATH_WORD.match(word):
                continue
            first = word.split("/", 1)[0]
            if first == "build" or first.startswith("build-") or first not in tops:
                continue
            yield word


def missing_paths(root):
    missing = []
    tops = top_names(root)
    for document in documents(root):
        with open(document, encoding="utf-8") as handle:
            text = handle.read()
        for path in cited_paths(text, tops):
            target = os.path.join(root, path)
            exists = os.path.isdir(target) if path.endswith("/") else os.path.exists(target)
            if not exists:
                missing.append((os.path.relpath(document, root), path))
    return missing


def self_check():
    text = ("`core/a.h` and `tests/<x>/` and `build/bin/varnlode` and `bash tools/run.sh --game x`\n"
            "```\nfenced/not/cited\n```\n`A=shell/b.cpp`, (`bench/c/`) `BM_Name/1`")
    tops = {"core", "tests", "build", "tools", "shell", "bench"}
    found = list(cited_paths(text, tops))
    expected = ["core/a.h", "tools/run.sh", "shell/b.cpp", "bench/c/"]
    if found != expected:
        sys.exit(f"doc_paths_test: the path reader found {found}, not {expected}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    root = os.path.abspath(parser.parse_args().root)
    self_check()
    missing = missing_paths(root)
    for document, path in missing:
        print(f"{document}: `{path}` does not exist")
    if missing:
        return 1
    print(f"doc_paths_test: every cited path exists ({len(documents(root))} documents)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
