#!/usr/bin/env bash
# Runs every fuzz target for a few seconds from its seed corpus, several targets at a time, and fails when
# any target finds a crash, a hang or a broken invariant.
#
#   run_short.sh BINDIR SEEDSDIR SECONDS [FORMAT...]
#
# Without a FORMAT, every fuzz_* target in BINDIR runs.
#
# FUZZ_JOBS (default 6) targets run at once. New inputs go to a scratch corpus that is removed afterwards,
# or, with FUZZ_CORPUS_DIR set, to FUZZ_CORPUS_DIR/<format>/, kept for the next run (the longer runs).
# Reproducers of findings are kept in BINDIR/findings/<format>/.
set -u
bindir=$1
seeds=$2
seconds=$3
shift 3
if [ $# -eq 0 ]; then
    for target in "$bindir"/fuzz_*; do [ -x "$target" ] && set -- "$@" "${target##*/fuzz_}"; done
fi
jobs=${FUZZ_JOBS:-6}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovrak-fuzz-short-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

run_one() {
    local format=$1
    local corpus=$scratch/corpus-$format
    [ -n "${FUZZ_CORPUS_DIR:-}" ] && corpus=$FUZZ_CORPUS_DIR/$format
    local findings=$bindir/findings/$format
    mkdir -p "$corpus" "$findings"
    "$bindir/fuzz_$format" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "$seeds/$format" >"$scratch/log-$format" 2>&1
    echo $? >"$scratch/rc-$format"
}
export -f run_one
export bindir seeds seconds scratch FUZZ_CORPUS_DIR

start=$(date +%s)
printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
status=0
printf '%-8s %10s %6s %6s  %s\n' target execs cov ft result
for format in "$@"; do
    log=$scratch/log-$format
    rc=$(cat "$scratch/rc-$format" 2>/dev/null || echo 1)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    if [ "$rc" = 0 ]; then
        result=ok
    else
        result="FAILED (exit $rc)"
        status=1
    fi
    printf '%-8s %10s %6s %6s  %s\n' "$format" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
    if [ "$rc" != 0 ]; then
        echo "---- fuzz_$format log (last 60 lines) ----"
        tail -60 "$log"
    fi
done
echo "short fuzz run: $(( $(date +%s) - start )) s"
exit $status
