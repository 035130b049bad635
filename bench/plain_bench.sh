#!/usr/bin/env bash
# L and P beside their anchors, each in one hyperfine run:
#   1. L over 1,000,000-entry archives of every format (LBX: 65535, its most), GL over the same archives,
#      and `tar -tf` of an uncompressed tar of 1,000,000 empty files.
#   2. P of a 1 GiB entry (at an unaligned and at a page-aligned offset) into a pipe and into a file, beside
#      `cat` of the same 1 GiB as a file of its own, on tmpfs and on the file system of the build tree.
# Usage: bench/plain_bench.sh [BUILD_DIR]   (a build configured with -DTOVRAK_BENCH=ON; default build/bench)
set -euo pipefail
build=${1:-build/bench}
tovrak=$(realpath "$build/tovrak")
make_big=$build/bench/make_big
shm=$(mktemp -d /dev/shm/tovrak-plain.XXXXXX)
disk=$(mktemp -d "$(dirname "$tovrak")/tovrak-plain.XXXXXX")
trap 'rm -rf "$shm" "$disk"' EXIT

echo "== L and GL over 1,000,000 entries, beside tar -tf" >&2
declare -A ext=([lgp]=lgp [pak]=pak [wad2]=wad2 [iwad]=wad [pwad]=wad [grp]=grp [lbx]=lbx [vol]=vol [wtn]=wtn
                [dune2]=pak [dat]=dat [swine]=swn [roll]=idx)
formats=(lgp pak wad2 iwad pwad grp lbx vol wtn dune2 dat swine roll)
for f in "${formats[@]}"; do
  n=1000000
  [ "$f" = lbx ] && n=65535
  "$make_big" "$f" "$n" "$shm/$f.${ext[$f]}"
done
mkdir "$shm/tree"
(cd "$shm/tree" && seq -f 'f%07g' 0 999999 | xargs touch)
tar -cf "$shm/million.tar" -C "$shm/tree" .
rm -rf "$shm/tree"
cmds=(-n "tar -tf (1,000,000)" "tar -tf $shm/million.tar")
for f in "${formats[@]}"; do
  cmds+=(-n "L $f" "$tovrak $shm/$f.${ext[$f]} L" -n "GL $f" "$tovrak $shm/$f.${ext[$f]} GL $shm/list.txt")
done
# -N runs each command without a shell; hyperfine sends their output to /dev/null.
hyperfine -N --warmup 2 --min-runs 10 --export-markdown "$shm/l.md" "${cmds[@]}" >&2
cat "$shm/l.md"
echo

echo "== P of a 1 GiB entry beside cat of a 1 GiB file" >&2
rm -f "$shm"/*.{lgp,pak,wad2,wad,grp,lbx,vol,wtn,dat,swn,idx,img} "$shm/million.tar"
for dir in "$shm" "$disk"; do
  head -c 1073741824 /dev/urandom >"$dir/data.bin"
  # A PWAD of one lump: header, the data at offset 12 (or 4096), then the directory.
  for at in 12 4096; do
    {
      printf 'PWAD\001\000\000\000'
      printf "$(printf '\\%03o' $(( (at + 1073741824) & 255 )) $(( (at + 1073741824) >> 8 & 255 )) \
                 $(( (at + 1073741824) >> 16 & 255 )) $(( (at + 1073741824) >> 24 & 255 )))"
      head -c $((at - 12)) /dev/zero
      cat "$dir/data.bin"
      printf "$(printf '\\%03o' $((at & 255)) $((at >> 8 & 255)) 0 0)"
      printf '\000\000\000\100BIGLUMP\000'
    } >"$dir/big$at.wad"
    cmp -s <("$tovrak" "$dir/big$at.wad" P '#1') "$dir/data.bin" || { echo "P gives other bytes" >&2; exit 1; }
  done
  label=$( [ "$dir" = "$shm" ] && echo tmpfs || echo "$(stat -f -c %T "$dir")" )
  hyperfine --warmup 1 --min-runs 5 --export-markdown "$shm/p.md" \
    -n "cat, to a pipe ($label)" "cat $dir/data.bin | cat >/dev/null" \
    -n "P unaligned, to a pipe ($label)" "$tovrak $dir/big12.wad P '#1' | cat >/dev/null" \
    -n "P aligned, to a pipe ($label)" "$tovrak $dir/big4096.wad P '#1' | cat >/dev/null" \
    -n "cat, to a file ($label)" "cat $dir/data.bin >$dir/out.bin" \
    -n "P unaligned, to a file ($label)" "$tovrak $dir/big12.wad P '#1' >$dir/out.bin" \
    -n "P aligned, to a file ($label)" "$tovrak $dir/big4096.wad P '#1' >$dir/out.bin" >&2
  cat "$shm/p.md"
  echo
  rm -f "$dir/data.bin" "$dir"/big*.wad "$dir/out.bin"
done
