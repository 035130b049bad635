#!/usr/bin/env bash
# Listing speed: GL over 100,000 and 1,000,000-entry archives of each format, beside `tar -tf` of an
# uncompressed tar of 1,000,000 empty files, in one hyperfine run. Peak memory from /usr/bin/time.
# Usage: bench/gl_bench.sh [BUILD_DIR]   (a build configured with -DTOVRAK_BENCH=ON; default build/bench)
set -euo pipefail
build=${1:-build/bench}
tovrak=$build/tovrak
make_big=$build/bench/make_big
work=$(mktemp -d /dev/shm/tovrak-gl.XXXXXX)
trap 'rm -rf "$work"' EXIT

declare -A ext=([pwad]=wad [grp]=grp [vol]=vol [wtn]=wtn [dune2]=pak [swine]=swn)
for f in pwad grp vol wtn dune2 swine; do
  for n in 100000 1000000; do "$make_big" "$f" "$n" "$work/$f-$n.${ext[$f]}"; done
done
mkdir "$work/tree"
(cd "$work/tree" && seq -f 'f%07g' 0 999999 | xargs touch)
tar -cf "$work/million.tar" -C "$work/tree" .
rm -rf "$work/tree"

cmds=()
for f in pwad grp vol wtn dune2 swine; do
  for n in 100000 1000000; do
    cmds+=(-n "$f-$n" "$tovrak $work/$f-$n.${ext[$f]} GL $work/list.txt")
  done
done
# -N runs each command without a shell; hyperfine sends their output to /dev/null.
hyperfine -N --warmup 2 --min-runs 5 --export-markdown "$work/gl.md" \
  -n "tar -tf (1,000,000)" "tar -tf $work/million.tar" "${cmds[@]}" >&2
cat "$work/gl.md"
echo
echo "Peak memory (maximum resident set size, KiB):"
for f in pwad grp vol wtn dune2 swine; do
  /usr/bin/time -f "$f-1000000: %M" "$tovrak" "$work/$f-1000000.${ext[$f]}" GL "$work/list.txt" > /dev/null
done
