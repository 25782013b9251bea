#!/usr/bin/env bash
# code_outline beside universal-ctags per language: of the definitions ctags finds in a tree's
# files of one language (the kinds below: types, functions, methods and constructors, macros, Rust
# impl blocks; fields, variables and enum members are off in both), the share code_outline names at
# the same file, and the names code_outline gives that ctags does not. Rust impl blocks are named
# after their type by both.
# Usage: bench/code/outline_recall_languages.sh LANGUAGE:FOLDER...   (LANGUAGE: java, rust, go, c)
#        (YELTO_PROGRAM=path runs another build)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
if [ -z "${YELTO_PROGRAM:-}" ]; then
    bench_build yelto
fi
yelto=${YELTO_PROGRAM:-$build/yelto}
command -v ctags >/dev/null || { [ "$(id -u)" -eq 0 ] && apt-get install -y universal-ctags >/dev/null || sudo apt-get install -y universal-ctags >/dev/null; }
[ $# -gt 0 ] || { echo "usage: $0 LANGUAGE:FOLDER..." >&2; exit 2; }

PYTHONPATH="$(dirname "$0")${PYTHONPATH:+:$PYTHONPATH}" /usr/bin/python3 - "$yelto" "$@" <<'PY'
import json, os, subprocess, sys, tempfile

from outline_answers import outlines

# ctags' language name, the kinds compared, and the file endings read.
LANGUAGES = {
    "java": ("Java", "acgim", (".java",)),
    "rust": ("Rust", "nsigtfPMc", (".rs",)),
    "go": ("Go", "ftsia", (".go",)),
    "c": ("C", "fstugd", (".c", ".h")),
}
yelto = sys.argv[1]
for spec in sys.argv[2:]:
    language, tree = spec.split(":", 1)
    ctagsName, kinds, endings = LANGUAGES[language]
    files = sorted(os.path.relpath(os.path.join(d, f), tree) for d, _, fs in os.walk(tree) for f in fs
                   if f.endswith(endings) and "/." not in d)
    tags = subprocess.run(["ctags", "-R", f"--languages={ctagsName}", f"--kinds-{ctagsName}={kinds}",
                           "--extras=-q", "-f", "-", "."], cwd=tree, capture_output=True, text=True,
                          check=True).stdout
    theirs = set()
    for line in tags.splitlines():
        if line.startswith("!"): continue
        name, path = line.split("\t")[:2]
        if not name.startswith("__anon"):
            theirs.add((name, os.path.normpath(path)))
    contents = outlines(yelto, tree, files)
    ours = set()
    for f, content in zip(files, contents):
        for symbol in content.get("symbols", []):
            name = symbol["name"]
            # "Type::method" and "Foo.Bar" are named by their last part, as ctags names them.
            for separator in ("::", "."):
                name = name.rsplit(separator, 1)[-1]
            ours.add((name, os.path.normpath(f)))
    found = len(theirs & ours)
    print(f"{language} {tree}: {len(files)} files, ctags {len(theirs)}, code_outline {len(ours)}, "
          f"recall {found / max(len(theirs), 1):.3f}, names ctags lacks {len(ours - theirs)}")
    for name, path in sorted(theirs - ours)[:10]: print(f"  only ctags: {path}: {name}")
    for name, path in sorted(ours - theirs)[:10]: print(f"  only code_outline: {path}: {name}")
PY
