#!/bin/sh
# clang-tidy over the program's own sources (not the tests, the fuzz harness or the benchmarks), with the
# checks of .clang-tidy; any finding fails.
#   tidy.sh SOURCE_DIR BUILD_DIR FOLDER...   (BUILD_DIR holds compile_commands.json; FOLDERs: the program's)
set -eu
src="$1"
build="$2"
shift 2
command -v clang-tidy >/dev/null || { echo "clang-tidy is not installed" >&2; exit 1; }
cd "$src"
[ -f "$build/compile_commands.json" ] || { echo "no compile_commands.json in $build: configure it again" >&2; exit 1; }
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for folder in "$@"; do
  [ -d "$folder" ] && find "$folder" -name '*.cpp'
done > "$out.files"
status=0
xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet < "$out.files" > "$out" 2>/dev/null || status=$?
rm -f "$out.files"
if grep -q 'warning:\|error:' "$out" || [ "$status" -ne 0 ]; then
  # A finding in a header is reported once for every source that includes it: each is shown once.
  grep 'warning:\|error:' "$out" | sort -u
  [ -s "$out" ] || echo "clang-tidy failed (exit $status) without a finding"
  exit 1
fi
echo "clang-tidy: no findings"
