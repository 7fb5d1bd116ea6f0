#!/usr/bin/env python3
"""Checks check_layers.py on small trees of its own: each rule is caught with the
offending file and line, and what the rules allow passes."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

README = """# Tree

## Layout

| folder | what |
|---|---|
| `low/` | the lowest |
| `mid/` | above it |
| `appa/`, `appb/` | two programs |
| `bench/` | benchmarks |
| `tests/` | test support |

## Next
"""


class Tree:
    def __init__(self, files):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        files = dict(files)
        files.setdefault("README.md", README)
        for path, text in files.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)

    def check(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            status = check_layers.check(self.root)
        return status, out.getvalue().splitlines()

    def close(self):
        self.dir.cleanup()


BASE = {
    "low/include/low/a.h": "#pragma once\n",
    "low/src/impl.h": "#pragma once\n",
    "low/src/a.cpp": '#include "low/a.h"\n#include "impl.h"\n',
    "low/tests/oracle.h": "#pragma once\n",
    "low/tests/a_test.cpp": '#include "oracle.h"\n#include "../src/impl.h"\n#include "temp_dir.h"\n',
    "mid/include/mid/b.h": '#pragma once\n#include "low/a.h"\n#include <vector>\n',
    "mid/src/b.cpp": '#include "mid/b.h"\n#include <zlib.h>\n',
    "appa/app/x.h": "#pragma once\n",
    "appa/app/x.cpp": '#include "app/x.h"\n#include "mid/b.h"\n',
    "appb/main.cpp": '#include "mid/b.h"\n',
    "appb/CMakeLists.txt": "target_include_directories(b PRIVATE ${CMAKE_SOURCE_DIR}/low/include\n"
                           "  ${CMAKE_SOURCE_DIR}/tests/support)  # not ${CMAKE_SOURCE_DIR}/low/src\n",
    "bench/b.cpp": '#include "../low/src/impl.h"\n#include "appa/app/x.h"\n',
    "tests/support/temp_dir.h": "#pragma once\n",
    "build-test/gen/low/bad.cpp": '#include "appa/app/x.h"\n',
}


class CheckLayers(unittest.TestCase):
    def run_tree(self, extra):
        files = dict(BASE)
        files.update(extra)
        tree = Tree(files)
        try:
            return tree.check()
        finally:
            tree.close()

    def test_a_tree_that_keeps_the_order_passes(self):
        self.assertEqual(self.run_tree({}), (0, []))

    def test_each_break_is_named_with_its_file_and_line(self):
        cases = [
            ("low/src/up.cpp", '#include "low/a.h"\n\n#include "mid/b.h"\n',
             "low/src/up.cpp:3: low/ uses 'mid/b.h' of mid/, listed after it"),
            ("appa/app/y.cpp", '#include "appb/main.cpp"\n',
             "appa/app/y.cpp:1: appa/ uses 'appb/main.cpp' of appb/, listed beside it"),
            ("mid/src/c.cpp", '#include "../../low/src/impl.h"\n',
             "mid/src/c.cpp:1: '../../low/src/impl.h' lies in low/src/"),
            ("mid/tests/c_test.cpp", '#include "oracle.h"\n',
             "mid/tests/c_test.cpp:1: 'oracle.h' lies in low/tests/"),
            ("mid/src/d.cpp", '#  include <temp_dir.h>\n',
             "mid/src/d.cpp:1: 'temp_dir.h' is test support, used outside the tests"),
            ("mid/CMakeLists.txt", "add_library(m)\nadd_executable(t ${PROJECT_SOURCE_DIR}/low/tests/a_test.cpp)\n",
             "mid/CMakeLists.txt:2: 'low/tests/a_test.cpp' lies in low/tests/"),
            ("low/CMakeLists.txt", "target_include_directories(l PRIVATE ${CMAKE_SOURCE_DIR}/appa/app)\n",
             "low/CMakeLists.txt:1: low/ uses 'appa/app' of appa/, listed after it"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                status, lines = self.run_tree({path: text})
                self.assertEqual(status, 1)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(expected), lines[0])

    def test_a_tree_without_the_table_is_an_error(self):
        tree = Tree({"README.md": "# Tree\n", "low/a.cpp": '#include "mid/b.h"\n'})
        try:
            self.assertEqual(tree.check()[0], 2)
        finally:
            tree.close()


if __name__ == "__main__":
    unittest.main()
