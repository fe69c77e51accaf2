#!/usr/bin/env bash
# Times the transformation workloads of ../shared/perf as a user runs them (the
# whole process: parse, transform, serialise) over the 20 MB and the 40 MB
# documents gen-orders.py writes, and reports seconds and peak memory of each.
#
# usage: bench/perf.sh [BUILD_DIR] [SIZE_MB...]
#   BUILD_DIR  a Release build (default build/release)
#   SIZE_MB    sizes of the generated documents (default 20 40); the first is
#              the base size, every further size is checked to take at most
#              its share of 2.2 times the base time per doubling
# PROGRAM=CMD in the environment runs CMD in place of BUILD_DIR/bin/kyr-xslt;
#   it is called as CMD [--stringparam NAME VALUE] STYLESHEET DOCUMENT and
#   writes the result to its standard output.
# REPEAT=N runs each workload N times (default 3): seconds and peak memory are
#   the medians of the runs.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$here/build/release}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(20 40)
repeat=${REPEAT:-3}
perf=$here/../shared/perf
program=${PROGRAM:-$dir/bin/kyr-xslt}

if ! command -v "${program%% *}" >/dev/null; then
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
for size in "${sizes[@]}"; do
    case "$size" in
    '' | *[!0-9]*)
        echo "perf.sh: SIZE_MB must be a whole number, not '$size'" >&2
        exit 2
        ;;
    esac
done
case "$repeat" in
'' | *[!0-9]* | 0)
    echo "perf.sh: REPEAT must be a positive whole number, not '$repeat'" >&2
    exit 2
    ;;
esac

work=$dir/perf
mkdir -p "$work"

# The targets for the 20 MB document: seconds, and peak memory in MB.
declare -A target=([copy]=0.95 [report]=1.05 [group]=1.5 [join]=1.05 [numbering]=1.5 [recursion]=0.65)
peak_target=150
growth=2.2

# median of the numbers given
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -A seconds_of
failed=0
# measure SIZE NAME STYLESHEET [program options...]
measure() {
    local size=$1 name=$2 stylesheet=$3
    shift 3
    local doc=$work/orders-$size.xml times=() peaks=() i
    for ((i = 0; i < repeat; i++)); do
        local status=0
        # $program is split into words on purpose, so that PROGRAM may carry options
        # shellcheck disable=SC2086
        /usr/bin/time -f '%e %M' -o "$work/time.txt" \
            $program "$@" "$stylesheet" "$doc" >"$work/$name-$size.out" 2>"$work/$name-$size.err" || status=$?
        if [ "$status" != 0 ]; then
            printf '%-18s %5s failed (exit %s): %s\n' "$name" "$size" "$status" \
                "$(head -c 200 "$work/$name-$size.err" | head -n 1)"
            failed=1
            return
        fi
        local s kib
        read -r s kib <"$work/time.txt"
        times+=("$s")
        peaks+=("$kib")
    done
    local s mb note=""
    s=$(median "${times[@]}")
    mb=$(awk -v k="$(median "${peaks[@]}")" 'BEGIN { printf "%.1f", k / 1024 }')
    seconds_of[$name-$size]=$s
    if [ "$size" = "${sizes[0]}" ]; then
        if [ "$size" = 20 ] && [ -n "${target[$name]:-}" ]; then
            note="target ${target[$name]} s, $peak_target MB"
            awk -v a="$s" -v b="${target[$name]}" 'BEGIN { exit !(a > b) }' && note="$note; slow"
            awk -v a="$mb" -v b="$peak_target" 'BEGIN { exit !(a > b) }' && note="$note; large"
        fi
    elif [ -n "${seconds_of[$name-${sizes[0]}]:-}" ]; then
        # time allowed for this size: growth per doubling of the base size
        local base=${seconds_of[$name-${sizes[0]}]} ratio
        ratio=$(awk -v a="$s" -v b="$base" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
        note="${ratio}x the ${sizes[0]} MB time"
        awk -v a="$s" -v b="$base" -v n="$size" -v m="${sizes[0]}" -v g="$growth" \
            'BEGIN { exit !(a > b * g ^ (log(n / m) / log(2))) }' && note="$note; not linear"
    fi
    printf '%-18s %5s %9s %9s   %s\n' "$name" "$size" "$s" "$mb" "$note"
}

printf '%-18s %5s %9s %9s   %s\n' workload MB seconds "peak MB" "(median of $repeat)"
for size in "${sizes[@]}"; do
    doc=$work/orders-$size.xml
    if [ ! -f "$doc" ]; then
        echo "writing $doc ($size MB)"
        python3 "$perf/gen-orders.py" "$doc.part" "$size"
        mv "$doc.part" "$doc"
    fi
    for name in copy report group join numbering recursion; do
        measure "$size" "$name" "$perf/$name.xsl"
    done
    measure "$size" recursion-100000 "$perf/recursion.xsl" --stringparam depth 100000
done
echo "results in $work (program: $program)"
exit $failed
