#!/usr/bin/env bash
# The view of a 1 GiB entry: opening it in hex (v) and paging through it (PgDn 2000 times, End, Home, Up
# and Down), beside the browser's first page alone; the keys come from a file, the screen goes to a
# transcript. The cost of a step is the difference between two runs. Target: the view opens within 50 ms.
# Peak memory of each run from /usr/bin/time: paging must not grow it.
# The archive is a PWAD of one lump of 1 GiB of written (not sparse) bytes, in the page cache.
# Usage: bench/view_bench.sh [TOVRAK]   (default: this tree's bench or default build)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/bench/common.sh"
bench_tovrak "${1:-}"
bench_needs hyperfine python3 /usr/bin/time
work=$(mktemp -d /dev/shm/tovrak-view.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/big.wad" <<'PY'
import struct, sys
size = 1 << 30
with open(sys.argv[1], "wb") as f:
    f.write(b"PWAD" + struct.pack("<II", 1, 12 + size))
    block = bytes(range(256)) * 4096  # 1 MiB, written so that no byte is a hole
    for _ in range(size // len(block)):
        f.write(block)
    f.write(struct.pack("<II8s", 12, size, b"BIG"))
PY
printf '' > "$work/first.keys"
printf 'v' > "$work/open.keys"
{ printf 'v'; for _ in $(seq 2000); do printf '\033[6~'; done; printf '\033[F\033[H\033[B\033[A'; } > "$work/page.keys"

a="$work/big.wad"
hyperfine -i --warmup 3 --min-runs 20 --export-json "$work/view.json" \
  -n "first page" "$tovrak $a < $work/first.keys" \
  -n "v" "$tovrak $a < $work/open.keys" \
  -n "v, 2000 PgDn, End, Home" "$tovrak $a < $work/page.keys" >&2
python3 - "$work/view.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] * 1000 for x in json.load(open(sys.argv[1]))["results"]}
print(f"first page {r['first page']:.1f} ms; with v {r['v']:.1f} ms, so opening the view {r['v'] - r['first page']:.1f} ms; "
      f"2000 pages on, End and Home {r['v, 2000 PgDn, End, Home'] - r['v']:.1f} ms")
PY
echo "Peak memory (maximum resident set size, KiB): first page / v / v and 2000 pages"
peaks=()
for k in first open page; do
  # The browser ends with exit code 1, which time passes on.
  peaks+=("$( { /usr/bin/time -f %M "$tovrak" "$a" < "$work/$k.keys" > /dev/null; } 2>&1 | tail -1 || true)")
done
(IFS=/; echo "${peaks[*]}")
