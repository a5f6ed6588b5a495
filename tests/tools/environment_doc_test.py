#!/usr/bin/env python3
"""docs/environment.md lists every environment variable the program reads, once.

The program reads its environment only through platform_env_text and the
cached EnvSwitch and EnvNumber (platform/platform.h); a raw getenv anywhere
else fails. A variable counts as read where its name is written as the first
argument of a reader: a call or braced initialiser whose name holds "env" or
"switch" (`platform_env_text("PSX_X")`, `EnvSwitch flag{"PSX_X", ...}`, a
file's own `env_int("PSX_X", ...)`), setenv and unsetenv excepted. A file that
hands names on to platform_env_text writes switch names only at such readers,
so no helper named otherwise hides one. The list has two tables: the program's
switches (names beginning PSX_, PS1_CALVANE_ or VARNLODE_) and the standard
variables it reads. A cached switch's default must agree with its declaration:
"on" for a default_on EnvSwitch, "off" otherwise, and an EnvNumber's fallback
as the default's first word.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp", ".inc")
SWITCH_PREFIXES = ("PSX_", "PS1_CALVANE_", "VARNLODE_")
READER = re.compile(r'\b(\w*(?:env|Env|switch|Switch)\w*)(?:\s+\w+)?\s*[({]\s*"([A-Z][A-Z0-9_]*)"')
NOT_READERS = {"setenv", "unsetenv"}
PASSED_NAME = re.compile(r"\bplatform_env_text\s*\(\s*[^\s\")]")
SWITCH_LITERAL = re.compile(r'"((?:PSX_|PS1_CALVANE_|VARNLODE_)[A-Z0-9_]+)"')
RAW_READ = re.compile(r"\b(?:std::)?(?:secure_)?getenv\s*\(")
CACHED_SWITCH = re.compile(r'\bEnvSwitch\s+\w+\s*\{\s*"([A-Z0-9_]+)"\s*,\s*EnvSwitchStyle::(\w+)')
CACHED_NUMBER = re.compile(r'\bEnvNumber\s+\w+\s*\{\s*"([A-Z0-9_]+)"\s*,\s*([-\w]+)')
ROW = re.compile(r"^\|\s*`([A-Za-z0-9_]+)`\s*\|([^|]*)\|(.*)\|\s*$")
HEADING = re.compile(r"^##\s+(.*)$")
RAW_READ_HOME = os.path.join("platform", "env_switch.cpp")
DOCUMENT = os.path.join("docs", "environment.md")
SWITCH_TABLE = "Switches"
STANDARD_TABLE = "Standard variables"


def strip_comments(text):
    """The code without // and /* */ comments; string and character literals are kept."""
    return re.sub(r"""//[^\n]*|/\*.*?\*/|("(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])+')""", lambda m: m.group(1) or "", text,
                  flags=re.DOTALL)


def program_folders(root):
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as handle:
        folders = re.search(r"set\(VARNLODE_FOLDERS([^)]*)\)", handle.read())
    return folders.group(1).split() if folders else []


def sources(root, folders):
    for folder in folders:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(directory, name)
                    with open(path, encoding="utf-8", errors="replace") as handle:
                        yield os.path.relpath(path, root), strip_comments(handle.read())


def reads_in(code):
    return {name for reader, name in READER.findall(code) if reader not in NOT_READERS}


def hidden_reads(code):
    """Switch names a file that passes names on to platform_env_text writes
    where the scan does not see a read: a helper whose name says neither env
    nor switch."""
    if not PASSED_NAME.search(code):
        return []
    return sorted(set(SWITCH_LITERAL.findall(code)) - reads_in(code))


def code_reads(root):
    """(names read with the files reading them, problems, cached declarations)."""
    names, misuses, cached = {}, [], []
    for path, code in sources(root, program_folders(root)):
        for name in reads_in(code):
            names.setdefault(name, []).append(path)
        misuses += [f"{path}: `{name}` reaches platform_env_text through a helper named without env or switch"
                for name in hidden_reads(code)]
        cached += [(path, name, "on" if style == "default_on" else "off") for name, style in CACHED_SWITCH.findall(code)]
        cached += [(path, name, fallback) for name, fallback in CACHED_NUMBER.findall(code)]
        if path != RAW_READ_HOME and RAW_READ.search(code):
            misuses.append(f"{path}: reads the environment without platform_env_text")
    for path, code in sources(root, ["tests", "bench"]):
        if RAW_READ.search(code):
            misuses.append(f"{path}: reads the environment without platform_env_text")
    return names, misuses, cached


