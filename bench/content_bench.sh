#!/usr/bin/env bash
# The content layer's conversion of every lump of freedoom2.wad (pictures to PNG, sounds to WAV, MUS to
# MIDI, the rest as stored; one file a lump), side by side with deutex -extract of the same WAD, in one
# hyperfine run; then the peak memory of each (/usr/bin/time -v).
#
#   bench/content_bench.sh [CONTENT_CONVERT_BINARY]
#
# The binary is bench/content_convert.cpp, built by the bench preset (build/bench/bench/content_convert).
# Environment: BENCH_DIR (default /tmp/tovrak-content-bench), RUNS (default 10), WARMUP (default 2).
# Needs hyperfine, deutex and /usr/bin/time.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
convert="${1:-$here/build/bench/bench/content_convert}"
[ -x "$convert" ] || { echo "no content_convert binary: build the bench preset or name one" >&2; exit 2; }
convert="$(realpath "$convert")"
deutex=/usr/games/deutex
[ -x "$deutex" ] || deutex="$(command -v deutex)"
bench_needs hyperfine /usr/bin/time "$deutex"
bench_needs_freedoom2
dir="${BENCH_DIR:-/tmp/tovrak-content-bench}"
mkdir -p "$dir"
cd "$dir"
cp "$freedoom2" freedoom2.wad

hyperfine --warmup "${WARMUP:-2}" --runs "${RUNS:-10}" -N \
  --prepare 'rm -rf ours theirs' --prepare 'rm -rf ours theirs' \
  --command-name "deutex -extract freedoom2.wad" "sh -c 'mkdir theirs && $deutex -v0 -dir theirs -extract freedoom2.wad'" \
  --command-name "content conversion of freedoom2.wad" "sh -c 'mkdir ours && $convert freedoom2.wad ours'"

for what in deutex content; do
  rm -rf ours theirs && mkdir ours theirs
  if [ "$what" = deutex ]; then
    /usr/bin/time -v "$deutex" -v0 -dir theirs -extract freedoom2.wad 2> time.txt > /dev/null
  else
    /usr/bin/time -v "$convert" freedoom2.wad ours 2> time.txt
  fi
  files=$(find ours theirs -type f | wc -l)
  echo "$what: peak RSS $(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt) KiB, $files files"
done
