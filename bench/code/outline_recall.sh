#!/usr/bin/env bash
# code_outline on C++ headers beside universal-ctags: of the functions, classes, structs, enums, macros,
# typedefs and unions ctags finds (prototypes and locals are off in both), the share code_outline
# names at the same file, and the names code_outline gives that ctags does not (to be read: they
# are real prototypes or deleted members, or wrong names). Operator names are compared without
# spaces. Trees: GoogleTest's and GoogleMock's headers (installed by scripts/setup), or the
# folders given.
# Usage: bench/code/outline_recall.sh [folder...]   (YELTO_PROGRAM=path runs another build)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
if [ -z "${YELTO_PROGRAM:-}" ]; then
    bench_build yelto
fi
yelto=${YELTO_PROGRAM:-$build/yelto}
command -v ctags >/dev/null || { [ "$(id -u)" -eq 0 ] && apt-get install -y universal-ctags >/dev/null || sudo apt-get install -y universal-ctags >/dev/null; }
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(/usr/include/gtest /usr/include/gmock)

PYTHONPATH="$(dirname "$0")${PYTHONPATH:+:$PYTHONPATH}" /usr/bin/python3 - "$yelto" "${trees[@]}" <<'PY'
import json, os, subprocess, sys, tempfile

from outline_answers import outlines

yelto, trees = sys.argv[1], sys.argv[2:]
for tree in trees:
    files = sorted(os.path.relpath(os.path.join(d, f), tree) for d, _, fs in os.walk(tree) for f in fs
                   if f.endswith((".h", ".hpp", ".hh", ".hxx")))
    tags = subprocess.run(["ctags", "-R", "--languages=C++", "--langmap=C++:+.h", "--c++-kinds=cdfgstu", "-f", "-",
                           "."], cwd=tree, capture_output=True, text=True, check=True).stdout
    theirs = set()
    for line in tags.splitlines():
        name, path = line.split("\t")[:2]
        if not name.startswith("__anon"):
            theirs.add((name.replace(" ", ""), os.path.normpath(path)))
    contents = outlines(yelto, tree, files)
    ours = set()
    for f, content in zip(files, contents):
        for value in content.values():
            if isinstance(value, list):
                for symbol in value:
                    ours.add((symbol["name"].replace(" ", ""), os.path.normpath(f)))
    found = len(theirs & ours)
    print(f"{tree}: {len(files)} headers, ctags {len(theirs)}, code_outline {len(ours)}, "
          f"recall {found / max(len(theirs), 1):.3f}, names ctags lacks {len(ours - theirs)}")
    for name, path in sorted(ours - theirs)[:15]: print(f"  only code_outline: {path}: {name}")
PY
