#!/usr/bin/env bash
# Heap allocations of X, B and the edits, counted by a malloc wrapper preloaded into the run: the counts
# that stay flat as the entries grow show that the per-entry loops allocate nothing.
#
#   bench/alloc_count.sh [TOVRAK_BINARY [ANCHOR_BINARY]]
#
# Runs, on a made-up Quake PAK of COUNT entries with 50-byte names (default 100000) and on freedoom2.wad:
# X, B of X's manifest, B of the plain directory (the PAK only: X's made-up paths are no WAD names), and
# R, N, D, A of one entry; each line gives the
# allocations of the run (malloc, calloc, realloc and aligned allocation calls) beside the anchor's.
# Environment: BENCH_DIR (default /tmp/tovrak-alloc-count), COUNT. Needs cc and python3.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
bench_tovrak "${1:-}"
anchor="${2:-}"
[ -z "$anchor" ] || anchor="$(realpath "$anchor")"
bench_needs cc python3
bench_needs_freedoom2
bench_enter /tmp/tovrak-alloc-count 1
COUNT="${COUNT:-100000}"

cat > count.c <<'C'
#include <stddef.h>
#include <stdlib.h>
#include <stdio.h>
#include <unistd.h>
extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
static unsigned long calls;
void* malloc(size_t n) { ++calls; return __libc_malloc(n); }
void* calloc(size_t a, size_t b) { ++calls; return __libc_calloc(a, b); }
void* realloc(void* p, size_t n) { ++calls; return __libc_realloc(p, n); }
void* memalign(size_t a, size_t n) { ++calls; return __libc_memalign(a, n); }
void* aligned_alloc(size_t a, size_t n) { ++calls; return __libc_memalign(a, n); }
int posix_memalign(void** r, size_t a, size_t n) { ++calls; *r = __libc_memalign(a, n); return *r ? 0 : 12; }
__attribute__((destructor)) static void report(void) {
    FILE* f = fopen(getenv("ALLOC_COUNT_FILE"), "w");
    if (f) { fprintf(f, "%lu\n", calls); fclose(f); }
}
C
cc -O2 -shared -fPIC -o count.so count.c

bench_names_pak "$COUNT" names.pak
echo new > one.txt

# allocations BINARY ARGS...: the run's count (the run's own output goes away).
allocations() {
  ALLOC_COUNT_FILE="$D/count.txt" LD_PRELOAD="$D/count.so" "$@" >/dev/null 2>&1 || true
  cat "$D/count.txt"
}

# One line per run: this binary's count, then the anchor's.
runs() { # ARCHIVE LABEL PLAIN(yes/no)
  local archive=$1 label=$2 plain=$3 b t
  for b in "$tovrak" ${anchor:+"$anchor"}; do
    t="$D/t-$(basename "$b")"
    rm -rf "$t" && mkdir -p "$t"
    cp "$archive" "$t/a.${archive##*.}"
    local x b1 b2 r n d a
    x=$(allocations "$b" "$t/a.${archive##*.}" X "$t/x")
    b1=$(allocations "$b" "$t/b.${archive##*.}" B "$t/x")
    b2=-
    if [ "$plain" = yes ]; then
      rm "$t/x/manifest.tsv"
      b2=$(allocations "$b" "$t/p.${archive##*.}" B "$t/x")
    fi
    r=$(allocations "$b" "$t/a.${archive##*.}" R '#5' one.txt)
    n=$(allocations "$b" "$t/a.${archive##*.}" N '#6' NEWNAME)
    d=$(allocations "$b" "$t/a.${archive##*.}" D '#7')
    a=$(allocations "$b" "$t/a.${archive##*.}" A '#8' ADDED one.txt)
    printf '%-28s %-10s X %8s  B %8s  B plain %8s  R %8s  N %8s  D %8s  A %8s\n' "$label" \
      "$([ "$b" = "$tovrak" ] && echo this || echo anchor)" "$x" "$b1" "$b2" "$r" "$n" "$d" "$a"
  done
}

echo "heap allocations per run"
runs "$D/names.pak" "PAK, $COUNT entries" yes
runs "$freedoom2" "freedoom2.wad, 3649 entries" no
