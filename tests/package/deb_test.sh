#!/bin/sh
# Builds the Debian package from a finished build, installs it, runs the installed program and removes the
# package again. The package never stays installed: the removal runs on every way out.
#
#   deb_test.sh BUILD_DIR SAMPLE_WAD VERSION CPACK BUILT_TOVRAK SANITIZED
#
# Exit 77 (skipped) when this machine cannot or must not be changed: not root, no dpkg, an instrumented build,
# or a tovrak that is already installed (it belongs to the user and is left alone).
set -eu

build=$1 sample=$2 version=$3 cpack=$4 built=$5 sanitized=$6

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

[ "$sanitized" = 1 ] && skip "an instrumented build is not packaged"
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null 2>&1 || skip "dpkg is not available"
[ -f "$sample" ] || fail "no sample archive at $sample"

# Builds of other trees may run this test at the same time; one package at a time.
exec 9>"${TMPDIR:-/tmp}/tovrak-deb-test.lock"
flock -w 90 9 || fail "another package test holds the lock"

if dpkg-query -W -f='${Status}' tovrak 2>/dev/null | grep -q 'ok installed'; then
  skip "a tovrak package is installed already"
fi
[ -e /usr/bin/tovrak ] && skip "/usr/bin/tovrak exists already"
[ -e /usr/bin/tovrak-mount ] && skip "/usr/bin/tovrak-mount exists already"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tovrak-deb.XXXXXX")
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then dpkg -r tovrak tovrak-mount >/dev/null 2>&1 || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Run a command, keep its output in $tmp/out and its exit code in $rc.
run() { rc=0; "$@" >"$tmp/out" 2>&1 </dev/null || rc=$?; }
show() { sed 's/^/  | /' "$tmp/out"; }

echo "== cpack"
run "$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/pkg"
[ "$rc" = 0 ] || { show; fail "cpack exited with $rc"; }
set -- "$tmp"/pkg/tovrak_*.deb
[ $# = 1 ] && [ -f "$1" ] || fail "cpack made no single tovrak .deb: $*"
deb=$1
echo "   $(basename "$deb")"
# The mount's package, made where the build has tovrak-mount (libfuse3 installed).
mount_deb=""
for d in "$tmp"/pkg/tovrak-mount_*.deb; do [ -f "$d" ] && mount_deb=$d && echo "   $(basename "$d")"; done

echo "== control fields and contents"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tovrak ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
case "$(field Maintainer)" in "Tovrak team <"*">") ;; *) fail "Maintainer is '$(field Maintainer)'" ;; esac
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
field Depends | grep -q 'libc6' || fail "Depends lacks libc6: '$(field Depends)'"
field Depends | grep -q 'libstdc++6' || fail "Depends lacks libstdc++6: '$(field Depends)'"
dpkg-deb -c "$deb" >"$tmp/contents"
for path in ./usr/bin/tovrak ./usr/share/man/man1/tovrak.1.gz ./usr/share/doc/tovrak/copyright \
            ./usr/share/doc/tovrak/changelog.gz ./usr/share/bash-completion/completions/tovrak; do
  grep -q " $path\$" "$tmp/contents" || { cat "$tmp/contents"; fail "the package lacks $path"; }
done

echo "== lintian"
command -v lintian >/dev/null 2>&1 || fail "lintian is not installed (the README's apt line installs it)"
run lintian --fail-on error "$deb"
grep -v '^running with root privileges' "$tmp/out" | sed 's/^/   /'
[ "$rc" = 0 ] || { show; fail "lintian reports errors"; }

echo "== dpkg -i"
installed=1
tries=0
while :; do
  run dpkg -i "$deb"
  [ "$rc" = 0 ] && break
  # apt or dpkg of someone else may hold the dpkg lock for a moment.
  tries=$((tries + 1))
  if grep -q 'lock' "$tmp/out" && [ "$tries" -lt 10 ]; then sleep 3; continue; fi
  show; fail "dpkg -i exited with $rc"
done
[ -x /usr/bin/tovrak ] || fail "/usr/bin/tovrak is not installed"

echo "== tovrak (usage screen)"
run /usr/bin/tovrak
[ "$rc" = 1 ] || { show; fail "no argument: exit code $rc, expected 1"; }
grep -q '^ Usage: TOVRAK bigfile \[params\]$' "$tmp/out" || { show; fail "no usage screen"; }

echo "== tovrak sample.wad C"
run /usr/bin/tovrak "$sample" C
[ "$rc" = 4 ] || { show; fail "C on a PWAD: exit code $rc, expected 4"; }

