#!/bin/sh
# The tree follows .clang-format; tables aligned by hand are fenced with clang-format off/on.
#   format.sh SOURCE_DIR
set -eu
cd "$1"
command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 1; }
files="$(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h')"
# shellcheck disable=SC2086
clang-format --dry-run --Werror $files
echo "clang-format: the tree is formatted"
