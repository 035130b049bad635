#!/usr/bin/env bash
# R, A, D and N: the speed of one edit and its memory, side by side with cp of the same archive, in one run.
#
#   bench/edit_bench.sh [TOVRAK_BINARY]
#
# Scenarios (each pair in one hyperfine run):
#   1. R of one lump of freedoom2.wad (PLAYPAL, by its own bytes: every run does the same work and leaves
#      the same file) beside cp of the archive, and beside cp followed by sync of the copy (R flushes the
#      new archive before it renames it over the old one; cp does not flush);
#   2. the same R on a PWAD of 1 GiB in 64 lumps of 16 MiB beside cp, and cp then sync, of that archive;
#   3. D of half the lumps (every name L0*) of a PWAD of 100,000 one-byte lumps, from a fresh copy each run,
#      beside that copy alone (cp), to show that removing many entries takes one pass;
#   then the peak memory of both edits (/usr/bin/time -v).
#
# Environment: BENCH_DIR (default /tmp/tovrak-edit-bench, on the file system to measure), RUNS (default 10),
# WARMUP (default 2). Needs hyperfine, python3 and /usr/bin/time.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
bench_tovrak "${1:-}"
bench_needs hyperfine python3 /usr/bin/time
bench_needs_freedoom2
wad="$freedoom2"
bench_enter /tmp/tovrak-edit-bench 10

# ---- Data ----
cp "$wad" f.wad
"$tovrak" f.wad P PLAYPAL > playpal
if [ ! -f big.wad ]; then
  python3 - <<'PY'
import os, struct
chunk = os.urandom(1 << 20)
lump = 16 << 20
with open('big.wad', 'wb') as f:
    f.write(b'PWAD' + struct.pack('<II', 64, 12 + 64 * lump))
    for i in range(64):
        for _ in range(16):
            f.write(chunk)
    for i in range(64):
        f.write(struct.pack('<II', 12 + i * lump, lump) + (b'L%02d' % i).ljust(8, b'\0'))
PY
fi
"$tovrak" big.wad P L31 > l31
if [ ! -f many.wad ]; then
  python3 - <<'PY'
import struct
n = 100000
with open('many.wad', 'wb') as f:
    f.write(b'PWAD' + struct.pack('<II', n, 12 + n) + b'x' * n)
    f.write(b''.join(struct.pack('<II', 12 + i, 1) + (b'%s%05d' % (b'L0' if i % 2 else b'L1', i)).ljust(8, b'\0')
                     for i in range(n)))
PY
fi

# ---- 1. One lump of freedoom2.wad ----
hyperfine --warmup "$WARMUP" --runs "$RUNS" -N \
  -n 'R PLAYPAL of freedoom2.wad' "$tovrak f.wad R PLAYPAL playpal" \
  -n 'cp freedoom2.wad' "cp f.wad copy.wad"
hyperfine --warmup "$WARMUP" --runs "$RUNS" \
  -n 'cp freedoom2.wad, sync' "cp f.wad copy.wad && sync copy.wad"
cmp f.wad "$wad"

# ---- 2. One lump of a 1 GiB archive ----
hyperfine --warmup 1 --runs "$RUNS" -N \
  -n 'R L31 of 1 GiB' "$tovrak big.wad R L31 l31" \
  -n 'cp of 1 GiB' "cp big.wad copy.wad"
hyperfine --warmup 1 --runs "$RUNS" \
  -n 'cp of 1 GiB, sync' "cp big.wad copy.wad && sync copy.wad"

# ---- 3. Half the entries of 100,000 ----
hyperfine --warmup 1 --runs "$RUNS" \
  -n 'cp, then D of 50,000 of 100,000 lumps' "cp many.wad m.wad && $tovrak m.wad D 'L0*'" \
  -n 'cp of the 100,000-lump archive' "cp many.wad m.wad"

# ---- Memory ----
for what in "f.wad R PLAYPAL playpal" "big.wad R L31 l31"; do
  # shellcheck disable=SC2086
  rss=$( { /usr/bin/time -v "$tovrak" $what >/dev/null; } 2>&1 | awk -F': ' '/Maximum resident/ {print $2}')
  echo "peak RSS of R ($what): $rss KiB"
done
rm -f copy.wad m.wad
