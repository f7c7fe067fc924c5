#!/usr/bin/env bash
# Format and static checks of the C++ sources: clang-format must have nothing
# to change, clang-tidy (.clang-tidy) must find nothing. Needs build/ (its
# compile_commands.json); Windows-only sources are checked by the cross build.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
mapfile -t cxx < <(git ls-files '*.cpp' '*.hpp' '*.c' '*.h')
echo "clang-format: ${#cxx[@]} files"
clang-format --dry-run --Werror "${cxx[@]}" || status=1

# Every host source the Linux build compiles (tests and benchmarks excluded).
mapfile -t units < <(python3 - <<'PY'
import json, os
root = os.getcwd()
for e in json.load(open('build/compile_commands.json')):
    f = os.path.relpath(os.path.join(e['directory'], e['file']), root)
    if f.startswith(('src/', 'fuzz/')):
        print(f)
PY
)
echo "clang-tidy: ${#units[@]} files"
printf '%s\n' "${units[@]}" | sort -u | xargs -P"$(nproc)" -n4 clang-tidy -p build --quiet 2>/dev/null || status=1
exit $status
