#!/usr/bin/env bash
# X --convert of freedoom2.wad beside deutex -extract of it, and B from the converted tree beside
# deutex -build of deutex's own tree, each pair in one hyperfine run; then the peak memory of each
# (/usr/bin/time -v).
#
#   bench/convert_bench.sh [TOVRAK_BINARY]
#
# Environment: BENCH_DIR (default /tmp/tovrak-convert-bench), RUNS (default 10), WARMUP (default 2).
# Needs hyperfine, deutex and /usr/bin/time.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
bench_tovrak "${1:-}"
deutex=/usr/games/deutex
[ -x "$deutex" ] || deutex="$(command -v deutex)"
bench_needs hyperfine /usr/bin/time "$deutex"
bench_needs_freedoom2
bench_enter /tmp/tovrak-convert-bench 10
cp "$freedoom2" freedoom2.wad

hyperfine --warmup "$WARMUP" --runs "$RUNS" -N \
  --prepare 'rm -rf ours theirs' --prepare 'rm -rf ours theirs' \
  --command-name "deutex -extract freedoom2.wad" "sh -c 'mkdir theirs && cd theirs && $deutex -v0 -extract ../freedoom2.wad'" \
  --command-name "tovrak freedoom2.wad X ours --convert" "$tovrak freedoom2.wad X ours --convert"

# The trees both builds start from, made once.
rm -rf ours theirs && mkdir theirs
(cd theirs && "$deutex" -v0 -extract ../freedoom2.wad)
"$tovrak" freedoom2.wad X ours --convert
hyperfine --warmup "$WARMUP" --runs "$RUNS" -N \
  --prepare 'rm -f theirs/back.wad ours.wad' --prepare 'rm -f theirs/back.wad ours.wad' \
  --command-name "deutex -build of its tree" "sh -c 'cd theirs && $deutex -v0 -build wadinfo.txt back.wad'" \
  --command-name "tovrak ours.wad B ours (converted)" "$tovrak ours.wad B ours"
cmp ours.wad freedoom2.wad && echo "B of the converted tree: the identical file"

peak() { sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt; }
rm -rf ours2 theirs2 && mkdir theirs2
(cd theirs2 && /usr/bin/time -v "$deutex" -v0 -extract ../freedoom2.wad 2> ../time.txt > /dev/null)
echo "deutex -extract: peak RSS $(peak) KiB"
/usr/bin/time -v "$tovrak" freedoom2.wad X ours2 --convert 2> time.txt
echo "X --convert: peak RSS $(peak) KiB, $(find ours2 -type f | wc -l) files"
(cd theirs && rm -f back.wad && /usr/bin/time -v "$deutex" -v0 -build wadinfo.txt back.wad 2> ../time.txt > /dev/null)
echo "deutex -build: peak RSS $(peak) KiB"
rm -f ours.wad && /usr/bin/time -v "$tovrak" ours.wad B ours 2> time.txt
echo "B of the converted tree: peak RSS $(peak) KiB"
