#!/usr/bin/env bash
# X and B as the entries grow: a PWAD of 100,000 and one of 1,000,000 one-byte entries, unpacked by X and
# built again by B from X's manifest, each run timed with its peak memory (/usr/bin/time -v); then how much
# longer the 1,000,000 take than the 100,000 (linear: 10), and whether B gave the archive back byte for byte.
#
#   bench/scale_bench.sh [TOVRAK_BINARY]
#
# Environment: BENCH_DIR (default /tmp/tovrak-scale-bench; the archives are kept there between runs), RUNS
# (default 3; the slowest run and the largest peak count). Needs python3 and /usr/bin/time.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
bench_tovrak "${1:-}"
bench_needs python3 /usr/bin/time
bench_enter /tmp/tovrak-scale-bench 3

for n in 100000 1000000; do
  [ -f "p$n.wad" ] || COUNT=$n OUT="p$n.wad" python3 - <<'PY'
import os, struct
n = int(os.environ['COUNT'])
with open(os.environ['OUT'], 'wb') as f:
    f.write(b'PWAD' + struct.pack('<II', n, 12 + n))
    f.write(bytes(i & 0xFF for i in range(n)))
    f.write(b''.join(struct.pack('<II', 12 + i, 1) + b'L%07d' % i for i in range(n)))
PY
done

# Seconds and peak KiB of one run: "S KIB".
measure() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | python3 -c '
import sys
s = kb = 0
for line in sys.stdin:
    key, _, value = line.strip().rpartition(": ")
    if key.startswith("Elapsed (wall clock)"):
        for part in value.split(":"):
            s = 60 * s + float(part)
    elif key == "Maximum resident set size (kbytes)":
        kb = int(value)
print(s, kb)'
}

declare -A worst_s worst_kb
for n in 100000 1000000; do
  for step in X B; do
    worst_s[$step$n]=0
    worst_kb[$step$n]=0
  done
  for r in $(seq 1 "$RUNS"); do
    rm -rf "x$n" "b$n.wad" && sync
    read -r s kb < <(measure "$tovrak" "p$n.wad" X "x$n")
    worst_s[X$n]=$(python3 -c "print(max($s, ${worst_s[X$n]}))")
    worst_kb[X$n]=$((kb > worst_kb[X$n] ? kb : worst_kb[X$n]))
    sync
    read -r s kb < <(measure "$tovrak" "b$n.wad" B "x$n")
    worst_s[B$n]=$(python3 -c "print(max($s, ${worst_s[B$n]}))")
    worst_kb[B$n]=$((kb > worst_kb[B$n] ? kb : worst_kb[B$n]))
    cmp -s "b$n.wad" "p$n.wad" || { echo "B of X's manifest is not the archive of $n entries" >&2; exit 1; }
  done
  echo "$n entries: X ${worst_s[X$n]} s, peak $((worst_kb[X$n] / 1024)) MiB; B ${worst_s[B$n]} s," \
    "peak $((worst_kb[B$n] / 1024)) MiB (the slowest and largest of $RUNS runs); B gave the archive back"
done
rm -rf x100000 x1000000 b100000.wad b1000000.wad
python3 -c "print('1,000,000 against 100,000: X %.1f times the time, B %.1f' % \
  (${worst_s[X1000000]} / ${worst_s[X100000]}, ${worst_s[B1000000]} / ${worst_s[B100000]}))"
