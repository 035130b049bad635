#!/usr/bin/env bash
# Browser page speed on 1,000,000-entry archives: the keys come from a file, the screen goes to a
# transcript. Three runs per format: the first page and out, End (the last page), End then Home (back to
# the first). The cost of showing a page is the difference between two runs; target: under 50 ms.
# Usage: bench/browser_bench.sh [BUILD_DIR]   (a build configured with -DTOVRAK_BENCH=ON; default build/bench)
set -euo pipefail
build=${1:-build/bench}
tovrak=$(realpath "$build/tovrak")
make_big=$(realpath "$build/bench/make_big")
work=$(mktemp -d /dev/shm/tovrak-browser.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

formats=(wtn dune2 swine pwad)
declare -A ext=([pwad]=wad [wtn]=wtn [dune2]=pak [swine]=swn)
for f in "${formats[@]}"; do "$make_big" "$f" 1000000 "$work/$f.${ext[$f]}"; done
printf '' > "$work/first.keys"
printf '\033[F' > "$work/end.keys"
printf '\033[F\033[H' > "$work/endhome.keys"

cmds=()
for f in "${formats[@]}"; do
  a="$work/$f.${ext[$f]}"
  cmds+=(-n "$f first" "$tovrak $a < $work/first.keys")
  cmds+=(-n "$f End" "$tovrak $a < $work/end.keys")
  cmds+=(-n "$f End Home" "$tovrak $a < $work/endhome.keys")
done
# The browser ends with exit code 1: hyperfine is told not to take that as a failure.
hyperfine -i --warmup 2 --min-runs 10 --export-json "$work/browser.json" --export-markdown "$work/browser.md" \
  "${cmds[@]}" >&2
cat "$work/browser.md"
echo
python3 - "$work/browser.json" <<'EOF'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
print("| format | End: last page (ms) | Home: first page again (ms) |")
print("|---|---|---|")
for f in ["wtn", "dune2", "swine", "pwad"]:
    first, end, home = (r[f"{f} {k}"]["mean"] * 1000 for k in ("first", "End", "End Home"))
    print(f"| {f} | {end - first:.1f} | {home - end:.1f} |")
EOF
