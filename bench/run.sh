#!/usr/bin/env bash
# Benchmarks the batch command against the plain gumbo and MyHTML references on generated inputs.
#   bench/run.sh [BUILD_DIR] [WORK_DIR]
# Prints one line per case: throughput, peak memory per input MB, and the time ratios. Each
# command runs RUNS times (default 3), the three alternating; the fastest run counts, since this
# machine's speed wanders by 10-20% from one run to the next.
set -euo pipefail
build=$(realpath "${1:-build}")
work=${2:-/tmp/orvello-bench}
bin=$build/bin
mkdir -p "$work"

generate() { # name mode args...
    local name=$1
    shift
    [ -e "$work/$name" ] || "$bin/generate_corpus" "$@"
}
mkdir -p "$work/small"
generate large.html large "$work/large.html" 100 20000
generate half.html large "$work/half.html" 50 10000
generate wide.html wide "$work/wide.html" 200000 10
[ -e "$work/small/page999.html" ] || "$bin/generate_corpus" small "$work/small" 1000 20

runs=${RUNS:-3}

measure() { # output-folder command...   -> "seconds=S main_peak_kib=M child_peak_kib=C status=X"
    local out=$1
    shift
    rm -rf "$out" && mkdir -p "$out"
    "$bin/peak_memory" "$@"
}

fastest() { # measurement lines on standard input -> the fastest, with the highest peaks
    awk '{ split($0, f, /[ =]/); if (best == "" || f[2] < s) { s = f[2]; best = $0 }
           if (f[4] > m) m = f[4]; if (f[6] > c) c = f[6] }
         END { split(best, f, /[ =]/); printf "label seconds=%s main_peak_kib=%d child_peak_kib=%d status=%s\n", s, m, c, f[8] }'
}

row() { # case inputs...
    local name=$1
    shift
    local bytes
    bytes=$(cat "$@" | wc -c)
    local gumbo ref ours gumboAll="" refs="" oursAll="" run
    for ((run = 0; run < runs; ++run)); do
        gumboAll+=$(measure "$work/out-ref" "$bin/gumbo_reference" "$work/out-ref" "$@")$'\n'
        refs+=$(measure "$work/out-ref" "$bin/myhtml_reference" "$work/out-ref" "$@")$'\n'
        oursAll+=$(measure "$work/out-ours" "$bin/orvello-cli" --jobs 2 --output-dir "$work/out-ours" "$@")$'\n'
    done
    gumbo=$(printf '%s' "$gumboAll" | fastest)
    ref=$(printf '%s' "$refs" | fastest)
    ours=$(printf '%s' "$oursAll" | fastest)
    awk -v name="$name" -v bytes="$bytes" -v gumbo="$gumbo" -v ref="$ref" -v ours="$ours" 'BEGIN {
        split(gumbo, g, /[ =]/); split(ref, r, /[ =]/); split(ours, o, /[ =]/)
        mb = bytes / 1048576
        # fields: label seconds S main_peak_kib M child_peak_kib C status X
        printf "%-6s %6.1f MB  gumbo %6.2f s %5.1f MiB/MB | myhtml %6.2f s %5.1f MiB/MB | orvello %6.2f s %6.1f MB/s" \
               "  worker %5.1f MiB/MB  caller %6.1f MiB | ratio to gumbo %.2f, to myhtml %.2f\n",
               name, mb, g[3], g[5] / 1024 / mb, r[3], r[5] / 1024 / mb, o[3], mb / o[3], o[7] / 1024 / mb,
               o[5] / 1024, o[3] / g[3], o[3] / r[3]
    }'
}

row large "$work/large.html"
row half "$work/half.html"
row wide "$work/wide.html"
row small "$work"/small/*.html
