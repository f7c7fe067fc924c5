#!/bin/sh
# Side-by-side timings of the document commands against find and rg, warm
# cache, plus the peak memory of a search. Usage:
#   bench/run-documents.sh [BUILD_DIR]      (default build-docs)
# BASE=OTHER_BUILD_DIR puts that build's vesk-cmd in the same search runs,
# for a before-and-after under the same load.
# Corpora are generated into bench/corpus/ on first use.
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-docs}
CMD="$PWD/$BUILD/vesk-cmd"
CORPUS="$PWD/bench/corpus"
OUT=${OUT:-/tmp/vesk-bench}
RUNS=${RUNS:-20}
mkdir -p "$OUT"
[ -x "$CMD" ] || { echo "no $CMD; build it first" >&2; exit 1; }
BASE_CMD=${BASE:+$(cd "$BASE" && pwd)/vesk-cmd}
[ -z "$BASE_CMD" ] || [ -x "$BASE_CMD" ] || { echo "no $BASE_CMD" >&2; exit 1; }
[ -d "$CORPUS/tree" ] || python3 bench/make_corpus.py tree "$CORPUS/tree"
[ -d "$CORPUS/text" ] || python3 bench/make_corpus.py text "$CORPUS/text"

request() {  # command folder [query]
  if [ $# -eq 3 ]; then
    printf '{"cmd":"%s","args":{"folder":"%s","query":"%s"}}\n' "$1" "$2" "$3"
  else
    printf '{"cmd":"%s","args":{"folder":"%s"}}\n' "$1" "$2"
  fi
}

median_ratio() {  # json: the first command against each of the others
  # Wall-clock medians, and CPU time (user + system), which holds up better
  # when other work shares the cores.
  python3 - "$1" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
a, ca = r[0]["median"], r[0]["user"] + r[0]["system"]
for ref in r[1:]:
    b, cb = ref["median"], ref["user"] + ref["system"]
    name = ref["command"].split()[0] + (" " + ref["command"].split()[1] if ref["command"].startswith("rg") else "")
    name = "base" if "vesk-cmd" in ref["command"] else name
    print("  vs %-6s wall medians: vesk %.1f ms, reference %.1f ms, ratio %.2f;"
          " cpu: %.1f ms vs %.1f ms, ratio %.2f" % (name, a * 1e3, b * 1e3, a / b, ca * 1e3, cb * 1e3, ca / cb))
PY
}

echo "cores: $(nproc); tree: $(find "$CORPUS/tree" | wc -l) entries;" \
     "text: $(find "$CORPUS/text" -name '*.md' | wc -l) files, $(du -sh --apparent-size "$CORPUS/text" | cut -f1)"

request list_md_files "$CORPUS/tree" > "$OUT/list.jsonl"
echo "== list_md_files vs find"
hyperfine --style basic --warmup 3 --runs "$RUNS" --export-json "$OUT/list.json" \
  "$CMD < $OUT/list.jsonl > /dev/null" \
  "find $CORPUS/tree -name '*.md' > /dev/null" | grep -E 'Benchmark|Time'
median_ratio "$OUT/list.json"

n=0
for q in xylophone 鲸落星河 Kubernetes 量子纠缠 markdown; do
  n=$((n + 1))
  request search_md_files "$CORPUS/text" "$q" > "$OUT/search$n.jsonl"
  hits=$("$CMD" < "$OUT/search$n.jsonl" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["ok"]))')
  echo "== search_md_files '$q' ($hits hits) vs rg -j1 and rg -j2${BASE_CMD:+ and the base build}"
  set -- "rg -j1 -i -F -m1 --no-ignore --iglob '*.md' '$q' $CORPUS/text > /dev/null" \
    "rg -j2 -i -F -m1 --no-ignore --iglob '*.md' '$q' $CORPUS/text > /dev/null"
  [ -z "$BASE_CMD" ] || set -- "$@" "$BASE_CMD < $OUT/search$n.jsonl > /dev/null"
  hyperfine --style basic --ignore-failure --warmup 3 --runs "$RUNS" --export-json "$OUT/search$n.json" \
    "$CMD < $OUT/search$n.jsonl > /dev/null" "$@" | grep -E 'Benchmark|Time'
  median_ratio "$OUT/search$n.json"
done

echo "== peak memory of a search that reads every file"
largest=$(find "$CORPUS/text" -name '*.md' -printf '%s\n' | sort -n | tail -1)
/usr/bin/time -f '  max RSS %M KiB' "$CMD" < "$OUT/search1.jsonl" > /dev/null
echo "  largest file $((largest / 1024)) KiB; corpus $(du -sk --apparent-size "$CORPUS/text" | cut -f1) KiB"
echo "== for scale: an empty request"
/usr/bin/time -f '  max RSS %M KiB' "$CMD" < /dev/null
