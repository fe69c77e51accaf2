#!/usr/bin/env bash
# Times the transformation workloads of ../shared/perf through DIR/bin/kyr-xslt
# as a user runs it (the whole process: parse, transform, serialise) over the
# document gen-orders.py writes, and reports seconds and peak memory of each.
#
# usage: bench/perf.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR  a Release build (default build/release)
#   SIZE_MB    size of the generated document (default 20); run once more with
#              twice the size to see that every workload stays linear
# REPEAT=N in the environment runs each workload N times (default 3) and keeps
# the fastest run; peak memory is the largest of the runs. PROGRAM=NAME times
# DIR/bin/NAME instead (kyr-xslt-engine: the engine without the library).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$here/build/release}
size=${2:-20}
repeat=${REPEAT:-3}
perf=$here/../shared/perf
program=$dir/bin/${PROGRAM:-kyr-xslt}

if [ ! -x "$program" ]; then
    echo "perf.sh: $program does not exist: build the kyr-xslt program first" >&2
    echo "         (cmake --build $dir --target kyr-xslt)" >&2
    exit 2
fi
if [ ! -x /usr/bin/time ]; then
    echo "perf.sh: /usr/bin/time is needed to measure peak memory (apt-get install time)" >&2
    exit 2
fi
if [ ! -f "$perf/gen-orders.py" ]; then
    echo "perf.sh: the workloads are missing: $perf/gen-orders.py" >&2
    exit 2
fi
case "$size" in
'' | *[!0-9.]*)
    echo "perf.sh: SIZE_MB must be a number, not '$size'" >&2
    exit 2
    ;;
esac

work=$dir/perf
mkdir -p "$work"
doc=$work/orders-$size.xml
if [ ! -f "$doc" ]; then
    echo "writing $doc ($size MB)"
    python3 "$perf/gen-orders.py" "$doc.part" "$size"
    mv "$doc.part" "$doc"
fi

# The targets in seconds for the 20 MB document.
declare -A target=([copy]=1.9 [report]=2.1 [group]=3.0 [join]=2.1 [numbering]=3.0 [recursion]=1.3)

failed=0
printf '%-22s %9s %10s %8s\n' workload seconds "peak MB" target
# measure NAME STYLESHEET [kyr-xslt options...]
measure() {
    local name=$1 stylesheet=$2
    shift 2
    local best="" peak=0 i
    for ((i = 0; i < repeat; i++)); do
        local status=0
        /usr/bin/time -f '%e %M' -o "$work/time.txt" \
            "$program" "$@" "$stylesheet" "$doc" >"$work/$name.out" 2>"$work/$name.err" || status=$?
        if [ "$status" != 0 ]; then
            printf '%-22s failed (exit %s): %s\n' "$name" "$status" "$(head -c 200 "$work/$name.err" | head -n 1)"
            failed=1
            return
        fi
        local seconds kib
        read -r seconds kib <"$work/time.txt"
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$seconds
        fi
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    printf '%-22s %9s %10s %8s\n' "$name" "$best" "$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')" \
        "${target[$name]:-}"
}

for name in copy report group join numbering recursion; do
    measure "$name" "$perf/$name.xsl"
done
measure recursion-100000 "$perf/recursion.xsl" --stringparam depth 100000
echo "results in $work (document: $doc)"
exit $failed
