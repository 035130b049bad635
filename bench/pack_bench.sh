#!/usr/bin/env bash
# X and B: speed and memory side by side with their anchors, in one run.
#
#   bench/pack_bench.sh [TOVRAK_BINARY]
#   BASELINE=OLD_TOVRAK bench/pack_bench.sh    (also times OLD_TOVRAK in scenario 4's runs)
#
# Scenarios:
#   1. X of freedoom2.wad (3649 entries, each a file of its own, and the manifest), and X --tree (maps and
#      namespaces as folders), beside E '*' of the same archive (which writes fewer files: repeated names
#      overwrite each other);
#   2. B of freedoom2's 3649 entries from X's manifest, and B of X --tree's folder without its manifest
#      (the maps' lumps put in the engines' order), beside tar -cf of the same files followed by sync of
#      the tar (B flushes its archive, tar does not);
#   3. B of 1 GiB in 64 entries of 16 MiB beside cp and cat of the same bytes (one file), each followed by
#      sync;
#   4. X of a made-up Quake PAK of 100000 entries with 50-byte names in 100 directories beside tar -xf of
#      the same files, and B of its tree beside tar -cf + sync (the per-entry work of the plan shows here);
#   then the peak memory of X and of the B runs (/usr/bin/time -v).
#
# Environment: BENCH_DIR (default /tmp/tovrak-pack-bench), RUNS (default 10), WARMUP (default 2),
# MANY_RUNS (scenario 4, default 5), BASELINE (an older binary, timed beside this one in scenario 4).
# Needs hyperfine, tar, python3 and /usr/bin/time.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
bench_tovrak "${1:-}"
bench_needs hyperfine tar python3 /usr/bin/time
bench_needs_freedoom2
wad="$freedoom2"
bench_enter /tmp/tovrak-pack-bench 10

# ---- Data ----
rm -rf x e big xf
"$tovrak" "$wad" X x
"$tovrak" "$wad" X xf --tree && rm xf/manifest.tsv
(cd x && ls -1 | grep -v '^manifest.tsv$' > ../files.txt)
mkdir -p big
if [ ! -f big/manifest.tsv ]; then
  python3 - <<'PY'
import os
os.makedirs('big', exist_ok=True)
chunk = os.urandom(1 << 20)
with open('big/manifest.tsv', 'w') as m:
    m.write('format\tpwad\n')
    for i in range(64):
        name = 'L%02d' % i
        with open('big/' + name, 'wb') as f:
            for _ in range(16):
                f.write(chunk)
        m.write('%s\t%s\n' % (name, name))
with open('big.bin', 'wb') as out:
    for i in range(64):
        with open('big/L%02d' % i, 'rb') as f:
            out.write(f.read())
PY
fi

if [ ! -f many.pak ]; then bench_names_pak 100000 many.pak; fi
rm -rf many && "$tovrak" many.pak X many
(cd many && tar -cf ../many.tar .)
MANY_RUNS="${MANY_RUNS:-5}"
old_x=() old_b=()
if [ -n "${BASELINE:-}" ]; then
  BASELINE="$(realpath "$BASELINE")"
  old_x=(-n "baseline X (100000 entries)" "$BASELINE $D/many.pak X $D/mx")
  old_b=(-n "baseline B (100000 entries)" "$BASELINE $D/mb.pak B $D/many")
fi

# ---- Speed ----
# E ends with 1 when done, as the design has it: -i.
hyperfine -i --warmup "$WARMUP" --runs "$RUNS" --export-markdown x.md \
  -p "rm -rf $D/x2 $D/xt $D/e && mkdir -p $D/e && sync" \
  -n "tovrak X (3649 files)" "$tovrak $wad X $D/x2" \
  -n "tovrak X --tree (3599 files)" "$tovrak $wad X $D/xt --tree" \
  -n "tovrak E '*' (3339 files)" "cd $D/e && $tovrak $wad E '*' >/dev/null"

hyperfine --warmup "$WARMUP" --runs "$RUNS" --export-markdown b.md \
  -p "rm -f $D/b.wad $D/t.tar && sync" \
  -n "tovrak B (3649 entries)" "$tovrak $D/b.wad B $D/x" \
  -n "tovrak B of a folder (3637 entries)" "$tovrak --format iwad $D/b.wad B $D/xf" \
  -n "tar -cf + sync" "cd $D/x && tar -cf $D/t.tar -T $D/files.txt && sync $D/t.tar"

hyperfine --warmup "$WARMUP" --runs "$RUNS" --export-markdown big.md \
  -p "rm -f $D/big.wad $D/big.copy && sync" \
  -n "tovrak B (1 GiB, 64 entries)" "$tovrak $D/big.wad B $D/big" \
  -n "cp + sync" "cp $D/big.bin $D/big.copy && sync $D/big.copy" \
  -n "cat + sync" "cat $D/big.bin > $D/big.copy && sync $D/big.copy"

hyperfine --warmup 1 --runs "$MANY_RUNS" --export-markdown many-x.md \
  -p "rm -rf $D/mx $D/mt && mkdir -p $D/mt && sync" \
  -n "tovrak X (100000 entries)" "$tovrak $D/many.pak X $D/mx" "${old_x[@]}" \
  -n "tar -xf (the same files)" "tar -xf $D/many.tar -C $D/mt"

hyperfine --warmup 1 --runs "$MANY_RUNS" --export-markdown many-b.md \
  -p "rm -f $D/mb.pak $D/mt.tar && sync" \
  -n "tovrak B (100000 entries)" "$tovrak $D/mb.pak B $D/many" "${old_b[@]}" \
  -n "tar -cf + sync" "cd $D/many && tar -cf $D/mt.tar . && sync $D/mt.tar"

# ---- Memory ----
rss() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
rm -rf x2
echo "peak RSS, KiB: X $(rss "$tovrak" "$wad" X x2)," \
  "B freedoom2 $(rss "$tovrak" b.wad B x)," \
  "B 1 GiB $(rss "$tovrak" big.wad B big)"
cmp b.wad "$wad" && echo "B of X's manifest gives freedoom2.wad byte for byte"
rm -rf mx
echo "peak RSS, KiB: X of 100000 entries $(rss "$tovrak" many.pak X mx), B of them $(rss "$tovrak" mb.pak B many)"
if [ -n "${BASELINE:-}" ]; then
  rm -rf mx
  echo "peak RSS, KiB, baseline: X $(rss "$BASELINE" many.pak X mx), B $(rss "$BASELINE" mb.pak B many)"
fi
cmp mb.pak many.pak && echo "B of X's manifest gives the 100000-entry PAK byte for byte"
