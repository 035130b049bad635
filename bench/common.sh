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
