#!/usr/bin/env python3
"""The translated-code headers stay within their ceiling.

Generated code, compiled on players' machines too, parses every header of the
list that cmake/Recompiler.cmake installs for it (recompiled/abi.h, the
overlay shards' unit header and every header they include). The check counts
the headers and their lines and fails when either passes the ceiling given.
"""
import argparse
import os
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, help="the source tree")
    parser.add_argument("--max-headers", type=int, required=True)
    parser.add_argument("--max-lines", type=int, required=True)
    parser.add_argument("headers", nargs="+", help="the headers, relative to the source tree")
    args = parser.parse_args()

    sizes = {}
    for header in args.headers:
        with open(os.path.join(args.root, header), encoding="utf-8") as f:
            sizes[header] = sum(1 for _ in f)
    lines = sum(sizes.values())
    print(f"{len(sizes)} headers, {lines} lines (ceiling {args.max_headers} headers, {args.max_lines} lines)")
    if len(sizes) <= args.max_headers and lines <= args.max_lines:
        return 0
    for header, count in sorted(sizes.items(), key=lambda item: -item[1]):
        print(f"{count:6} {header}")
    print("the translated-code headers grew past their ceiling: keep what generated code does not need out of "
          "their includes, or raise the ceiling in tests/recompiled/CMakeLists.txt in a commit that says why",
          file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
