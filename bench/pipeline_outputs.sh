#!/usr/bin/env bash
# What the pipeline outputs cost against writing files, on the large input: orvello-cli writing
# CSV files against --stdout and --json (into a file) and --list, alternating.
#   bench/pipeline_outputs.sh [BUILD_DIR] [WORK_DIR]
# Each runs RUNS times (default 5); the fastest run counts, since this machine's speed wanders by
# 10-20% from one run to the next. SIZE_MB and TABLES (default 100 and 20000) set the input.
set -euo pipefail
build=$(realpath "${1:-build}")
work=${2:-/tmp/orvello-bench}
bin=$build/bin
size=${SIZE_MB:-100}
tables=${TABLES:-20000}
input=$work/large-$size-$tables.html
mkdir -p "$work"
[ -e "$input" ] || "$bin/generate_corpus" large "$input" "$size" "$tables"
runs=${RUNS:-5}

best() { sort -n | head -n 1; }
declare -A times
cases=(files stdout json list)
for ((run = 0; run < runs; ++run)); do
    for case in "${cases[@]}"; do
        out=$work/out-$case
        rm -rf "$out" && mkdir -p "$out" && sync
        case $case in
        files) command=("$bin/orvello-cli" --output-dir "$out" "$input") ;;
        *) command=(sh -c '"$0" --"$1" "$2" > "$3"' "$bin/orvello-cli" "$case" "$input" "$out/all") ;;
        esac
        seconds=$("$bin/peak_memory" "${command[@]}" | sed 's/.*seconds=\([0-9.]*\).*/\1/')
        printf '%s %s s\n' "$case" "$seconds" >&2
        times[$case]+="$seconds"$'\n'
    done
done
files=$(printf '%s' "${times[files]}" | best)
for case in "${cases[@]}"; do
    t=$(printf '%s' "${times[$case]}" | best)
    awk -v c="$case" -v t="$t" -v f="$files" 'BEGIN { printf "%-6s %.2f s  %.3f of files\n", c, t, t / f }'
done
