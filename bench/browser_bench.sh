#!/usr/bin/env bash
# Browser speed on 1,000,000-entry archives: the keys come from a file, the screen goes to a transcript.
# Runs per format: the first page and out; End (the last page); End then Home (back to the first); a search
# from the first entry for the name of the last one ('/' FILE0999999 Enter: the whole directory is read,
# then the last page shown); a search for a text that no name holds (the whole directory, round to the
# highlight); End then a search for the first entry's name (from the last page round to the first). The
# cost of a step is the difference between two runs. Targets: a page under 50 ms, a search under 200 ms.
# Peak memory of the searches beside that of the first page, from /usr/bin/time.
# Usage: bench/browser_bench.sh [BUILD_DIR]   (a build configured with -DTOVRAK_BENCH=ON; default build/bench)
set -euo pipefail
build=${1:-build/bench}
tovrak=$(realpath "$build/tovrak")
make_big=$(realpath "$build/bench/make_big")
work=$(mktemp -d /dev/shm/tovrak-browser.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

formats=(wtn dune2 swine pwad)
declare -A ext=([pwad]=wad [wtn]=wtn [dune2]=pak [swine]=swn)
# make_big names the entries L0000000 ... (PWAD) or DIR\FILE0000000.DAT ... (the others).
declare -A last=([pwad]=L0999999 [wtn]=FILE0999999 [dune2]=FILE0999999 [swine]=FILE0999999)
declare -A first=([pwad]=L0000000 [wtn]=FILE0000000 [dune2]=FILE0000000 [swine]=FILE0000000)
for f in "${formats[@]}"; do
  "$make_big" "$f" 1000000 "$work/$f.${ext[$f]}"
  printf '/%s\r' "${last[$f]}" > "$work/$f.last.keys"
  printf '\033[F/%s\r' "${first[$f]}" > "$work/$f.wrap.keys"
done
printf '' > "$work/first.keys"
printf '\033[F' > "$work/end.keys"
printf '\033[F\033[H' > "$work/endhome.keys"
printf '/NO SUCH NAME\r' > "$work/none.keys"

cmds=()
for f in "${formats[@]}"; do
  a="$work/$f.${ext[$f]}"
  cmds+=(-n "$f first" "$tovrak $a < $work/first.keys")
  cmds+=(-n "$f End" "$tovrak $a < $work/end.keys")
  cmds+=(-n "$f End Home" "$tovrak $a < $work/endhome.keys")
  cmds+=(-n "$f find last" "$tovrak $a < $work/$f.last.keys")
  cmds+=(-n "$f find none" "$tovrak $a < $work/none.keys")
  cmds+=(-n "$f End find first" "$tovrak $a < $work/$f.wrap.keys")
done
# The browser ends with exit code 1: hyperfine is told not to take that as a failure.
hyperfine -i --warmup 2 --min-runs 10 --export-json "$work/browser.json" --export-markdown "$work/browser.md" \
  "${cmds[@]}" >&2
cat "$work/browser.md"
echo
python3 - "$work/browser.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] * 1000 for x in json.load(open(sys.argv[1]))["results"]}
print("| format | End: last page | Home: first page again | find the last entry | find nothing | End, find the first |")
print("|---|---|---|---|---|---|")
for f in ["wtn", "dune2", "swine", "pwad"]:
    g = lambda k: r[f"{f} {k}"]
    print(f"| {f} | {g('End') - g('first'):.1f} ms | {g('End Home') - g('End'):.1f} ms "
          f"| {g('find last') - g('first'):.1f} ms | {g('find none') - g('first'):.1f} ms "
          f"| {g('End find first') - g('End'):.1f} ms |")
PY
echo
echo "Peak memory (maximum resident set size, KiB): first page / find the last entry / find nothing"
for f in "${formats[@]}"; do
  a="$work/$f.${ext[$f]}"
  m=()
  for k in first.keys "$f.last.keys" none.keys; do
    # The browser ends with exit code 1, which time passes on.
    m+=("$( { /usr/bin/time -f '%M' "$tovrak" "$a" < "$work/$k" > /dev/null || true; } 2>&1 | tail -1)")
  done
  echo "$f: ${m[0]} / ${m[1]} / ${m[2]}"
done