def listed(text):
    """{table: [(name, default, meaning)]} from the document's tables."""
    tables, table = {}, None
    for line in text.splitlines():
        heading = HEADING.match(line)
        if heading:
            table = heading.group(1).strip()
            continue
        row = ROW.match(line)
        if row and table is not None:
            tables.setdefault(table, []).append((row.group(1), row.group(2).strip(), row.group(3).strip()))
    return tables


def problems(names, misuses, cached, tables):
    found = list(misuses)
    rows = {}
    for table, entries in tables.items():
        for name, default, meaning in entries:
            if name in rows:
                found.append(f"{DOCUMENT}: `{name}` is listed twice")
            rows[name] = default
            if not default or not meaning:
                found.append(f"{DOCUMENT}: `{name}` needs a default and a meaning")
            switch = name.startswith(SWITCH_PREFIXES)
            if table == SWITCH_TABLE and not switch:
                found.append(f"{DOCUMENT}: `{name}` is a standard variable, not a switch")
            elif table == STANDARD_TABLE and switch:
                found.append(f"{DOCUMENT}: `{name}` is a switch, not a standard variable")
            elif table not in (SWITCH_TABLE, STANDARD_TABLE):
                found.append(f"{DOCUMENT}: `{name}` sits under \"{table}\", not a table of variables")
    for name in sorted(set(names) - set(rows)):
        found.append(f"{DOCUMENT}: `{name}` is read ({', '.join(sorted(set(names[name])))}) but not listed")
    for name in sorted(set(rows) - set(names)):
        found.append(f"{DOCUMENT}: `{name}` is listed but nothing reads it")
    for path, name, default in cached:
        listed_default = rows.get(name, "").split()
        if name in rows and (not listed_default or listed_default[0].strip(",;") != default):
            found.append(f"{DOCUMENT}: `{name}` defaults to {default} in {path}, not \"{rows[name]}\"")
    return found


def self_check():
    code = strip_comments(
        'platform_env_text("PSX_A"); static constinit VarnlodeV4::EnvSwitch b{"PSX_B", EnvSwitchStyle::default_on};\n'
        'env_int("PS1_CALVANE_C", &v); StartSwitch d{"PSX_D", nullptr}; setenv("PSX_E", "1", 1);\n'
        'std::printf("PSX_F"); // platform_env_text("PSX_G")\n'
        'if (c == \'"\') platform_env_text("PSX_I"); /* env_int("PSX_J") */\n'
        'const char* h = platform_env_text("HOME"); row{"key", "PSX_H"};')
    found = sorted(reads_in(code))
    expected = ["HOME", "PS1_CALVANE_C", "PSX_A", "PSX_B", "PSX_D", "PSX_I"]
    if found != expected:
        sys.exit(f"environment_doc_test: the reader scan found {found}, not {expected}")
    hidden = hidden_reads('int flag(const char* name) { return platform_env_text(name) != nullptr; }\n'
                          'bool a = flag("PSX_K"); bool b = env_flag("PSX_L"); const char* c = platform_env_text("PSX_M");')
    if hidden != ["PSX_K"]:
        sys.exit(f"environment_doc_test: the helper scan found {hidden}, not ['PSX_K']")
    tables = listed("## Switches\n| Name | Default | Meaning |\n|---|---|---|\n| `PSX_B` | off | b |\n"
                    "## Standard variables\n| `HOME` | none | home |\n")
    found = problems({"PSX_B": ["x.cpp"], "PSX_A": ["y.cpp"]}, [], [("x.cpp", "PSX_B", "on")], tables)
    expected = [f"{DOCUMENT}: `PSX_A` is read (y.cpp) but not listed", f"{DOCUMENT}: `HOME` is listed but nothing reads it",
                f"{DOCUMENT}: `PSX_B` defaults to on in x.cpp, not \"off\""]
    if found != expected:
        sys.exit(f"environment_doc_test: the comparison found {found}, not {expected}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    root = os.path.abspath(parser.parse_args().root)
    self_check()
    with open(os.path.join(root, DOCUMENT), encoding="utf-8") as handle:
        tables = listed(handle.read())
    names, misuses, cached = code_reads(root)
    found = problems(names, misuses, cached, tables)
    for problem in found:
        print(problem)
    if found:
        return 1
    print(f"environment_doc_test: {len(names)} variables read, each listed once")
    return 0


if __name__ == "__main__":
    sys.exit(main())
