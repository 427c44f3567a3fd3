#!/usr/bin/env bash
# Compares the bytes two builds of irproc write: the demo (its simulated raw
# stream, output frames, comparison picture and fault measurements), and
# each stage the reference build lists, alone with its default parameters,
# on the demo's raw stream. A cross-build runs it against the native build.
#   same_bytes_test.sh REFERENCE IRPROC WORK_DIR
# REFERENCE and IRPROC are commands that run the two programs; an empty
# REFERENCE skips the test (status 77).
set -euo pipefail
reference=$1
irproc=$2
work=$3
[ -n "$reference" ] || {
  echo "SKIP: no reference build to compare with (configure with -DIRPROC_REFERENCE_IRPROC=/path/to/irproc)" >&2
  exit 77
}
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

size=96x80
mkdir -p ref this
"$reference" demo --size $size --frames 24 --seed 5 --out ref/demo >/dev/null
"$irproc" demo --size $size --frames 24 --seed 5 --out this/demo >/dev/null
# report.txt holds timings; everything else must be identical.
for f in raw.y16 compare.png report.tsv; do
  cmp "ref/demo/$f" "this/demo/$f" || fail "demo: $f differs"
done
diff -r ref/demo/frames this/demo/frames >/dev/null || fail "demo: output frames differ: $(diff -rq ref/demo/frames this/demo/frames | head -n 3)"
[ "$(find this/demo/frames -name '*.png' | wc -l)" -eq 24 ] || fail "demo: expected 24 frames"

# A frame of the raw stream serves as the template of stages that read one.
"$reference" process ref/demo/raw.y16 --size $size --chain none --out template 2>/dev/null
"$reference" stages >ref/stages.txt
"$irproc" stages >this/stages.txt
cmp -s ref/stages.txt this/stages.txt || fail "the builds list different stages: $(diff ref/stages.txt this/stages.txt | head -n 5)"
compared=0
while read -r stage; do
  # File parameters read the template, but for an output file of the
  # stage's own (noiseout), which each side writes beside its frames; a
  # stage on the 8-bit frame runs after agc.
  args=$(awk -v s="$stage" '
    /^[a-z0-9-]+  \(/ { current = $1 }
    current == s && /^    [a-z]+ +-? +file / && $1 != "noiseout" { printf "%s%s=template/0001.png", sep, $1; sep = "," }' ref/stages.txt)
  before=$(awk -v s="$stage" '
    /^[a-z0-9-]+  \(/ { current = $1 }
    current == s && /Y8 in place, after a display stage/ { print "agc," }' ref/stages.txt)
  chain=$before$stage${args:+($args)}
  for side in ref this; do
    if [ $side = ref ]; then run=$reference; else run=$irproc; fi
    rc=0
    "$run" process ref/demo/raw.y16 --size $size --chain "$chain" --out "$side/$stage" 2>"$side/$stage.err" || rc=$?
    echo "$rc" >"$side/$stage.status"
  done
  cmp -s "ref/$stage.status" "this/$stage.status" ||
    fail "$chain: exit status $(cat "ref/$stage.status") in the reference, $(cat "this/$stage.status") here: $(cat "this/$stage.err")"
  [ "$(cat "ref/$stage.status")" -eq 0 ] || fail "$chain: rejected: $(cat "ref/$stage.err")"
  diff -r "ref/$stage" "this/$stage" >/dev/null || fail "$chain: output differs: $(diff -rq "ref/$stage" "this/$stage" | head -n 3)"
  compared=$((compared + 1))
done < <(sed -n 's/^\([a-z0-9-]*\)  ([A-Za-z0-9_]*)$/\1/p' ref/stages.txt)
[ "$compared" -ge 10 ] || fail "only $compared stages compared"
echo "ok: the demo and $compared stages give the same bytes"
