#!/usr/bin/env bash
# The cost of the output options on the large input: orvello-cli with its defaults against
# --quote as-needed --spans repeat, alternating.
#   bench/output_options.sh [BUILD_DIR] [WORK_DIR]
# Each runs RUNS times (default 5); the fastest run counts, since this machine's speed wanders by
# 10-20% from one run to the next.
set -euo pipefail
build=$(realpath "${1:-build}")
work=${2:-/tmp/orvello-bench}
bin=$build/bin
mkdir -p "$work"
[ -e "$work/large.html" ] || "$bin/generate_corpus" large "$work/large.html" 100 20000
runs=${RUNS:-5}

best() { sort -n | head -n 1; }
defaults="" options=""
for ((run = 0; run < runs; ++run)); do
    for case in defaults options; do
        out=$work/out-$case
        rm -rf "$out" && mkdir -p "$out" && sync
        extra=()
        [ "$case" = options ] && extra=(--quote as-needed --spans repeat)
        seconds=$("$bin/peak_memory" "$bin/orvello-cli" "${extra[@]}" --output-dir "$out" "$work/large.html" |
            sed 's/.*seconds=\([0-9.]*\).*/\1/')
        printf '%s %s s\n' "$case" "$seconds" >&2
        if [ "$case" = defaults ]; then defaults+="$seconds"$'\n'; else options+="$seconds"$'\n'; fi
    done
done
d=$(printf '%s' "$defaults" | best)
o=$(printf '%s' "$options" | best)
awk -v d="$d" -v o="$o" 'BEGIN { printf "defaults %.2f s | as-needed + repeat %.2f s | ratio %.3f\n", d, o, o / d }'
