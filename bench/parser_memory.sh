#!/usr/bin/env bash
# The parser's peak memory per input MB on dense tables and on text MyHTML joins again and again,
# for the batch command of one build against another's (A/B, alternating) and the plain MyHTML
# reference (the library as it comes).
#   bench/parser_memory.sh NEW_BIN_DIR [OLD_BIN_DIR] [WORK_DIR]
# Prints one line per input and program: status, seconds, the parser's peak in MiB per input MB.
# RUNS (default 1) runs of each; the highest peak counts.
set -euo pipefail
new=$(realpath "$1")
old=${2:+$(realpath "$2")}
work=${3:-/tmp/orvello-bench/memory}
runs=${RUNS:-1}
mkdir -p "$work"

# name prefix unit count suffix: the unit repeated `count` times between the two
generate() {
    [ -e "$work/$1.html" ] || python3 -c '
import sys
name, prefix, unit, count, suffix = sys.argv[1:]
with open(name, "w") as out:
    out.write(prefix)
    chunk = unit * 10000
    for _ in range(int(count) // 10000):
        out.write(chunk)
    out.write(unit * (int(count) % 10000) + suffix)
' "$work/$1.html" "$2" "$3" "$4" "$5"
}
row=$(python3 -c 'print("".join("<td>%d" % c for c in range(10)))')
closed=$(python3 -c 'print("".join("<td>%d</td>" % c for c in range(10)) + "</tr>")')
generate dense-open-30 "<table>" "<tr>$row" 580000 "</table>"
generate dense-closed-30 "<table>" "<tr>$closed" 360000 "</table>"
generate dense-open-100 "<table>" "<tr>$row" 1940000 "</table>"
generate dense-closed-100 "<table>" "<tr>$closed" 1200000 "</table>"
generate endtags-0.3 "<table><tr><td>" "a</x>" 60000 "</table>"
generate endtags-5 "<table><tr><td>" "a</x>" 1000000 "</table>"
generate heads-0.6 "<table><tr><td>" "a<head x=y>" 60000 "</table>"
generate heads-5 "<table><tr><td>" "a<head x=y>" 500000 "</table>"
generate cols-0.5 "<table><tr><td>" "a&amp;b<col x=y>" 30000 "</table>"
generate cols-5 "<table><tr><td>" "a&amp;b<col x=y>" 330000 "</table>"
generate foster-0.3 "<table>" "a</x>" 60000 "<tr><td>end</table>"
generate foster-5 "<table>" "a</x>" 1000000 "<tr><td>end</table>"

measure() { # label input command...
    local label=$1 input=$2 peak=0 line seconds status
    shift 2
    for ((run = 0; run < runs; ++run)); do
        rm -rf "$work/out" && mkdir -p "$work/out"
        line=$("$new/peak_memory" "$@" 2>/dev/null)
        # seconds=S main_peak_kib=M child_peak_kib=C status=X
        seconds=$(sed 's/.*seconds=\([^ ]*\).*/\1/' <<<"$line")
        status=$(sed 's/.*status=\([^ ]*\).*/\1/' <<<"$line")
        local child main
        child=$(sed 's/.*child_peak_kib=\([^ ]*\).*/\1/' <<<"$line")
        main=$(sed 's/.*main_peak_kib=\([^ ]*\).*/\1/' <<<"$line")
        ((child > main)) || child=$main # the reference parses in its own process
        ((child > peak)) && peak=$child
    done
    awk -v label="$label" -v input="$input" -v bytes="$(stat -c %s "$work/$input.html")" -v peak="$peak" \
        -v seconds="$seconds" -v status="$status" 'BEGIN {
        mb = bytes / 1048576
        printf "%-18s %-8s %6.1f MB  status %s  %6.2f s  peak %7.0f MiB  %6.1f MiB/MB\n",
               input, label, mb, status, seconds, peak / 1024, peak / 1024 / mb }'
}

for input in dense-open-30 dense-closed-30 dense-open-100 dense-closed-100 endtags-0.3 endtags-5 \
             heads-0.6 heads-5 cols-0.5 cols-5 foster-0.3 foster-5; do
    measure new "$input" "$new/orvello-cli" --jobs 1 --output-dir "$work/out" "$work/$input.html"
    [ -z "$old" ] || measure old "$input" "$old/orvello-cli" --jobs 1 --output-dir "$work/out" "$work/$input.html"
    # The library as it comes, only where its quadratic growth stays within a few GB.
    case $input in
    *-0.*) measure myhtml "$input" "$new/myhtml_reference" "$work/out/ref" "$work/$input.html" ;;
    esac
done
