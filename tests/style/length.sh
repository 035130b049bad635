#!/bin/sh
# No program file grows past 350 lines: one that does is split along a seam before it lands.
#   length.sh SOURCE_DIR
set -eu
cd "$1"
limit=350
files="$(git ls-files 'main/*.cpp' 'main/*.h' 'archive/*.cpp' 'archive/*.h' 'console/*.cpp' 'console/*.h' \
    'mount/*.cpp' 'mount/*.h' 2>/dev/null || find main archive console mount -name '*.cpp' -o -name '*.h')"
[ -n "$files" ] || { echo "no program files found under $1" >&2; exit 1; }
# shellcheck disable=SC2086
long="$(wc -l $files | awk -v limit="$limit" '$2 != "total" && $1 > limit { print "  " $2 ": " $1 " lines" }')"
if [ -n "$long" ]; then
    echo "program files over $limit lines:" >&2
    echo "$long" >&2
    exit 1
fi
echo "length: every program file is within $limit lines"
