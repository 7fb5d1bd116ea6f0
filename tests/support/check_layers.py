#!/usr/bin/env python3
"""Checks the tree's #include lines, and the paths of the tree that CMake files name,
against the layer order of the README's layout table.

    check_layers.py <source root>

The layout table lists the folders from the lowest layer up. A folder may include the
headers of its own files and of folders listed before it, never of a folder listed in
the same row or after it, and never a file under another folder's `src/`, `tests/` or
`testing/` (those are its own; what several folders' tests share lives in `tests/support/`).
`bench/`, `fuzz/` and `tests/` may include any folder, and every folder's tests may
include `tests/support/`.

An include is resolved first against the including file's own folder, then against every
file of the tree whose path ends with the included name (a header in the includer's own
folder wins; a name that no file of the tree ends with is a system or package header).
A CMake file's `${CMAKE_SOURCE_DIR}/folder/...` paths (include folders, sources) follow the
same rules. Each offending line is printed as `file:line: reason`; the exit status is 1
when there is one, 2 when the table cannot be read.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc", ".in")
# Folders that may use every other folder.
FREE_FOLDERS = {"bench", "fuzz", "tests"}
# Subfolders that belong to their own folder only.
PRIVATE_PARTS = {"src", "tests", "testing"}
SKIPPED_DIRS = {".git"}

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# A path of the tree named in a CMake file: ${CMAKE_SOURCE_DIR}/folder/...
CMAKE_PATH_RE = re.compile(r"\$\{(?:CMAKE_SOURCE_DIR|PROJECT_SOURCE_DIR)\}/([A-Za-z0-9_./-]+)")
ROW_RE = re.compile(r"^\|(.*?)\|")
FOLDER_RE = re.compile(r"`([A-Za-z0-9_.-]+)/`")


def read_order(root):
    """Rank of each folder of the README's layout table (rows share a rank)."""
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    try:
        start = lines.index("## Layout")
    except ValueError:
        return None
    ranks = {}
    rank = 0
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        m = ROW_RE.match(line)
        if not m:
            continue
        folders = FOLDER_RE.findall(m.group(1))
        if not folders:
            continue
        for folder in folders:
            ranks[folder] = rank
        rank += 1
    return ranks or None


def tree_files(root, suffixes=SOURCE_SUFFIXES):
    """Paths (relative, with '/') of every file of the tree with one of the suffixes."""
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        parts = [] if rel_dir == "." else rel_dir.split(os.sep)
        # Build trees and hidden folders are not sources.
        dirnames[:] = [d for d in dirnames
                       if d not in SKIPPED_DIRS and not d.startswith(".")
                       and not (not parts and d.startswith("build"))]
        for name in filenames:
            if name.endswith(suffixes):
                out.append("/".join(parts + [name]))
    return sorted(out)


def is_test_file(path):
    parts = path.split("/")
    return parts[0] in FREE_FOLDERS or any(p in ("tests", "testing") for p in parts[1:-1])


def private_part(path):
    """The private subfolder (src/tests/testing) a file lies in, if any."""
    for p in path.split("/")[1:-1]:
        if p in PRIVATE_PARTS:
            return p
    return None


def resolve(includer, name, files, by_suffix):
    own_dir = os.path.dirname(includer)
    local = os.path.normpath(os.path.join(own_dir, name)).replace(os.sep, "/")
    if local in files:
        return local
    parts = [p for p in name.split("/") if p not in ("", ".", "..")]
    candidates = by_suffix.get("/".join(parts), [])
    if not candidates:
        return None
    top = includer.split("/")[0]
    own = [c for c in candidates if c.split("/")[0] == top]
    if own:
        return own[0]
    return candidates[0]


def suffix_index(files):
    index = {}
    for path in files:
        parts = path.split("/")
        for i in range(len(parts)):
            index.setdefault("/".join(parts[i:]), []).append(path)
    return index


def judge(ranks, path, name, target, test_support_ok):
    """Why the file path may not use target (named name), or None when it may."""
    top = path.split("/")[0]
    ttop = target.split("/")[0]
    if ttop == top or top in FREE_FOLDERS:
        return None
    if ttop == "tests":
        if test_support_ok:
            return None
        return f"'{name}' is test support, used outside the tests"
    part = private_part(target)
    if part:
        return f"'{name}' lies in {ttop}/{part}/, which is {ttop}/'s own"
    if ttop not in ranks or ranks[ttop] < ranks[top]:
        return None
    side = "beside" if ranks[ttop] == ranks[top] else "after"
    return f"{top}/ uses '{name}' of {ttop}/, listed {side} it in the README's layout table"


def include_problems(root, ranks, files, by_suffix):
    file_set = set(files)
    for path in files:
        if path.split("/")[0] not in ranks and path.split("/")[0] not in FREE_FOLDERS:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for lineno, line in enumerate(f, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                name = m.group(2).strip()
                target = resolve(path, name, file_set, by_suffix)
                if target is None:
                    continue
                why = judge(ranks, path, name, target, is_test_file(path))
                if why:
                    yield f"{path}:{lineno}: {why}"


def cmake_problems(root, ranks):
    """Folders and sources of other folders named in a folder's CMake files. Which of a
    CMake file's targets are tests is not known here: test support is allowed to all."""
    for path in tree_files(root, (".cmake", "CMakeLists.txt")):
        if path.split("/")[0] not in ranks:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for lineno, line in enumerate(f, 1):
                for m in CMAKE_PATH_RE.finditer(line.split("#", 1)[0]):
                    name = m.group(1).rstrip("/")
                    why = judge(ranks, path, name, name + "/", True)
                    if why:
                        yield f"{path}:{lineno}: {why}"


def check(root):
    ranks = read_order(root)
    if ranks is None:
        print(f"{root}/README.md: no layout table under '## Layout'", file=sys.stderr)
        return 2
    files = tree_files(root)
    problems = list(include_problems(root, ranks, files, suffix_index(files)))
    problems += cmake_problems(root, ranks)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} use(s) of other folders break the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(check(sys.argv[1]))