echo "== tovrak sample.wad GL, beside the build's own tovrak"
mkdir "$tmp/run" "$tmp/built"
run sh -c 'cd "$1" && exec /usr/bin/tovrak "$2" GL list.txt' sh "$tmp/run" "$sample"
[ "$rc" = 0 ] || { show; fail "GL: exit code $rc, expected 0"; }
count=$(sed -n 's/^Files count: \([0-9]*\)$/\1/p' "$tmp/out")
lines=$(wc -l <"$tmp/run/list.txt")
[ -n "$count" ] && [ "$count" -gt 0 ] || { show; fail "GL printed no entry count"; }
[ "$lines" = "$count" ] || fail "GL listed $lines names of $count entries"
run sh -c 'cd "$1" && exec "$2" "$3" GL list.txt' sh "$tmp/built" "$built" "$sample"
cmp -s "$tmp/run/list.txt" "$tmp/built/list.txt" || fail "the installed and the built tovrak list the sample differently"

echo "== tovrak --version, tovrak sample.wad L beside GL's list"
run /usr/bin/tovrak --version
[ "$rc" = 0 ] && grep -q '^tovrak '"$version"'$' "$tmp/out" || { show; fail "--version: exit code $rc"; }
run /usr/bin/tovrak "$sample" L
[ "$rc" = 0 ] || { show; fail "L: exit code $rc, expected 0"; }
[ "$(wc -l <"$tmp/out")" = "$count" ] || { show; fail "L listed another number of entries than GL"; }
grep -q "$(printf '^1\t')" "$tmp/out" || { show; fail "L does not number from 1"; }

echo "== bash completion"
run bash --norc -c '. /usr/share/bash-completion/completions/tovrak && complete -p tovrak'
[ "$rc" = 0 ] && grep -q '_tovrak tovrak$' "$tmp/out" || { show; fail "the completion does not register for tovrak"; }

echo "== tovrak SAMPLE C for every format"
samples=$(dirname "$sample")
for case in sample.lgp:0 quake.pak:1 sample.wad2:2 sample-iwad.wad:3 sample.wad:4 sample.grp:5 sample.lbx:6 \
            sample.vol:7 sample.wtn:8 dune2.pak:9 sample.dat:10 sample.swn:11 sample.idx:12; do
  file=${case%%:*} want=${case##*:}
  run /usr/bin/tovrak "$samples/$file" C
  [ "$rc" = "$want" ] || { show; fail "C on $file: exit code $rc, expected $want"; }
done

if command -v man >/dev/null 2>&1; then
  echo "== man -w tovrak"
  run man -w tovrak
  [ "$rc" = 0 ] && grep -q '/usr/share/man/man1/tovrak\.1' "$tmp/out" || { show; fail "man does not find tovrak(1)"; }
fi

if [ -n "$mount_deb" ]; then
  echo "== the mount's package: fields, contents, lintian, tovrak-mount --version, man -w"
  [ "$(dpkg-deb -f "$mount_deb" Package)" = tovrak-mount ] || fail "the mount's Package is wrong"
  dpkg-deb -f "$mount_deb" Depends | grep -q 'libfuse3' || fail "the mount's Depends lacks libfuse3"
  dpkg-deb -f "$deb" Depends | grep -q 'fuse' && fail "tovrak depends on FUSE: $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -c "$mount_deb" >"$tmp/contents"
  for path in ./usr/bin/tovrak-mount ./usr/share/man/man1/tovrak-mount.1.gz ./usr/share/doc/tovrak-mount/copyright \
              ./usr/share/doc/tovrak-mount/changelog.gz; do
    grep -q " $path\$" "$tmp/contents" || { cat "$tmp/contents"; fail "the mount's package lacks $path"; }
  done
  run lintian --fail-on error "$mount_deb"
  [ "$rc" = 0 ] || { show; fail "lintian reports errors in the mount's package"; }
  run dpkg -i "$mount_deb"
  [ "$rc" = 0 ] || { show; fail "dpkg -i of the mount's package exited with $rc"; }
  run /usr/bin/tovrak-mount --version
  [ "$rc" = 0 ] && grep -q '^tovrak-mount '"$version"'$' "$tmp/out" || { show; fail "tovrak-mount --version"; }
  if command -v man >/dev/null 2>&1; then
    run man -w tovrak-mount
    [ "$rc" = 0 ] || { show; fail "man does not find tovrak-mount(1)"; }
  fi
  run dpkg -r tovrak-mount
  [ "$rc" = 0 ] && [ ! -e /usr/bin/tovrak-mount ] || { show; fail "dpkg -r tovrak-mount"; }
fi

echo "== dpkg -r"
run dpkg -r tovrak
[ "$rc" = 0 ] || { show; fail "dpkg -r exited with $rc"; }
installed=0
[ ! -e /usr/bin/tovrak ] || fail "/usr/bin/tovrak is still there after dpkg -r"
for path in /usr/share/man/man1/tovrak.1.gz /usr/share/bash-completion/completions/tovrak /usr/share/doc/tovrak; do
  [ ! -e "$path" ] || fail "$path is still there after dpkg -r"
done
echo "passed"
