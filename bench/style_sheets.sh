#!/usr/bin/env bash
# What a page's style sheets cost on the 50 MB page-like input: orvello-cli on the page with
# Bootstrap 4's whole sheet in its <style> against the same page without it, alternating; with a
# second build folder, also that build's orvello-cli against this one on the page without it.
#   bench/style_sheets.sh [BUILD_DIR] [BASE_BUILD_DIR] [WORK_DIR]
# Each runs RUNS times (default 5); the fastest run counts, since this machine's speed wanders by
# 10-20% from one run to the next. Needs libjs-bootstrap4.
set -euo pipefail
build=$(realpath "${1:-build}")
base=${2:-}
work=${3:-/tmp/orvello-bench}
bin=$build/bin
sheet=/usr/share/javascript/bootstrap4/css/bootstrap.css
mkdir -p "$work"
[ -e "$work/half.html" ] || "$bin/generate_corpus" large "$work/half.html" 50 10000
if [ ! -e "$work/half-bootstrap.html" ]; then
    # The page's own small sheet grows by Bootstrap's.
    python3 - "$work/half.html" "$sheet" "$work/half-bootstrap.html" <<'PY'
import sys
page = open(sys.argv[1], encoding="utf-8").read()
css = open(sys.argv[2], encoding="utf-8").read()
with_sheet = page.replace("<style>", "<style>" + css + "\n", 1)
assert with_sheet != page
open(sys.argv[3], "w", encoding="utf-8").write(with_sheet)
PY
fi
runs=${RUNS:-5}

seconds() { # output-folder command...
    local out=$1
    shift
    rm -rf "$out" && mkdir -p "$out" && sync
    "$bin/peak_memory" "$@" | sed 's/.*seconds=\([0-9.]*\).*/\1/'
}
best() { sort -n | head -n 1; }

compare() { # label-a label-b "command a" "command b"
    local a="" b="" run
    for ((run = 0; run < runs; ++run)); do
        a+=$(seconds "$work/out-a" $3 --output-dir "$work/out-a")$'\n'
        b+=$(seconds "$work/out-b" $4 --output-dir "$work/out-b")$'\n'
    done
    awk -v la="$1" -v lb="$2" -v a="$(printf '%s' "$a" | best)" -v b="$(printf '%s' "$b" | best)" \
        'BEGIN { printf "%s %.2f s | %s %.2f s | ratio %.3f\n", la, a, lb, b, a / b }'
}

compare "with Bootstrap" "without" "$bin/orvello-cli --jobs 2 $work/half-bootstrap.html" \
    "$bin/orvello-cli --jobs 2 $work/half.html"
if [ -n "$base" ]; then
    compare "this build" "base build" "$bin/orvello-cli --jobs 2 $work/half.html" \
        "$(realpath "$base")/bin/orvello-cli --jobs 2 $work/half.html"
fi
