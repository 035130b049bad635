#!/usr/bin/env bash
# Extraction speed and memory, side by side with tar over the same files, in one run.
#
#   bench/extract_bench.sh [TOVRAK_BINARY]
#
# Scenarios, each against the same files in an uncompressed tar on the same file system:
#   1. E * of 1 GiB in 64 entries of 16 MiB (a PWAD), beside bsdtar -xf, GNU tar -xf and cp -r;
#   2. E * of every lump of freedoom2.wad (3649, with duplicates and VILE\1-style directories), beside a
#      tar of the same entries in the same order, a bare open-write-close loop over the lumps, and X of the
#      same archive (each entry a file of its own, and the manifest);
#   3. E * of a PWAD of 100,000 small lumps (freedoom2's lumps of up to 4 KiB, in turn, under names of their
#      own), beside tar -xf of the same files, and X of the same archive.
# Then the peak memory of the extractions (/usr/bin/time -v).
#
# Environment: BEFORE (another tovrak binary, such as a build of an older commit, timed in the same rounds
# as "tovrak before E *"), BENCH_DIR (default /tmp/tovrak-extract-bench; the data are kept there between runs),
# ROUNDS (default 6) of RUNS (default 5) hyperfine runs per command, WARMUP (default 2). The rounds take
# the commands in turn, so that a slow spell of the machine or of the disk's writeback falls on all.
# Needs hyperfine, bsdtar (libarchive-tools), tar, python3, cc and /usr/bin/time.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/common.sh
. "$here/bench/common.sh"
bench_tovrak "${1:-}"
before="${BEFORE:-}"
if [ -n "$before" ]; then
  [ -x "$before" ] || { echo "BEFORE is no binary: $before" >&2; exit 2; }
  before="$(realpath "$before")"
fi
bench_needs hyperfine bsdtar tar python3 cc /usr/bin/time
bench_needs_freedoom2
wad_src="$freedoom2"
ROUNDS="${ROUNDS:-6}"
bench_enter /tmp/tovrak-extract-bench 5

# ---- Data ----

# A PWAD of the given files, as lumps in the given order.
cat > mkwad.py <<'EOF'
import os, struct, sys
out, files = sys.argv[1], sys.argv[2:]
with open(out, 'wb') as f:
    f.write(b'PWAD' + struct.pack('<II', len(files), 0))
    entries = []
    for p in files:
        at = f.tell()
        with open(p, 'rb') as s:
            while True:
                b = s.read(1 << 20)
                if not b:
                    break
                f.write(b)
        entries.append((at, os.path.getsize(p), os.path.basename(p).encode()[:8]))
    directory = f.tell()
    for at, size, name in entries:
        f.write(struct.pack('<II', at, size) + name.ljust(8, b'\0'))
    f.seek(8)
    f.write(struct.pack('<I', directory))
EOF

# A tar of a WAD's lumps in directory order, named as E * names the files it makes (upper case, the
# backslash a directory separator, blanks as '_'), so that both runs make the same tree.
cat > wadtar.py <<'EOF'
import io, struct, sys, tarfile
wad, out = sys.argv[1], sys.argv[2]
data = open(wad, 'rb').read()
count, directory = struct.unpack_from('<II', data, 4)
with tarfile.open(out, 'w', format=tarfile.GNU_FORMAT) as t:
    for i in range(count):
        at, size = struct.unpack_from('<II', data, directory + 16 * i)
        name = data[directory + 16 * i + 8:directory + 16 * i + 16].split(b'\0')[0].decode('latin-1')
        info = tarfile.TarInfo(name.upper().replace('\\', '/').replace(' ', '_'))
        info.size = size
        info.mode = 0o644
        t.addfile(info, io.BytesIO(data[at:at + size]))
EOF

# The floor for many small files: open, write and close one file per lump, nothing else.
cat > loop.c <<'EOF'
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
static uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
int main(int argc, char** argv) {
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 1;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    unsigned char* w = malloc(n);
    fseek(f, 0, SEEK_SET);
    if (fread(w, 1, n, f) != (size_t)n) return 1;
    uint32_t count = le32(w + 4), dir = le32(w + 8);
    for (uint32_t i = 0; i < count; i++) {
        char name[16];
        snprintf(name, sizeof name, "%u", i);
        int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || write(fd, w + le32(w + dir + 16 * i), le32(w + dir + 16 * i + 4)) < 0) return 1;
        close(fd);
    }
    return 0;
}
EOF
cc -O2 -o loop loop.c

if [ ! -f big.tar ] || [ ! -f big.wad ]; then
  echo "Writing 64 files of 16 MiB..."
  rm -rf src && mkdir src
  for i in $(seq -w 0 63); do head -c 16777216 /dev/urandom > "src/E$i"; done
  python3 mkwad.py big.wad src/E*
  (cd src && tar -cf ../big.tar E*)
fi
cp "$wad_src" fd2.wad
python3 wadtar.py fd2.wad fd2.tar
if [ ! -f many.wad ] || [ ! -f many.tar ]; then
  echo "Writing 100,000 small lumps..."
  python3 - fd2.wad <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
count, directory = struct.unpack_from('<II', data, 4)
lumps = []
for i in range(count):
    at, size = struct.unpack_from('<II', data, directory + 16 * i)
    if 0 < size <= 4096:
        lumps.append(data[at:at + size])
