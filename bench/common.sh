# shellcheck shell=bash
# Sourced by the benchmarks that time tovrak beside an anchor: the binary to time, the tools they need,
# freedoom2.wad, and the directory they work in. Each failure ends the run with 2.
#   here="$(cd "$(dirname "$0")/.." && pwd)"; . "$here/bench/common.sh"
: "${here:?the sourcing script sets here, its tree}"

freedoom2=/usr/share/games/doom/freedoom2.wad

# $tovrak, absolute: the binary named ($1), else this tree's bench or default build.
bench_tovrak() {
  tovrak="${1:-}"
  if [ -z "$tovrak" ]; then
    for b in "$here/build/bench/tovrak" "$here/build/default/tovrak"; do
      if [ -x "$b" ]; then tovrak="$b"; break; fi
    done
  fi
  [ -x "$tovrak" ] || { echo "no tovrak binary; build one or name it" >&2; exit 2; }
  tovrak="$(realpath "$tovrak")"
}

# Every tool named is on PATH (or at its path).
bench_needs() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
  done
}

bench_needs_freedoom2() {
  [ -f "$freedoom2" ] || { echo "missing: $freedoom2 (Debian package freedoom)" >&2; exit 2; }
}

# $D (BENCH_DIR, else the default directory $1), made and entered; RUNS (default $2) and WARMUP (2).
bench_enter() {
  D="${BENCH_DIR:-$1}"
  RUNS="${RUNS:-$2}"
  WARMUP="${WARMUP:-2}"
  mkdir -p "$D"
  cd "$D" || exit 2
}

# A made-up Quake PAK of $1 entries of 32 bytes with 50-byte names in 100 directories, written to $2.
bench_names_pak() {
  COUNT="$1" OUT="$2" python3 - <<'PY'
import os, struct
names = []
for i in range(int(os.environ['COUNT'])):
    n = 'd%03d/%06d_' % (i % 100, i)
    names.append((n + 'x' * (46 - len(n)) + '.dat').encode())
data = b''.join(struct.pack('<8I', *([i] * 8)) for i in range(len(names)))
table = b''.join(struct.pack('<56sII', n, 12 + 32 * i, 32) for i, n in enumerate(names))
with open(os.environ['OUT'], 'wb') as f:
    f.write(b'PACK' + struct.pack('<II', 12 + len(data), len(table)) + data + table)
PY
}
