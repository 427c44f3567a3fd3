#!/usr/bin/env bash
# End-to-end cases of the GStreamer element irprocfilter.
#   irprocfilter_test.sh IRPROC WORK_DIR CASE
# GST_PLUGIN_PATH points at the build's plugin; IRPROC is the irproc program,
# whose `process` output the element's must equal.
set -euo pipefail
irproc=$1
work=$2/$3
case=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
# A registry of its own: no cached state from another build or run.
export GST_REGISTRY=$work/registry.bin

# Every pipeline is bounded in time: a hang fails its case instead of
# holding the suite until ctest's timeout.
gst_launch() { timeout 120 gst-launch-1.0 "$@"; }

fail() {
  echo "FAIL ($case): $*" >&2
  exit 1
}

# expect_error TEXT PIPELINE...: gst-launch-1.0 fails and says TEXT.
expect_error() {
  local want=$1
  shift
  local rc=0
  gst_launch "$@" >out.txt 2>&1 || rc=$?
  [ "$rc" -ne 0 ] || fail "no failure for: $* ($(cat out.txt))"
  grep -qF -- "$want" out.txt || fail "no '$want' in the output of: $* ($(cat out.txt))"
}

W=160 H=128
demo() { "$irproc" demo --out demo --size ${W}x${H} --frames 8 --seed 3 >/dev/null 2>&1; }

# same_bytes CHAIN SUFFIX: filesrc ! rawvideoparse ! irprocfilter ! filesink
# writes what irproc process writes.
same_bytes() {
  gst_launch -q filesrc location=demo/raw.y16 \
    ! rawvideoparse format=gray16-le width=$W height=$H framerate=30/1 \
    ! irprocfilter chain="$1" ! filesink location=element.$2
  "$irproc" process demo/raw.y16 --size ${W}x${H} --chain "$1" --out program.$2 2>/dev/null
  [ -s program.$2 ] || fail "irproc wrote nothing for $1"
  cmp element.$2 program.$2 || fail "the element's bytes differ from irproc process for $1"
}

# caps_of CHAIN: the caps of the element's source pad, as negotiated.
caps_of() {
  gst_launch -v videotestsrc num-buffers=2 ! video/x-raw,format=GRAY16_LE,width=64,height=48 \
    ! irprocfilter name=f chain="$1" ! fakesink 2>&1 | grep -F 'GstIrprocFilter:f.GstPad:src: caps' | head -1
}

case $case in
inspect)
  gst-inspect-1.0 irprocfilter >inspect.txt || fail "gst-inspect-1.0 cannot load the element"
  for want in "GstBaseTransform" "chain" "GRAY16_LE" "GRAY8" 'Default: "none"'; do
    grep -qF -- "$want" inspect.txt || fail "no '$want' in gst-inspect-1.0 irprocfilter"
  done
  ;;
same_bytes_display)
  demo
  same_bytes "badpixel,vstripe,tnr,idegauss" y8
  ;;
same_bytes_y16)
  demo
  same_bytes "badpixel,btmbadpixel,nuc,vstripe(strength=60),hstripe,tnr(sigma=20)" y16
  ;;
caps_formats)
  caps_of "vstripe,agc" | grep -qF 'format=(string)GRAY8' || fail "a display chain does not output GRAY8: $(caps_of vstripe,agc)"
  caps_of "vstripe,hstripe" | grep -qF 'format=(string)GRAY16_LE' || fail "a Y16 chain does not output GRAY16_LE"
  caps_of "none" | grep -qF 'width=(int)64, height=(int)48' || fail "the frame size changed"
  ;;
bad_chain)
  expect_error "invalid chain 'tnr,vstripe(window=4)': vstripe: window=4 is outside its range odd 1..63" \
    videotestsrc num-buffers=1 ! video/x-raw,format=GRAY16_LE,width=64,height=48 \
    ! irprocfilter chain="tnr,vstripe(window=4)" ! fakesink
  expect_error "unknown stage 'nosuch'" videotestsrc num-buffers=1 ! video/x-raw,format=GRAY16_LE \
    ! irprocfilter chain="nosuch" ! fakesink
  ;;
bad_frame_size)
  expect_error "stage 'tnr' (TimeNoiseFliterDll) handles frames of at most 1638400 pixels" \
    videotestsrc num-buffers=1 ! video/x-raw,format=GRAY16_LE,width=1300,height=1300 ! irprocfilter chain=tnr ! fakesink
  expect_error "stage 'shading' (DeGuoGai) needs frames at least 20 pixels wide" \
    videotestsrc num-buffers=1 ! video/x-raw,format=GRAY16_LE,width=16,height=16 \
    ! irprocfilter chain="shading(template=none.png)" ! fakesink
  ;;
second_instance)
  expect_error "is already running in this process" \
    videotestsrc num-buffers=30 ! video/x-raw,format=GRAY16_LE,width=64,height=48 ! tee name=t \
    t. ! queue ! irprocfilter chain=tnr ! fakesink t. ! queue ! irprocfilter chain=tnr ! fakesink
  # One after the other in the same process is fine: the first releases the library when it stops.
  gst_launch -q videotestsrc num-buffers=3 ! video/x-raw,format=GRAY16_LE,width=64,height=48 \
    ! irprocfilter chain=tnr ! fakesink || fail "a single element does not run"
  ;;
readme_file_pipeline)
  # The README's pipeline from a file, as written, on the demo's recording.
  readme=$(dirname "$0")/../../README.md
  pipeline=$(awk '/^# A raw recording \(the demo.s\)/ {on = 1; next} on && /^$/ {exit} on' "$readme")
  [ -n "$pipeline" ] || fail "no pipeline from a file in the README"
  "$irproc" demo --out demo-out --frames 3 >/dev/null 2>&1
  timeout 120 bash -c "$pipeline" >pipeline.txt 2>&1 || fail "the README's pipeline fails: $(cat pipeline.txt)"
  [ "$(stat -c %s out.y8)" -eq $((640 * 512 * 3)) ] || fail "out.y8 does not hold 3 frames of 640x512"
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "ok ($case)"