n = 100000
with open('many.wad', 'wb') as f:
    f.write(b'PWAD' + struct.pack('<II', n, 0))
    entries = []
    for i in range(n):
        b = lumps[i % len(lumps)]
        entries.append((f.tell(), len(b), b'L%07d' % i))
        f.write(b)
    at = f.tell()
    for offset, size, name in entries:
        f.write(struct.pack('<II', offset, size) + name)
    f.seek(8)
    f.write(struct.pack('<I', at))
EOF
  python3 wadtar.py many.wad many.tar
fi

# Same trees from both tools, or the comparison means nothing.
check_same() { # archive.wad archive.tar [binary]
  rm -rf cmp_a cmp_b && mkdir cmp_a cmp_b
  (cd cmp_a && "${3:-$tovrak}" "../$1" E '*' >/dev/null) || [ $? -eq 1 ]
  (cd cmp_b && tar -xf "../$2")
  diff -r cmp_a cmp_b >/dev/null || { echo "E * and tar -xf made different trees for $1" >&2; exit 1; }
  rm -rf cmp_a cmp_b
}
check_same big.wad big.tar
check_same fd2.wad fd2.tar
check_same many.wad many.tar
if [ -n "$before" ]; then
  check_same big.wad big.tar "$before"
  check_same fd2.wad fd2.tar "$before"
fi
cat big.wad big.tar fd2.wad fd2.tar many.wad many.tar >/dev/null # into the page cache

# ---- Time ----

prep="rm -rf '$D/out' && mkdir '$D/out' && sync"
run() { # name, then hyperfine commands
  local name="$1"
  shift
  echo
  echo "== $name: $ROUNDS rounds of $RUNS runs"
  for r in $(seq 1 "$ROUNDS"); do
    hyperfine --style none -w "$WARMUP" -r "$RUNS" -i --prepare "$prep" --export-json "$D/$name.$r.json" "$@" \
      >/dev/null 2>&1
  done
}

# The older binary, when given, is one more command in the same rounds.
with_before() { # archive
  [ -n "$before" ] && printf '%s\0' -n "tovrak before E *" "cd '$D/out' && '$before' ../$1 E '*' >/dev/null"
  true
}
mapfile -d '' before_big < <(with_before big.wad)
mapfile -d '' before_fd2 < <(with_before fd2.wad)

run big \
  -n "tovrak E *" "cd '$D/out' && '$tovrak' ../big.wad E '*' >/dev/null" \
  "${before_big[@]}" \
  -n "bsdtar -xf" "cd '$D/out' && bsdtar -xf ../big.tar" \
  -n "tar -xf" "cd '$D/out' && tar -xf ../big.tar" \
  -n "cp -r" "cp -r '$D/src' '$D/out/src'"

run freedoom2 \
  -n "tovrak E *" "cd '$D/out' && '$tovrak' ../fd2.wad E '*' >/dev/null" \
  "${before_fd2[@]}" \
  -n "tar -xf" "cd '$D/out' && tar -xf ../fd2.tar" \
  -n "bsdtar -xf" "cd '$D/out' && bsdtar -xf ../fd2.tar" \
  -n "open-write-close loop" "cd '$D/out' && ../loop ../fd2.wad" \
  -n "tovrak X" "'$tovrak' '$D/fd2.wad' X '$D/out/x'"

MANY_ROUNDS="${MANY_ROUNDS:-3}"
ROUNDS="$MANY_ROUNDS" RUNS="${MANY_RUNS:-2}" WARMUP=1 run many \
  -n "tovrak E *" "cd '$D/out' && '$tovrak' ../many.wad E '*' >/dev/null" \
  -n "tar -xf" "cd '$D/out' && tar -xf ../many.tar" \
  -n "tovrak X" "'$tovrak' '$D/many.wad' X '$D/out/x'"

echo
python3 - "$D" "$ROUNDS" "$MANY_ROUNDS" <<'EOF'
import json, statistics, sys
d, rounds, many_rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for name in ("big", "freedoom2", "many"):
    times = {}
    for r in range(1, (many_rounds if name == "many" else rounds) + 1):
        for res in json.load(open(f"{d}/{name}.{r}.json"))["results"]:
            times.setdefault(res["command"], []).extend(res["times"])
    t = times["tovrak E *"]
    print(f"{name}: tovrak E * mean {statistics.mean(t):.3f} s, median {statistics.median(t):.3f} s "
          f"({len(t)} runs)")
    for cmd, x in times.items():
        if cmd != "tovrak E *":
            print(f"  {cmd}: mean {statistics.mean(x):.3f} s, median {statistics.median(x):.3f} s; "
                  f"tovrak/this: means {statistics.mean(t) / statistics.mean(x):.2f}, "
                  f"medians {statistics.median(t) / statistics.median(x):.2f}")
EOF

# ---- Memory ----

echo
for a in big.wad fd2.wad many.wad; do
  rm -rf out && mkdir out
  kb=$(cd out && { /usr/bin/time -v "$tovrak" "../$a" E '*' >/dev/null || true; } 2>&1 |
    awk -F': ' '/Maximum resident/ {print $2}')
  echo "peak memory of tovrak E * on $a: $kb KiB"
done
rm -rf out
