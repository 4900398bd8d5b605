#!/usr/bin/env bash
# What keeping the old text costs: two builds of orvello-cli (A, B) alternating on outputs that
# already exist, replaced by a rename (the large page's 28,008 CSV files) and rewritten in place
# (the wide table's one 27 MB CSV, hard-linked, so that a rename would lose the other name).
#   bench/output_writes.sh A_BUILD_DIR B_BUILD_DIR [WORK_DIR]
# Each case runs RUNS times (default 5) for each build, A and B in turn; prints the median wall
# seconds of each and their ratio, since this machine's speed wanders by 10-20% between runs.
set -euo pipefail
a=$(realpath "$1")/bin
b=$(realpath "$2")/bin
work=${3:-/tmp/orvello-bench}
mkdir -p "$work"
[ -e "$work/large.html" ] || "$a/generate_corpus" large "$work/large.html" 100 20000
[ -e "$work/wide.html" ] || "$a/generate_corpus" wide "$work/wide.html" 200000 10
runs=${RUNS:-5}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

case_() { # name input hard-link?
    local name=$1 input=$2 link=$3 times_a="" times_b="" run side bin out seconds
    for side in a b; do
        out=$work/out-writes-$side
        rm -rf "$out" && mkdir -p "$out"
        bin=$a
        [ "$side" = b ] && bin=$b
        "$bin/orvello-cli" --output-dir "$out" "$input" # the outputs exist from here on
        if [ "$link" = yes ]; then
            for csv in "$out"/*.csv; do ln "$csv" "$csv.link"; done
        fi
    done
    for ((run = 0; run < runs; ++run)); do
        for side in a b; do
            bin=$a
            [ "$side" = b ] && bin=$b
            sync
            seconds=$("$a/peak_memory" "$bin/orvello-cli" --output-dir "$work/out-writes-$side" "$input" |
                sed 's/.*seconds=\([0-9.]*\).*/\1/')
            if [ "$side" = a ]; then times_a+="$seconds"$'\n'; else times_b+="$seconds"$'\n'; fi
        done
    done
    awk -v name="$name" -v ta="$(printf '%s' "$times_a" | median)" -v tb="$(printf '%s' "$times_b" | median)" \
        'BEGIN { printf "%-9s A %.2f s | B %.2f s | A/B %.3f\n", name, ta, tb, ta / tb }'
}

case_ replaced "$work/large.html" no
case_ in-place "$work/wide.html" yes
