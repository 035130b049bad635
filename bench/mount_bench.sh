#!/usr/bin/env bash
# tovrak-mount: how soon a mount is ready, reading every file of a mounted freedoom2.wad beside reading the
# same files from X's directory (cold and warm, one hyperfine run), and find over a 1,000,000-entry PWAD.
#   bench/mount_bench.sh BUILD_DIR   (the bench build: BUILD_DIR/tovrak, tovrak-mount, bench/make_big)
# Needs root or a user allowed to mount with FUSE, hyperfine and python3 (to drop files from the page cache).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/bench/common.sh"
build="$(realpath "${1:-$here/build/bench}")"
bench_tovrak "$build/tovrak"
mount_bin="$build/tovrak-mount"
make_big="$build/bench/make_big"
[ -x "$mount_bin" ] || { echo "no $mount_bin (is libfuse3-dev installed?)" >&2; exit 2; }
bench_needs hyperfine python3 fusermount3
bench_needs_freedoom2

work="$(mktemp -d "${TMPDIR:-/var/tmp}/tovrak-mount-bench.XXXXXX")"
mnt="$work/mnt"
mkdir "$mnt"
cleanup() {
  fusermount3 -u -z "$mnt" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Drops the named files (or every file below a folder) from the page cache.
evict() {
  python3 - "$@" <<'PY'
import os, sys
for top in sys.argv[1:]:
    paths = [top] if os.path.isfile(top) else [os.path.join(d, f) for d, _, fs in os.walk(top) for f in fs]
    for p in paths:
        fd = os.open(p, os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
PY
}

# Milliseconds from the command to a file's attributes read through the mount; median of 21.
ready_ms() {
  local archive=$1 file=$2 times=()
  for _ in $(seq 21); do
    local t0 t1
    t0=$(date +%s%N)
    "$mount_bin" "$archive" "$mnt"
    stat -c %s "$mnt/$file" >/dev/null
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
    fusermount3 -u "$mnt"
    sleep 0.05
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 11p | awk '{ printf "%.1f ms\n", $1 / 1000 }'
}

echo "== ready: a 1 GiB PWAD (one lump of a hole), a 1,000,000-entry PWAD"
"$make_big" sparse 1073741824 "$work/big.wad"
echo "1 GiB: $(ready_ms "$work/big.wad" BIG)"
"$make_big" pwad 1000000 "$work/many.wad"
echo "1,000,000 entries: $(ready_ms "$work/many.wad" L0999999)"

echo "== find over the mounted 1,000,000-entry PWAD (a fresh mount each time)"
hyperfine -N --runs 5 --prepare "sh -c 'fusermount3 -u $mnt 2>/dev/null; $mount_bin $work/many.wad $mnt'" \
  "find $mnt"
fusermount3 -u "$mnt"

echo "== every file of freedoom2.wad: mounted and from X's directory, cold and warm"
"$tovrak" "$freedoom2" X "$work/x" >/dev/null
rm "$work/x/manifest.tsv"
"$mount_bin" "$freedoom2" "$mnt"
read_all() { echo "find $1 -type f -exec cat {} + >/dev/null"; }
export -f evict 2>/dev/null || true
hyperfine --runs 10 --warmup 2 \
  --command-name "mounted, warm" "$(read_all "$mnt")" \
  --command-name "X's directory, warm" "$(read_all "$work/x")"
fusermount3 -u "$mnt"
cold_mount="fusermount3 -u $mnt 2>/dev/null; python3 -c 'import os; fd = os.open(\"$freedoom2\", os.O_RDONLY); os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)'; $mount_bin $freedoom2 $mnt"
cold_x="python3 -c 'import os, sys; [os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED) for fd in [os.open(os.path.join(d, f), os.O_RDONLY) for d, _, fs in os.walk(\"$work/x\") for f in fs]]'"
hyperfine --runs 10 \
  --command-name "mounted, cold" --prepare "$cold_mount" "$(read_all "$mnt")" \
  --command-name "X's directory, cold" --prepare "$cold_x" "$(read_all "$work/x")"
