#!/bin/sh
# No program file grows past 350 lines: one that does is split along a seam before it lands.
#   length.sh SOURCE_DIR FOLDER...   (FOLDERs: the program's)
set -eu
cd "$1"
shift
limit=350
files="$(for folder in "$@"; do [ -d "$folder" ] && find "$folder" -name '*.cpp' -o -name '*.h'; done)"
[ -n "$files" ] || { echo "no program files found under $1" >&2; exit 1; }
# shellcheck disable=SC2086
long="$(wc -l $files | awk -v limit="$limit" '$2 != "total" && $1 > limit { print "  " $2 ": " $1 " lines" }')"
if [ -n "$long" ]; then
    echo "program files over $limit lines:" >&2
    echo "$long" >&2
    exit 1
fi
echo "length: every program file is within $limit lines"
