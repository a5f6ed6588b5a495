#!/usr/bin/env python3
"""The layer check on a scratch copy of the source tree: it passes on the tree
as it is and fails, naming the edge, once an upward include or link is added."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SKIP = shutil.ignore_patterns(".git", "build*", "__pycache__")


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="check_layers_")
        self.root = os.path.join(self.scratch, "tree")
        shutil.copytree(SOURCE, self.root, ignore=SKIP)

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def check(self):
        script = os.path.join(self.root, "tools", "check_layers.py")
        return subprocess.run([sys.executable, script, "--root", self.root], capture_output=True, text=True)

    def append(self, relative, text):
        with open(os.path.join(self.root, relative), "a", encoding="utf-8") as f:
            f.write(text)

    def test_the_tree_as_it_is_passes(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_an_upward_include_fails(self):
        cases = [
            ("core/core.h", '#include "shell/shell.h"\n', "upward: core/core.h -> shell/shell.h"),
            ("platform/platform.h", '#include "core/core.h"\n', "upward: platform/platform.h -> core/core.h"),
        ]
        for relative, line, report in cases:
            with self.subTest(relative):
                shutil.copy(os.path.join(SOURCE, relative), os.path.join(self.root, relative))
                self.append(relative, line)
                result = self.check()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(report, result.stdout)
                shutil.copy(os.path.join(SOURCE, relative), os.path.join(self.root, relative))

    def test_a_header_included_from_beside_resolves_to_its_folder(self):
        # A quoted include found next to the including file names that file.
        self.append("core/core.h", '#include "../debug/debug.h"\n')
        result = self.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("upward: core/core.h -> debug/debug.h", result.stdout)

    def test_an_upward_link_fails(self):
        self.append("platform/CMakeLists.txt", "target_link_libraries(varnlode_platform PUBLIC varnlode_shell)\n")
        result = self.check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("upward: platform/CMakeLists.txt: varnlode_platform -> varnlode_shell", result.stdout)

    def test_a_test_or_benchmark_that_reaches_above_its_subsystem_fails(self):
        cases = [
            ("tests/platform/CMakeLists.txt", "set(extra_libs varnlode_gpu)\n",
             "upward: tests/platform/CMakeLists.txt: names varnlode_gpu"),
            ("bench/gpu/CMakeLists.txt", "set(extra_libs varnlode_shell)\n",
             "upward: bench/gpu/CMakeLists.txt: names varnlode_shell"),
            ("tests/gpu/CMakeLists.txt", "set(extra_libs recompiler_core)\n",
             "upward: tests/gpu/CMakeLists.txt: names recompiler_core"),
            ("tests/platform/new_test.cpp", '#include "core/core.h"\n',
             "upward: tests/platform/new_test.cpp -> core/core.h"),
            ("bench/gpu/new_bench.cpp", '#include "tests/devices/mdec_encoder.h"\n',
             "upward: bench/gpu/new_bench.cpp -> tests/devices/mdec_encoder.h"),
            ("tests/core/new_test.cpp", '#include "tests/support/peripherals.h"\n',
             "upward: tests/core/new_test.cpp -> tests/support/peripherals.h -> devices/install_hooks.h"),
        ]
        for relative, line, report in cases:
            with self.subTest(relative):
                original = os.path.join(SOURCE, relative)
                self.append(relative, line)
                result = self.check()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(report, result.stdout)
                if os.path.exists(original):
                    shutil.copy(original, os.path.join(self.root, relative))
                else:
                    os.remove(os.path.join(self.root, relative))

    def test_a_tools_test_sits_at_the_tools_place(self):
        self.append("tests/recompiler/new_test.cpp", '#include "shell/shell.h"\n')
        self.assertEqual(self.check().returncode, 0)

    def test_an_allowance_nothing_uses_fails(self):
        for name in ("fake_devices.cpp", "event_read_test.cpp"):
            os.remove(os.path.join(self.root, "tests", "core", name))
        result = self.check()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("stale: ALLOWED_ABOVE entry for tests/core/fake_devices.cpp", result.stdout)

    def test_a_commented_link_does_not_count(self):
        self.append("platform/CMakeLists.txt", "# target_link_libraries(varnlode_platform PUBLIC varnlode_shell)\n")
        self.assertEqual(self.check().returncode, 0)


class CheckLayerSymbols(unittest.TestCase):
    """Two tiny libraries built here: the lower one calls into the upper one
    through a declaration it wrote out itself."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_layers_symbols_")
        with open(os.path.join(self.root, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write("set(VARNLODE_FOLDERS platform core)\n")

    def tearDown(self):
        shutil.rmtree(self.root)

    def library(self, folder, source):
        out = os.path.join(self.root, "build", folder)
        os.makedirs(out)
        c_file = os.path.join(out, "unit.c")
        with open(c_file, "w", encoding="utf-8") as f:
            f.write(source)
        subprocess.run(["cc", "-c", c_file, "-o", os.path.join(out, "unit.o")], check=True)
        subprocess.run(["ar", "rcs", os.path.join(out, f"libvarnlode_{folder}.a"), os.path.join(out, "unit.o")],
                       check=True)

    def check(self):
        script = os.path.join(SOURCE, "tools", "check_layers.py")
        return subprocess.run([sys.executable, script, "--root", self.root, "--build", os.path.join(self.root, "build")],
                              capture_output=True, text=True)

    def test_a_symbol_only_a_higher_library_defines_fails(self):
        self.library("platform", "int core_answer(void);\nint platform_ask(void) { return core_answer(); }\n")
        self.library("core", "int core_answer(void) { return 42; }\n")
        result = self.check()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("upward: libvarnlode_platform.a uses core_answer from libvarnlode_core.a", result.stdout)

    def test_a_symbol_from_below_passes(self):
        self.library("platform", "int platform_answer(void) { return 42; }\n")
        self.library("core", "int platform_answer(void);\nint core_ask(void) { return platform_answer(); }\n")
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
