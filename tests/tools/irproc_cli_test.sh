#!/usr/bin/env bash
# End-to-end cases of the irproc program.
#   irproc_cli_test.sh IRPROC WORK_DIR CASE
# IRPROC is the program file; the cases run it as $irproc, which is
# $IRPROC_LAUNCHER when that is set (a command that runs IRPROC, for example
# under an emulator), and read its symbols from $program.
set -euo pipefail
program=$1
irproc=${IRPROC_LAUNCHER:-$1}
work=$2/$3
case=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() {
  echo "FAIL ($case): $*" >&2
  exit 1
}

# skip WHY: the case cannot run here (ctest counts it as skipped).
skip() {
  echo "SKIP ($case): $*" >&2
  exit 77
}

# expect_bad TEXT COMMAND...: the command exits with status 2 and says TEXT.
expect_bad() {
  local want=$1
  shift
  local rc=0
  "$@" >stdout.txt 2>stderr.txt || rc=$?
  [ "$rc" -eq 2 ] || fail "status $rc instead of 2 for: $* ($(cat stderr.txt))"
  grep -qF -- "$want" stderr.txt || fail "no '$want' in the message of: $* ($(cat stderr.txt))"
  [ "$(wc -l <stderr.txt)" -le 2 ] || fail "more than one message for: $*: $(cat stderr.txt)"
}

# no_partial_files: nothing left under a temporary name.
no_partial_files() {
  local left
  left=$(find . -name '*.partial-*')
  [ -z "$left" ] || fail "temporary files left: $left"
}

# random_raw FILE BYTES: random samples, little-endian.
random_raw() { head -c "$2" /dev/urandom >"$1"; }

# unprivileged: sets as_user to a command prefix that runs a command
# without root's rights (empty when not root: file permissions already
# apply), and makes the case's directory usable for that user. Skips the
# case when there is no such user to switch to.
as_user=()
unprivileged() {
  [ "$(id -u)" -eq 0 ] || return 0
  command -v setpriv >/dev/null || skip "running as root, and no setpriv to drop root's rights"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 777 .
  "${as_user[@]}" "$irproc" stages >/dev/null 2>&1 || skip "an unprivileged user cannot run $irproc here"
  "${as_user[@]}" touch probe 2>/dev/null || skip "an unprivileged user cannot write $work"
  rm -f probe
}

# from_hex FILE HEX: writes the bytes given in hexadecimal.
from_hex() { printf "$(sed 's/../\\x&/g' <<<"$2")" >"$1"; }

# Tiny PNG files that irproc cannot write itself.
png_huge_claim=89504e470d0a1a0a0000000d494844520000ea600000ea601000000000f529f6dd0000000b4944415478da636040050000100001aa19f8820000000049454e44ae426082
png_rgb=89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a73000000134944415478da631050300022068780042002000dfe02a196c457960000000049454e44ae426082
png_gray_alpha=89504e470d0a1a0a0000000d4948445200000002000000020804000000d8bfc5af000000124944415478da6310f8aff09fc1e0bfc37f0014a8049da251422b0000000049454e44ae426082
png_palette=89504e470d0a1a0a0000000d49484452000000020000000208030000004568fd1600000003504c5445000000a77a3dda0000000b4944415478da6360000100000600016d28102f0000000049454e44ae426082
png_1bit=89504e470d0a1a0a0000000d49484452000000020000000201000000005acd30890000000c4944415478da63686070000001c400c1a69be6ba0000000049454e44ae426082
# 69 bytes whose header claims 16384x16384 16-bit samples.
png_tiny_claim=89504e470d0a1a0a0000000d4948445200004000000040001000000000dc33931b0000000c49444154789c6360200e000000280001355472840000000049454e44ae426082
png_8bit=89504e470d0a1a0a0000000d494844520000000200000002080000000057dd52f80000000e4944415478da6310506030700000017600a1f158c4820000000049454e44ae426082

is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]; }

case $case in
demo_small)
  "$irproc" demo --out demo --size 160x128 --frames 16 --seed 3 >report.out
  [ "$(stat -c %s demo/raw.y16)" -eq $((160 * 128 * 2 * 16)) ] || fail "raw.y16 has the wrong size"
  [ "$(find demo/frames -name '*.png' | wc -l)" -eq 16 ] || fail "expected 16 output frames"
  is_png demo/frames/0001.png && is_png demo/frames/0016.png && is_png demo/compare.png || fail "missing PNG output"
  grep -q "faults against the clean scene" report.out || fail "no fault report"
  cmp -s report.out demo/report.txt || fail "report.txt differs from the printed report"
  # Every fault that a stage of the chain addresses is smaller after the chain.
  awk -F'\t' '!/^#/ && $4 == 1 && !($3 < $2) { print; bad = 1 } END { exit bad }' demo/report.tsv ||
    fail "a corrected fault did not shrink: $(cat demo/report.tsv)"
  grep -q "^total" demo/report.tsv || fail "no total error line"
  # Every row states its unit; the worst column and row are reported.
  grep -Eq '^defective pixels still visible, per frame .* pixels ' report.out || fail "the defects row does not count pixels"
  grep -Eq '^worst column against its neighbours \(column [0-9]+.*\) +levels ' report.out || fail "no worst column: $(cat report.out)"
  grep -Eq '^worst row against its neighbours \(row [0-9]+.*\) +levels ' report.out || fail "no worst row"
  [ "$(awk -F'\t' '!/^#/ && $5 != "levels" && $5 != "pixels"' demo/report.tsv | wc -l)" -eq 0 ] || fail "a row without unit"
  # The output frames are the chain's 8-bit frames.
  expect_bad "demo/frames/0001.png is an 8-bit grayscale PNG; irproc reads 16-bit grayscale frames" \
    "$irproc" process demo/frames --chain none --out back.y16
  no_partial_files
  ;;
demo_default_stripes)
  # On the default demo no column and no row stays more than 10 levels off
  # its neighbours after the default chain.
  "$irproc" demo --out demo >report.out
  awk -F'\t' '($1 == "worstcolumn" || $1 == "worstrow") && !($3 <= 10) { print; bad = 1 } END { exit bad }' demo/report.tsv ||
    fail "a stripe is left: $(grep -E '^worst' report.out)"
  [ "$(grep -cE '^worst(column|row)' demo/report.tsv)" -eq 2 ] || fail "no worst column and row in report.tsv"
  ;;
process_raw_round_trip)
  random_raw in.y16 $((8 * 6 * 2 * 3))
  "$irproc" process in.y16 --size 8x6 --chain none --out out.y16 2>log.txt
  cmp in.y16 out.y16 || fail "raw copy differs"
  grep -q "3 frames of 8x6" log.txt || fail "no summary: $(cat log.txt)"
  no_partial_files
  ;;
process_png_round_trip)
  random_raw in.y16 $((9 * 7 * 2 * 3))
  "$irproc" process in.y16 --size 9x7 --chain none --out pngs 2>/dev/null
  [ "$(ls pngs)" = "$(printf '0001.png\n0002.png\n0003.png')" ] || fail "frames named $(ls pngs)"
  # A directory of PNGs, in name order, without --size.
  "$irproc" process pngs --chain none --out back.y16 2>/dev/null
  cmp in.y16 back.y16 || fail "PNG round trip differs"
  # A single PNG file.
  "$irproc" process pngs/0002.png --chain none --out one.y16 2>/dev/null
  cmp one.y16 <(tail -c +$((9 * 7 * 2 + 1)) in.y16 | head -c $((9 * 7 * 2))) || fail "single PNG differs"
  # Writing again into the same directory replaces the earlier frames.
  head -c $((9 * 7 * 2)) in.y16 >first.y16
  "$irproc" process first.y16 --size 9x7 --chain none --out pngs 2>/dev/null
  [ "$(ls pngs)" = "0001.png" ] || fail "stale frames left: $(ls pngs)"
  no_partial_files
  ;;
process_pgm_input)
  # A 2x2 binary PGM with big-endian 16-bit samples 0x0102 0x0304 0x0506 0x0708.
  printf 'P5\n# comment\n2 2\n65535\n\x01\x02\x03\x04\x05\x06\x07\x08' >in.pgm
  "$irproc" process in.pgm --chain none --out out.y16 2>/dev/null
  [ "$(od -An -tx1 out.y16 | tr -d ' \n')" = "0201040306050807" ] || fail "PGM samples read wrongly"
  printf 'P5\n2 2\n255\n\x01\x02\x03\x04' >eight.pgm
  expect_bad "8-bit PGM" "$irproc" process eight.pgm --chain none --out o.y16
  ;;
process_pipe)
  random_raw in.y16 $((8 * 6 * 2 * 4))
  "$irproc" process - --size 8x6 --chain none --out - <in.y16 >out.y16 2>/dev/null
  cmp in.y16 out.y16 || fail "pipe copy differs"
  # An 8-bit chain on a pipe gives one byte per pixel.
  "$irproc" process - --size 8x6 --chain 'agc(depth=16)' --out - <in.y16 >out.y8 2>/dev/null
  [ "$(stat -c %s out.y8)" -eq $((8 * 6 * 4)) ] || fail "8-bit pipe output has the wrong size"
  ;;
process_frame_names)
  # In an existing directory, exactly this run's frame names are replaced
  # and those of the same numbering beyond its count removed; nothing else
  # is touched, not even names that are all digits.
  random_raw in.y16 $((4 * 3 * 2 * 5))
  "$irproc" process in.y16 --size 4x3 --chain none --out pngs 2>/dev/null
  [ "$(ls pngs | tr '\n' ' ')" = "0001.png 0002.png 0003.png 0004.png 0005.png " ] || fail "frames named $(ls pngs)"
  for keep in 20240101.png 0000.png 12.png 00002.png 00009.png 0003.PNG 0004.png.orig notes.txt; do
    head -c 20 /dev/urandom >"pngs/$keep"
  done
  mkdir pngs/0007.png
  cp -r pngs before
  head -c $((4 * 3 * 2 * 3)) in.y16 >three.y16
  "$irproc" process three.y16 --size 4x3 --chain none --out pngs 2>/dev/null
  "$irproc" process three.y16 --size 4x3 --chain none --out fresh 2>/dev/null
  for n in 0001 0002 0003; do
    cmp -s "pngs/$n.png" "fresh/$n.png" || fail "$n.png not replaced by this run's frame"
  done
  for gone in 0004.png 0005.png; do
    [ ! -e "pngs/$gone" ] || fail "stale frame $gone left"
  done
  for keep in 20240101.png 0000.png 12.png 00002.png 00009.png 0003.PNG 0004.png.orig notes.txt; do
    cmp -s "pngs/$keep" "before/$keep" || fail "$keep was touched"
  done
  [ -d pngs/0007.png ] || fail "a directory named like a frame was removed"
  [ "$(ls pngs | wc -l)" -eq 12 ] || fail "unexpected files: $(ls pngs)"
  # A run of more than 9999 frames numbers every frame with five digits.
  truncate -s $((10000 * 2)) many.y16
  "$irproc" process many.y16 --size 1x1 --chain none --out many 2>/dev/null
  [ "$(ls many | wc -l)" -eq 10000 ] && [ "$(ls many | head -n 1)" = 00001.png ] && [ "$(ls many | tail -n 1)" = 10000.png ] ||
    fail "frames of a long run named $(ls many | head -n 2) ... $(ls many | tail -n 1)"
  "$irproc" process many --chain none --out back.y16 2>/dev/null
  cmp many.y16 back.y16 || fail "the long run does not read back in order"
  no_partial_files
  ;;
process_stream_inputs)
  # Any INPUT that is not a regular file is a raw stream, like '-'.
  random_raw in.y16 $((8 * 6 * 2 * 3))
  mkfifo in.fifo
  for kind in fifo dev-stdin substitution; do
    rm -f out.y16
    case $kind in
    fifo)
      cat in.y16 >in.fifo &
      "$irproc" process in.fifo --size 8x6 --chain none --out out.y16 2>log.txt
      wait
      ;;
    dev-stdin) "$irproc" process /dev/stdin --size 8x6 --chain none --out out.y16 <in.y16 2>log.txt ;;
    substitution) "$irproc" process <(cat in.y16) --size 8x6 --chain none --out out.y16 2>log.txt ;;
    esac
    cmp in.y16 out.y16 || fail "$kind: the stream was not copied: $(cat log.txt)"
    grep -q "3 frames of 8x6" log.txt || fail "$kind: no summary: $(cat log.txt)"
  done
  expect_bad "in.fifo is not a regular file and is read as a raw stream, which needs --size WxH" \
    "$irproc" process in.fifo --chain none --out out.y16
  # A stream ending in a partial frame is bad input as from a file.
  head -c 100 in.y16 >short.y16
  expect_bad "ends with a partial frame of 4 bytes" "$irproc" process <(cat short.y16) --size 8x6 --chain none --out part.y16
  [ ! -e part.y16 ] || fail "output left for a partial stream"
  no_partial_files
  ;;
process_chain_output_depth)
  random_raw in.y16 $((16 * 12 * 2 * 2))
  "$irproc" process in.y16 --size 16x12 --chain 'agc(depth=16,contrast=60)' --out out.y8 2>/dev/null
  [ "$(stat -c %s out.y8)" -eq $((16 * 12 * 2)) ] || fail "y8 output has the wrong size"
  "$irproc" process in.y16 --size 16x12 --chain 'agc(depth=16)' --out png8 2>/dev/null
  [ "$(od -An -tu1 -j24 -N1 png8/0001.png | tr -d ' ')" = "8" ] || fail "display chain did not give 8-bit PNGs"
  "$irproc" process in.y16 --size 16x12 --chain none --out png16 2>/dev/null
  [ "$(od -An -tu1 -j24 -N1 png16/0001.png | tr -d ' ')" = "16" ] || fail "Y16 chain did not give 16-bit PNGs"
  expect_bad "use a .y8 name" "$irproc" process in.y16 --size 16x12 --chain agc --out wrong.y16
  expect_bad "must be the last stage" "$irproc" process in.y16 --size 16x12 --chain 'agc,agc' --out x.y8
  ;;
tone_bbhe_stages)
  # The bi-histogram stages on small frames: a constant frame lands on the
  # split level; a corrected stream ends in one of them.
  for _ in $(seq 48); do printf '\xe8\x03'; done >flat.y16
  levels() { od -An -v -tu1 "$1" | tr -s ' \n' '\n' | grep -v '^$' | sort -u | tr '\n' ' '; }
  "$irproc" process flat.y16 --size 8x6 --chain 'bbhe(split=77)' --out flat.y8 2>/dev/null
  [ "$(levels flat.y8)" = "77 " ] || fail "bbhe of a constant frame: $(levels flat.y8)"
  random_raw in.y16 $((16 * 12 * 2 * 3))
  # The in-range mean of a constant frame lies just below it (48000 / 49),
  # so the frame maps through the upper half: 128 + 48 x 128 / 49.
  "$irproc" process flat.y16 --size 8x6 --chain 'bbhemix(mix=1,adaptive=0,upper=50,lower=50)' --out flat.y8 2>/dev/null
  [ "$(levels flat.y8)" = "253 " ] || fail "equalised bbhemix of a constant frame: $(levels flat.y8)"
  # A flat scene keeps the agc base under clahe (from 100 pixels on, where
  # the range measure's 1 % count is at least 1).
  for _ in $(seq 192); do printf '\xe8\x03'; done >flat192.y16
  "$irproc" process flat192.y16 --size 16x12 --chain 'agc' --out agc.y8 2>/dev/null
  "$irproc" process flat192.y16 --size 16x12 --chain 'clahe(grid=2)' --out clahe.y8 2>/dev/null
  cmp agc.y8 clahe.y8 || fail "clahe of a flat scene differs from its agc base"
  for chain in 'vstripe,bbhe(depth=16)' 'vstripe,bbhemix' 'bbhemix(prev=1,upper=20)' 'clahe(grid=3,clip=5)' \
    'hstripe,clahe(grid=64)' 'bbhemix5286(mix=0)'; do
    "$irproc" process in.y16 --size 16x12 --chain "$chain" --out out.y8 2>/dev/null
    [ "$(stat -c %s out.y8)" -eq $((16 * 12 * 3)) ] || fail "$chain: y8 output has the wrong size"
  done
  ;;
stages_listing)
  "$irproc" stages >stages.txt
  # The README's stage table is the program's own.
  readme="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/README.md"
  "$irproc" stages --markdown >table.md
  [ "$(grep -c '^| `' table.md)" -ge 40 ] || fail "too few stages in the table: $(cat table.md)"
  sed -n '/^<!-- stage table: irproc stages --markdown -->$/,/^<!-- end of stage table -->$/p' "$readme" | sed '1d;$d' >readme-table.md
  cmp -s table.md readme-table.md ||
    fail "the README's stage table differs from 'irproc stages --markdown': $(diff readme-table.md table.md | head -5)"
  for word in badpixel BadPixelDeTect vstripe RemoveVecStripeNoise tnr TimeNoiseFliterDll agc MixTiaoGuangDll \
    idegauss bbhe BBHE_Y8 bbhemix BBHE_MixTiaoGuangDll bbhemix5286 clahe ClaheMappingDll "odd 1..63" "default chain of 'demo'" "frames: at least 20 pixels wide, at most 1638400 pixels" \
    "frames: at most 1638400 pixels once padded by window/2 on every side" "frames: any size"; do
    grep -qF -- "$word" stages.txt || fail "stages lacks $word"
  done
  ;;
stages_weak_references)
  # Every export a stage wraps is referenced weakly, so that the program
  # loads with a library lacking it and shows the stage as unavailable.
  command -v nm >/dev/null || skip "no nm"
  "$irproc" stages >stages.txt
  sed -n 's/^[a-z0-9-]*  (\([A-Za-z0-9_]*\)).*/\1/p' stages.txt | sort -u >exports.txt
  [ "$(wc -l <exports.txt)" -ge 10 ] || fail "too few exports in the listing: $(cat exports.txt)"
  nm -D --undefined-only "$program" >symbols.txt
  while read -r e; do
    grep -qE "^ +w $e\$" symbols.txt || fail "$e is not a weak reference: $(grep -w "$e" symbols.txt)"
  done <exports.txt
  ;;
stages_unavailable)
  # Against a library that provides MixTiaoGuangDll only, every other stage
  # is unavailable: listed as such, rejected by process, skipped by the demo.
  lib=${IRPROC_PARTIAL_LIBRARY_DIR:-}
  [ -n "$lib" ] && [ -e "$lib/libirproc.so.0" ] || skip "no partial library"
  partial() { LD_LIBRARY_PATH=$lib "$irproc" "$@"; }
  partial stages >stages.txt
  grep -q '^agc  (MixTiaoGuangDll)$' stages.txt || fail "agc not available: $(grep '^agc' stages.txt)"
  grep -q '^badpixel  (BadPixelDeTect)  UNAVAILABLE' stages.txt || fail "badpixel not shown unavailable"
  [ "$(grep -c UNAVAILABLE stages.txt)" -eq "$(($(grep -c '^[a-z0-9-]*  (' stages.txt) - 1))" ] ||
    fail "not every other stage is unavailable: $(grep '^[a-z0-9-]*  (' stages.txt)"
  random_raw in.y16 $((8 * 6 * 2 * 2))
  expect_bad "stage 'badpixel' is not available: this build of libirproc lacks BadPixelDeTect" \
    partial process in.y16 --size 8x6 --chain 'badpixel,agc' --out o.y8
  partial process in.y16 --size 8x6 --chain 'agc(depth=16)' --out o.y8 2>/dev/null
  [ "$(od -An -v -tu1 o.y8 | tr -s ' \n' ' ')" = "$(od -An -v -tu1 -j1 -w2 in.y16 | awk '{ printf " %s", $1 } END { print " " }')" ] ||
    fail "the partial library's agc did not run"
  # The default chain skips what is missing and maps with agc.
  partial process in.y16 --size 8x6 --out dflt.y8 2>log.txt
  grep -q "skipped, not in this build of libirproc: badpixel (BadPixelDeTect)" log.txt || fail "no skip note: $(cat log.txt)"
  cmp o.y8 dflt.y8 || fail "the default chain did not fall back to agc alone"
  partial demo --size 64x48 --frames 2 --out demo >report.txt
  grep -q "BadPixelDeTect" report.txt || fail "the demo report does not name the skipped exports"
  ;;
shading_template)
  # The shading stage reads its template from a file; a build without its
  # export rejects the stage by name.
  random_raw in.y16 $((40 * 32 * 2 * 2))
  head -c $((40 * 32 * 2)) in.y16 >template.y16
  "$irproc" stages >stages.txt
  if grep -q '^shading .*UNAVAILABLE' stages.txt; then
    expect_bad "stage 'shading' is not available: this build of libirproc lacks DeGuoGai" \
      "$irproc" process in.y16 --size 40x32 --chain 'shading(template=template.y16)' --out out.y16
  else
    "$irproc" process in.y16 --size 40x32 --chain 'shading(template=template.y16)' --out out.y16 2>/dev/null
    [ "$(stat -c %s out.y16)" -eq $((40 * 32 * 2 * 2)) ] || fail "shading output has the wrong size"
    expect_bad "stage 'shading' needs template=FILE" "$irproc" process in.y16 --size 40x32 --chain shading --out o.y16
    random_raw short.y16 100
    expect_bad "the shading template: short.y16 holds 100 bytes; one raw 40x32 frame is 2560 bytes" \
      "$irproc" process in.y16 --size 40x32 --chain 'shading(template=short.y16)' --out o.y16
  fi
  ;;
signed_input)
  # --signed moves signed samples to unsigned before the chain, as the prep
  # stage does: -1 -> 32767, 0 -> 32768, -32768 -> 0, 32767 -> 65535.
  from_hex in.y16 ffff00000080ff7f
  "$irproc" process in.y16 --size 2x2 --signed --chain none --out signed.y16 2>/dev/null
  [ "$(od -An -tx1 signed.y16 | tr -d ' \n')" = "ff7f00800000ffff" ] || fail "--signed gave $(od -An -tx1 signed.y16)"
  "$irproc" process in.y16 --size 2x2 --chain prep --out prep.y16 2>/dev/null
  cmp -s signed.y16 prep.y16 || fail "--signed differs from the prep stage"
  "$irproc" process in.y16 --size 2x2 --signed --chain log --out log.y8 2>/dev/null
  [ "$(stat -c %s log.y8)" -eq 4 ] || fail "log did not give one 8-bit frame"
  ;;
reduction_stages)
  # The reductions give 16-bit frames whose samples stay within their depth.
  random_raw raw.y16 $((40 * 32 * 2 * 3))
  "$irproc" process raw.y16 --size 40x32 --chain 'demean' --out in.y16 2>/dev/null
  max_sample() { od -An -tu2 -v "$1" | tr -s ' ' '\n' | sort -n | tail -1; }
  [ "$(max_sample in.y16)" -le 16383 ] || fail "demean left samples above 14 bits"
  "$irproc" process in.y16 --size 40x32 --chain 'nbit(bits=10,step=2)' --out nbit.y16 2>/dev/null
  [ "$(stat -c %s nbit.y16)" -eq $((40 * 32 * 2 * 3)) ] || fail "nbit output has the wrong size"
  [ "$(max_sample nbit.y16)" -le 1023 ] || fail "nbit(bits=10) gave samples above 1023"
  "$irproc" process in.y16 --size 40x32 --chain 'to12bit(contrast=80)' --out png12 2>/dev/null
  [ "$(od -An -tu1 -j24 -N1 png12/0001.png | tr -d ' ')" = "16" ] || fail "to12bit did not give 16-bit PNGs"
  "$irproc" process in.y16 --size 40x32 --chain to12bit --out m12.y16 2>/dev/null
  [ "$(max_sample m12.y16)" -le 4095 ] || fail "to12bit gave samples above 4095"
  # Offset 0 and gain 8192 (1.0) in both file forms.
  head -c $((40 * 32 * 2)) /dev/zero >offset.y16
  printf '\x00\x20%.0s' $(seq $((40 * 32))) >gain.y16
  "$irproc" process gain.y16 --size 40x32 --chain none --out gainpng 2>/dev/null
  "$irproc" process in.y16 --size 40x32 --chain 'nucnbit(offset=offset.y16,gain=gainpng/0001.png,bits=12)' \
    --out nuc.y16 2>/dev/null
  [ "$(max_sample nuc.y16)" -le 4095 ] || fail "nucnbit(bits=12) gave samples above 4095"
  expect_bad "stage 'nucnbit' needs offset=FILE and gain=FILE" \
    "$irproc" process in.y16 --size 40x32 --chain 'nucnbit(offset=offset.y16)' --out x.y16
  expect_bad "one raw 40x32 frame is 2560 bytes" \
    "$irproc" process in.y16 --size 40x32 --chain 'nucnbit(offset=offset.y16,gain=raw.y16)' --out x.y16
  ;;
bad_frame_size_for_stage)
  # A frame size a stage's export does not handle (it would return at once
  # and pass the frame through) is rejected before anything is read or
  # written; the sizes just inside each limit are processed.
  "$irproc" stages >stages.txt
  while IFS='|' read -r chain size want; do
    stage=${chain%%(*}
    stage=${stage##*,}
    if grep -q "^$stage  (.*UNAVAILABLE" stages.txt; then continue; fi
    w=${size%x*} h=${size#*x}
    truncate -s $((w * h * 2)) in.y16
    cp in.y16 template.y16
    if [ -n "$want" ]; then
      expect_bad "$want" "$irproc" process in.y16 --size "$size" --chain "$chain" --out out.y8
      # The same from a 16-bit PNG, whose size the chain learns from the file.
      if [ $((w * h)) -le 4096 ]; then
        "$irproc" process in.y16 --size "$size" --chain none --out png 2>/dev/null
        expect_bad "$want" "$irproc" process png/0001.png --chain "$chain" --out out.y8
        rm -r png
      fi
      [ ! -e out.y8 ] || fail "output written for $chain at $size"
    else
      "$irproc" process in.y16 --size "$size" --chain "$chain" --out out.y16 2>err.txt ||
        fail "$chain rejected $size: $(cat err.txt)"
      [ "$(stat -c %s out.y16)" -eq $((w * h * 2)) ] || fail "$chain at $size: output of the wrong size"
      rm out.y16
    fi
  done <<'CASES'
badpixel|1281x1280|stage 'badpixel' (BadPixelDeTect) handles frames of at most 1638400 pixels (1280x1280, for example); these are 1281x1280 = 1639680 pixels
badpixel|1280x1280|
btmbadpixel|1280x1280|stage 'btmbadpixel' (BtmRemoveBadPixel) with window=3 pads every side of a frame by 1 and handles at most 1638400 padded pixels (frames of 1278x1278, for example); these 1280x1280 frames pad to 1282x1282 = 1643524 pixels
btmbadpixel|1278x1278|
btmbadpixel(window=7)|1275x1274|with window=7 pads every side of a frame by 3 and handles at most 1638400 padded pixels (frames of 1274x1274, for example); these 1275x1274 frames pad to 1281x1280
btmbadpixel(window=7)|1274x1274|
btmbadpixel(window=7)|3x10|stage 'btmbadpixel' (BtmRemoveBadPixel) with window=7 needs frames at least 4 pixels wide and 4 high; these are 3x10
btmbadpixel(window=7)|4x4|
nuc|3x10|stage 'nuc' (NucBilIntensity) needs frames at least 4 pixels wide and 2 high; these are 3x10
nuc|10x1|needs frames at least 4 pixels wide and 2 high; these are 10x1
nuc|4x2|
nuc|1280x1281|stage 'nuc' (NucBilIntensity) handles frames of at most 1638400 pixels
shading(template=template.y16)|19x4|stage 'shading' (DeGuoGai) needs frames at least 20 pixels wide; these are 19x4
shading(template=template.y16)|20x1|
shading(template=template.y16)|1640x1000|stage 'shading' (DeGuoGai) handles frames of at most 1638400 pixels
tnr|1281x1280|stage 'tnr' (TimeNoiseFliterDll) handles frames of at most 1638400 pixels
tnr|1280x1280|
vstripe,hstripe,tnr|1281x1280|stage 'tnr' (TimeNoiseFliterDll) handles frames of at most 1638400 pixels
CASES
  no_partial_files
  ;;
default_chain_skips_oversized_stages)
  # The default chains leave out a stage that cannot take the frame size
  # and say so; a chain the user names is rejected instead (above).
  truncate -s $((1280 * 1280 * 2 * 2)) in.y16
  "$irproc" process in.y16 --size 1280x1280 --out out.y8 2>err.txt || fail "default chain rejected 1280x1280: $(cat err.txt)"
  grep -qF "skipped: stage 'btmbadpixel' (BtmRemoveBadPixel) with window=3 pads" err.txt || fail "no skip message: $(cat err.txt)"
  [ "$(stat -c %s out.y8)" -eq $((1280 * 1280 * 2)) ] || fail "output of the wrong size"
  "$irproc" demo --size 1280x1280 --frames 2 --out demo >demo.txt 2>&1 || fail "demo at 1280x1280: $(cat demo.txt)"
  grep -qF "skipped: stage 'btmbadpixel'" demo/report.txt || fail "the report does not name the skipped stage"
  grep -q '^chain: .*btmbadpixel' demo/report.txt && fail "the report's chain still lists btmbadpixel"
  [ -s demo/compare.png ] || fail "no compare.png"
  ;;
stop_signal_cleanup)
  # SIGTERM, SIGINT or SIGHUP while frames are being written: the program
  # stops as the signal stops it and leaves no temporary and no output; an
  # existing output directory keeps what it had.
  random_raw in.y16 $((8 * 6 * 2 * 3))
  mkdir existing
  head -c 20 /dev/urandom >existing/0001.png
  cp -r existing existing.before
  while IFS='|' read -r sig number out ready; do
    rm -f in.fifo
    mkfifo in.fifo
    # A background job of a script starts with SIGINT ignored; undo that.
    (trap - INT && exec "$irproc" process in.fifo --size 8x6 --chain none --out "$out" 2>err.txt) &
    pid=$!
    exec 3>in.fifo
    head -c $((8 * 6 * 2 * 2)) in.y16 >&3
    # Wait (bounded) until the two frames reached the temporary output.
    for _ in $(seq 600); do
      if compgen -G "$ready" >/dev/null; then break; fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    compgen -G "$ready" >/dev/null || fail "$sig/$out: no $ready appeared: $(cat err.txt)"
    kill -s "$sig" "$pid"
    rc=0
    wait "$pid" || rc=$?
    exec 3>&-
    [ "$rc" -eq $((128 + number)) ] || fail "$sig/$out: status $rc, not that of $sig: $(cat err.txt)"
    no_partial_files
    case $out in
    existing) diff -r existing existing.before >/dev/null || fail "$sig: the existing directory changed" ;;
    *) [ ! -e "$out" ] || fail "$sig: output $out left" ;;
    esac
  done <<'CASES'
TERM|15|out.y16|out.y16.partial-*
INT|2|out.y16|out.y16.partial-*
HUP|1|out.y16|out.y16.partial-*
TERM|15|frames|frames.partial-*/0002.png
INT|2|frames|frames.partial-*/0002.png
TERM|15|existing|existing/existing.partial-*/0002.png
INT|2|existing|existing/existing.partial-*/0002.png
CASES
  ;;
bad_missing_input)
  expect_bad "cannot read nosuch.y16" "$irproc" process nosuch.y16 --size 8x6 --out out.y16
  mkdir empty
  expect_bad "holds no .png or .pgm frames" "$irproc" process empty --out out
  [ ! -e out ] && [ ! -e out.y16 ] || fail "output created for missing input"
  ;;
bad_no_frames)
  # No frames at all is bad input for every kind of input, and leaves no
  # output of any kind.
  : >empty.y16
  mkdir emptydir
  mkfifo empty.fifo
  while IFS='|' read -r kind out want; do
    case $kind in
    file) expect_bad "$want" "$irproc" process empty.y16 --size 8x6 --chain none --out "$out" ;;
    stdin) expect_bad "$want" "$irproc" process - --size 8x6 --chain none --out "$out" </dev/null ;;
    pipe) expect_bad "$want" "$irproc" process - --size 8x6 --chain none --out "$out" < <(true) ;;
    fifo)
      : >empty.fifo &
      expect_bad "$want" "$irproc" process empty.fifo --size 8x6 --chain none --out "$out"
      wait
      ;;
    substitution) expect_bad "$want" "$irproc" process <(true) --size 8x6 --chain none --out "$out" ;;
    directory) expect_bad "$want" "$irproc" process emptydir --chain none --out "$out" ;;
    esac
    if [ "$out" = - ]; then
      [ ! -s stdout.txt ] || fail "$kind: output on standard output"
    else
      [ ! -e "$out" ] || fail "$kind: output $out left"
    fi
  done <<'CASES'
file|out.y16|empty.y16 holds no frames: it is empty
file|frames|empty.y16 holds no frames: it is empty
stdin|out.y16|standard input holds no frames
stdin|frames|standard input holds no frames
stdin|-|standard input holds no frames
pipe|out.y16|standard input holds no frames
fifo|out.y16|empty.fifo holds no frames
fifo|frames|empty.fifo holds no frames
substitution|out.y16|holds no frames
directory|out.y16|emptydir holds no .png or .pgm frames
CASES
  no_partial_files
  ;;
bad_partial_raw)
  random_raw in.y16 100
  expect_bad "holds 100 bytes, which is not a whole number of 8x6 frames of 96 bytes each" \
    "$irproc" process in.y16 --size 8x6 --chain none --out outdir
  [ ! -e outdir ] || fail "partial output left"
  expect_bad "needs --size" "$irproc" process in.y16 --chain none --out outdir
  no_partial_files
  ;;
bad_partial_stdin)
  random_raw in.y16 $((96 * 2 + 10))
  expect_bad "ends with a partial frame of 10 bytes" "$irproc" process - --size 8x6 --chain none --out out.y16 <in.y16
  [ ! -e out.y16 ] || fail "partial output file left"
  no_partial_files
  ;;
bad_png_depth)
  # Every PNG but 16-bit plain grayscale is rejected, saying what it is.
  random_raw in.y16 $((8 * 6 * 2))
  "$irproc" process in.y16 --size 8x6 --chain 'agc(depth=16)' --out png8 2>/dev/null
  expect_bad "png8/0001.png is an 8-bit grayscale PNG; irproc reads 16-bit grayscale frames" \
    "$irproc" process png8 --chain none --out o.y16
  from_hex rgb.png "$png_rgb"
  from_hex gray-alpha.png "$png_gray_alpha"
  from_hex palette.png "$png_palette"
  from_hex one-bit.png "$png_1bit"
  from_hex eight-bit.png "$png_8bit"
  printf 'not a png' >fake.png
  while IFS='|' read -r file want; do
    expect_bad "$file $want" "$irproc" process "$file" --chain none --out o.y16
  done <<'CASES'
rgb.png|is a colour (RGB) PNG; irproc reads 16-bit grayscale frames
gray-alpha.png|is a grayscale PNG with an alpha channel; irproc reads 16-bit grayscale frames
palette.png|is a palette (colour-mapped) PNG; irproc reads 16-bit grayscale frames
one-bit.png|is a 1-bit grayscale PNG; irproc reads 16-bit grayscale frames
eight-bit.png|is an 8-bit grayscale PNG; irproc reads 16-bit grayscale frames
fake.png|is not a PNG file
CASES
  [ ! -e o.y16 ] || fail "output created"
  ;;
bad_unreadable_input)
  # A file or directory the user may not read (root may read anything, so
  # the case runs as an unprivileged user then).
  unprivileged
  random_raw in.y16 $((20 * 2 * 2))
  cp in.y16 secret.y16
  "$irproc" process in.y16 --size 20x2 --chain none --out pngs 2>/dev/null
  cp pngs/0001.png secret.png
  printf 'P5\n2 2\n65535\n\x01\x02\x03\x04\x05\x06\x07\x08' >secret.pgm
  mkdir shut
  cp pngs/0001.png shut/
  cp -r pngs partly
  chmod 000 secret.y16 secret.png secret.pgm shut partly/0001.png
  while IFS='|' read -r want args; do
    read -r -a argv <<<"$args"
    expect_bad "$want" "${as_user[@]}" "$irproc" process "${argv[@]}" --out o.y16
  done <<'CASES'
cannot read secret.y16: Permission denied|secret.y16 --size 20x2 --chain none
cannot read secret.png: Permission denied|secret.png --chain none
cannot read secret.pgm: Permission denied|secret.pgm --chain none
cannot read shut: Permission denied|shut --chain none
cannot read partly/0001.png: Permission denied|partly --chain none
cannot read secret.y16: Permission denied|in.y16 --size 20x2 --chain shading(template=secret.y16)
CASES
  [ ! -e o.y16 ] || fail "output created"
  ;;
bad_png_size)
  random_raw in.y16 $((8 * 6 * 2))
  "$irproc" process in.y16 --size 8x6 --chain none --out pngs 2>/dev/null
  expect_bad "is 8x6, not the expected 10x6" "$irproc" process pngs/0001.png --size 10x6 --chain none --out o.y16
  # A directory whose frames do not all have the first one's size.
  random_raw other.y16 $((4 * 4 * 2))
  "$irproc" process other.y16 --size 4x4 --chain none --out small 2>/dev/null
  cp small/0001.png pngs/0002.png
  expect_bad "pngs/0002.png is 4x4, not the expected 8x6" "$irproc" process pngs --chain none --out mixed
  [ ! -e mixed ] || fail "partial output directory left"
  # The same for PGM frames.
  mkdir mix
  printf 'P5\n2 1\n65535\n\x01\x02\x03\x04' >mix/d.pgm
  printf 'P5\n1 2\n65535\n\x01\x02\x03\x04' >mix/e.pgm
  expect_bad "mix/e.pgm is 1x2, not the expected 2x1" "$irproc" process mix --chain none --out mixed
  no_partial_files
  ;;
bad_unknown_stage)
  random_raw in.y16 96
  # The closest name ignores case.
  while IFS='|' read -r chain want; do
    expect_bad "$want" "$irproc" process in.y16 --size 8x6 --chain "$chain" --out o.y8
  done <<'CASES'
vstrip|unknown stage 'vstrip'; the closest is 'vstripe'
AGX|unknown stage 'AGX'; the closest is 'agc'
VStripe-Pixl|unknown stage 'VStripe-Pixl'; the closest is 'vstripe-pixel'
vstr|unknown stage 'vstr'; the closest is 'vstripe'
agc(Contrst=60)|stage 'agc' has no parameter 'Contrst'; the closest is 'contrast'
foo|unknown stage 'foo' ('irproc stages' lists them all)
agc(foo=1)|stage 'agc' has no parameter 'foo' (its parameters: depth, contrast,
none,agc|'none' means no stage at all and stands alone
agc,NONE|'none' means no stage at all and stands alone
CASES
  # "Did you mean" only for a close name.
  expect_bad "unknown stage 'foo'" "$irproc" process in.y16 --size 8x6 --chain foo --out o.y8
  if grep -q closest stderr.txt; then fail "a far name got a suggestion: $(cat stderr.txt)"; fi
  expect_bad "missing ')'" "$irproc" process in.y16 --size 8x6 --chain 'agc(contrast=60' --out o.y8
  # Stage and parameter names are case-blind.
  "$irproc" process in.y16 --size 8x6 --chain 'AGC(Contrast=60,DEPTH=16)' --out upper.y8 2>/dev/null
  "$irproc" process in.y16 --size 8x6 --chain 'agc(contrast=60,depth=16)' --out lower.y8 2>/dev/null
  cmp upper.y8 lower.y8 || fail "upper-case names gave other frames"
  ;;
bad_unknown_parameter)
  random_raw in.y16 96
  expect_bad "stage 'agc' has no parameter 'contrst'; the closest is 'contrast'" \
    "$irproc" process in.y16 --size 8x6 --chain 'agc(contrst=60)' --out o.y8
  ;;
bad_value_range)
  random_raw in.y16 96
  expect_bad "agc: contrast=500 is outside its range 1..200" \
    "$irproc" process in.y16 --size 8x6 --chain 'agc(contrast=500)' --out o.y8
  expect_bad "agc: depth=15 is outside its range 14 or 16" \
    "$irproc" process in.y16 --size 8x6 --chain 'agc(depth=15)' --out o.y8
  # Values are plain decimal numbers: no hexadecimal, exponent, inf or nan.
  for value in abc 0x10 0X1F inf -inf nan NaN 1e2 6e1 1.2.3 ' ' '' 60abc 5-; do
    expect_bad "agc: contrast=$(echo $value) is not a plain decimal number (range 1..200)" \
      "$irproc" process in.y16 --size 8x6 --chain "agc(contrast=$value)" --out o.y8
  done
  expect_bad "agc: levels=abc is not a plain decimal number (range 1..256)" \
    "$irproc" process in.y16 --size 8x6 --chain 'agc(levels=abc)' --out o.y8
  expect_bad "agc: contrast=60.5 is outside its range 1..200" \
    "$irproc" process in.y16 --size 8x6 --chain 'agc(contrast=60.5)' --out o.y8
  # Plain decimal forms are taken.
  for chain in 'agc(contrast=+60)' 'agc(contrast=60.)' 'agc(contrast=060,upper=.5)' 'agc(upper=-0)'; do
    "$irproc" process in.y16 --size 8x6 --chain "$chain" --out ok.y8 2>err.txt || fail "$chain rejected: $(cat err.txt)"
    rm ok.y8
  done
  expect_bad "idegauss: kernel=4 is outside its range odd 3..9" \
    "$irproc" process in.y16 --size 8x6 --chain 'idegauss(kernel=4)' --out o.y8
  [ ! -e o.y8 ] || fail "output created"
  ;;
bad_unwritable_output)
  random_raw in.y16 96
  : >afile
  expect_bad "cannot write afile/sub/o.y16: Not a directory" "$irproc" process in.y16 --size 8x6 --chain none --out afile/sub/o.y16
  # A missing directory above the output is an error: nothing is created.
  expect_bad "cannot write nodir/sub/o.y16: the directory nodir/sub does not exist" \
    "$irproc" process in.y16 --size 8x6 --chain none --out nodir/sub/o.y16
  expect_bad "cannot write nodir/frames: the directory nodir does not exist" \
    "$irproc" process in.y16 --size 8x6 --chain none --out nodir/frames
  expect_bad "cannot create the directory nodir/demo: the directory nodir does not exist" \
    "$irproc" demo --out nodir/demo --size 64x48 --frames 2
  [ ! -e nodir ] || fail "the missing directory was created"
  expect_bad "cannot write afile/frames: Not a directory" "$irproc" process in.y16 --size 8x6 --chain none --out afile/frames
  expect_bad "it is a file, not a directory" "$irproc" process in.y16 --size 8x6 --chain none --out afile
  expect_bad "cannot create the directory afile/demo" "$irproc" demo --out afile/demo --size 64x48 --frames 2
  [ ! -s afile ] || fail "afile was written"
  ;;
bad_unwritable_directory)
  # A directory the user cannot write: the message names the output asked
  # for (not a temporary), and comes before any frame is read: the input
  # ends in a partial frame, which would be reported if it were read first.
  unprivileged
  random_raw in.y16 $((96 + 10))
  mkdir ro
  chmod 555 ro
  while IFS='|' read -r out want; do
    expect_bad "$want" "${as_user[@]}" "$irproc" process - --size 8x6 --chain none --out "$out" <in.y16
    if grep -q partial stderr.txt; then fail "the message names a temporary: $(cat stderr.txt)"; fi
  done <<'CASES'
ro|cannot write ro: Permission denied
ro/|cannot write ro/: Permission denied
ro/frames|cannot write ro/frames: Permission denied
ro/sub/frames|cannot write ro/sub/frames: the directory ro/sub does not exist
ro/o.y16|cannot write ro/o.y16: Permission denied
CASES
  expect_bad "cannot write ro/flat.y16: Permission denied" "${as_user[@]}" "$irproc" demo --out ro --size 64x48 --frames 2
  [ -z "$(ls -A ro)" ] || fail "something was written into ro: $(ls -A ro)"
  ;;
bad_image_header)
  # An image header's size is a claim: it is held to the frame limits (and
  # to --size) and, for a PGM, to the file's length before anything is
  # allocated for it. Without a sanitizer, the address space is capped so
  # that a large allocation would fail instead.
  from_hex huge.png "$png_huge_claim"
  from_hex tiny.png "$png_tiny_claim"
  printf 'P5\n65535 65535\n65535\n\x01\x02' >huge.pgm
  printf 'P5\n16384 16384\n65535\n\x01\x02' >long.pgm
  printf 'P5\n4 3\n65535\n\x01\x02' >short.pgm
  cap=
  if command -v nm >/dev/null && nm -D "$program" >symbols.txt && ! grep -q __asan_init symbols.txt; then cap=262144; fi
  # Run through a launcher (an emulator), the messages are checked without
  # the cap: under a capped address space qemu-user itself may hang instead
  # of failing, and the native build checks the cap.
  [ -z "${IRPROC_LAUNCHER:-}" ] || cap=
  while IFS='|' read -r input size want; do
    args=(process "$input" --chain none --out out.y16)
    [ -z "$size" ] || args+=(--size "$size")
    (
      [ -z "$cap" ] || ulimit -v "$cap"
      expect_bad "$want" "$irproc" "${args[@]}"
    ) || exit 1
  done <<'CASES'
huge.png||huge.png claims to be 60000x60000, which is 3600000000 pixels; a frame may have at most 268435456 (16384x16384, for example)
huge.png|8x6|huge.png is 60000x60000, not the expected 8x6
huge.pgm||huge.pgm claims to be 65535x65535, which is 4294836225 pixels; a frame may have at most 268435456
long.pgm||long.pgm holds 2 bytes after its header, but its 16384x16384 16-bit samples need 536870912
long.pgm|16384x16384|long.pgm holds 2 bytes after its header, but its 16384x16384 16-bit samples need 536870912
short.pgm||short.pgm holds 2 bytes after its header, but its 4x3 16-bit samples need 24
tiny.png||tiny.png claims to be 16384x16384, more than its 69 bytes can hold
tiny.png|16384x16384|tiny.png claims to be 16384x16384, more than its 69 bytes can hold
CASES
  [ ! -e out.y16 ] || fail "output created"
  no_partial_files
  ;;
bad_size_and_depth_arguments)
  random_raw in.y16 96
  expect_bad "expected WxH" "$irproc" process in.y16 --size 8by6 --chain none --out o.y16
  expect_bad "each side must be at least 1 pixel" "$irproc" demo --size 0x10 --out d
  expect_bad "--size 65535x65535 is 4294836225 pixels; a frame may have at most 268435456" \
    "$irproc" process in.y16 --size 65535x65535 --chain none --out o.y16
  expect_bad "--size 70000x2 has a side longer than 65535 pixels" "$irproc" process in.y16 --size 70000x2 --chain none --out o.y16
  expect_bad "--frames" "$irproc" demo --size 64x48 --frames 1 --out d
  # Any number of digits: the message names the real limit.
  expect_bad "--size 99999999999x1 has a side longer than 65535 pixels" \
    "$irproc" process in.y16 --size 99999999999x1 --chain none --out o.y16
  expect_bad "--size 1x000000000000000070000 has a side longer than 65535 pixels" \
    "$irproc" process in.y16 --size 1x000000000000000070000 --chain none --out o.y16
  [ ! -e d ] || fail "demo output created for bad arguments"
  ;;
zoom_stages)
  # The zooms act on the display frame and keep its size; zoom16 reads the
  # Y16 frame as its canvas.
  random_raw in.y16 $((16 * 12 * 2 * 2))
  "$irproc" stages >stages.txt
  grep -q '^zoom  (bilinearResizeY8)' stages.txt && grep -q '^zoomcubic  (cubicResize)' stages.txt &&
    grep -q '^zoom16  (bilinearResizeY16)' stages.txt || fail "zoom stages not listed: $(grep zoom stages.txt)"
  grep -q 'Y8 in place, after a display stage' stages.txt || fail "no Y8 stage kind in the listing"
  "$irproc" process in.y16 --size 16x12 --chain 'agc(depth=16)' --out plain.y8 2>/dev/null
  for chain in 'agc(depth=16),zoom' 'agc(depth=16),zoomcubic(x=1.5,y=3)' 'agc(depth=16),zoom(x=0.5,y=0.5),zoomcubic'; do
    "$irproc" process in.y16 --size 16x12 --chain "$chain" --out zoomed.y8 2>err.txt || fail "$chain: $(cat err.txt)"
    [ "$(stat -c %s zoomed.y8)" -eq $((16 * 12 * 2)) ] || fail "$chain changed the frame size"
    cmp -s plain.y8 zoomed.y8 && fail "$chain did not change the frames"
    rm zoomed.y8
  done
  # Unit factors leave the display frame.
  "$irproc" process in.y16 --size 16x12 --chain 'agc(depth=16),zoom(x=1,y=1),zoomcubic(x=1,y=1)' --out same.y8 2>/dev/null
  cmp plain.y8 same.y8 || fail "unit zoom changed the frames"
  # Factor 0.5 on 16x12: the 8x6 image at columns 4..11, rows 3..8, in black.
  "$irproc" process in.y16 --size 16x12 --chain 'agc(depth=16),zoom(x=0.5,y=0.5)' --out half.y8 2>/dev/null
  first_rows=$(head -c $((16 * 3)) half.y8 | od -An -v -tu1 | tr -s ' \n' ' ')
  [ "$first_rows" = " $(printf '0 %.0s' $(seq 48))" ] || fail "rows above the reduced image are not black: $first_rows"
  row3=$(od -An -v -tu1 -j $((16 * 3)) -N 16 half.y8 | tr -s ' \n' ' ')
  [ "$(echo "$row3" | awk '{print $1 $2 $3 $4 $13 $14 $15 $16}')" = "00000000" ] || fail "columns beside the image are not black: $row3"
  # zoom16 at factor 2 copies the canvas; at 4 it starts with the same sample.
  "$irproc" process in.y16 --size 16x12 --chain 'zoom16(x=2,y=2)' --out copy.y16 2>/dev/null
  cmp in.y16 copy.y16 || fail "zoom16 at factor 2 changed the frames"
  "$irproc" process in.y16 --size 16x12 --chain 'zoom16' --out four.y16 2>/dev/null
  cmp -s in.y16 four.y16 && fail "zoom16 at factor 4 did not change the frames"
  [ "$(head -c 2 four.y16 | od -An -tx1)" = "$(head -c 2 in.y16 | od -An -tx1)" ] || fail "zoom16 moved the top-left sample"
  # The demo runs a chain that ends in a zoom.
  "$irproc" demo --out demo --size 64x48 --frames 2 --chain 'tnr,agc,zoom(x=2,y=2)' >report.txt 2>&1 || fail "demo with a zoom: $(cat report.txt)"
  [ "$(find demo/frames -name '*.png' | wc -l)" -eq 2 ] || fail "demo with a zoom wrote no frames"
  no_partial_files
  ;;
bad_zoom_chains)
  random_raw in.y16 $((16 * 12 * 2))
  expect_bad "stage 'zoom' works on 8-bit frames and must follow a display stage such as agc or idegauss" \
    "$irproc" process in.y16 --size 16x12 --chain 'zoom' --out o.y8
  expect_bad "stage 'zoomcubic' works on 8-bit frames and must follow a display stage" \
    "$irproc" process in.y16 --size 16x12 --chain 'vstripe,zoomcubic,agc' --out o.y8
  expect_bad "stage 'agc' maps to 8 bits and must be the last stage of the chain, but for stages on 8-bit frames such as zoom (got 'vstripe' after it)" \
    "$irproc" process in.y16 --size 16x12 --chain 'agc,zoom,vstripe' --out o.y8
  random_raw odd.y16 $((15 * 12 * 2))
  expect_bad "stage 'zoom16' (bilinearResizeY16) needs frames of even width and height (it reads a frame as a canvas of twice width/2 x height/2); these are 15x12" \
    "$irproc" process odd.y16 --size 15x12 --chain 'zoom16' --out o.y16
  expect_bad "these are 16x13" "$irproc" process in.y16 --size 16x13 --chain 'zoom16' --out o.y16
  random_raw tiny.y16 $((3 * 8 * 2))
  expect_bad "stage 'zoomcubic' (cubicResize) needs frames at least 4 pixels wide and 4 high; these are 3x8" \
    "$irproc" process tiny.y16 --size 3x8 --chain 'agc,zoomcubic' --out o.y8
  expect_bad "zoom: x=0 is outside its range 0.05..16" "$irproc" process in.y16 --size 16x12 --chain 'agc,zoom(x=0)' --out o.y8
  [ ! -e o.y8 ] && [ ! -e o.y16 ] || fail "output created"
  ;;
enhance_stages)
  # The sharpeners in place (16-bit out), every detail enhancement as the
  # display stage of a chain, on a small simulated 14-bit stream.
  "$irproc" demo --out d --size 48x40 --frames 2 --seed 5 >/dev/null 2>&1
  "$irproc" process d/raw.y16 --size 48x40 --chain 'sharpen(rx=1,ry=2,gain=6),sharpen3(gain=2)' --out s.y16 2>/dev/null
  [ "$(stat -c %s s.y16)" -eq $((48 * 40 * 2 * 2)) ] || fail "sharpened stream has the wrong size"
  ! cmp -s s.y16 d/raw.y16 || fail "sharpening changed nothing"
  for stage in laplace-detail 'bf(show=1)' 'kestin(agcmode=4,clahe=1)' 'msrbf(gain=0,autoref=2048)' bilap \
    'laplas(radius=2)' 'sobel(show=1)' 'multiscale(window=5,agcmode=5)' 'msr8(clahe=1)'; do
    "$irproc" process d/raw.y16 --size 48x40 --chain "sharpen,$stage" --out o.y8 2>err.txt ||
      fail "$stage failed: $(cat err.txt)"
    [ "$(stat -c %s o.y8)" -eq $((48 * 40 * 2)) ] || fail "$stage gave output of the wrong size"
  done
  expect_bad "stage 'sharpen' needs rx <= ry" "$irproc" process d/raw.y16 --size 48x40 --chain 'sharpen(rx=3,ry=1)' --out x.y16
  expect_bad "multiscale: window=7 is outside its range" \
    "$irproc" process d/raw.y16 --size 48x40 --chain 'multiscale(window=7)' --out x.y8
  ;;
gallery_small)
  "$irproc" demo --out d --size 48x40 --frames 3 --seed 6 >/dev/null 2>&1
  "$irproc" gallery d/raw.y16 --size 48x40 --frame 3 --out gallery.png 2>err.txt || fail "gallery failed: $(cat err.txt)"
  is_png gallery.png || fail "no gallery PNG"
  # Every display stage of the table that this build provides has a tile.
  "$irproc" stages | sed -n 's/^\([a-z0-9-]*\)  ([A-Za-z0-9_]*)$/\1/p' >available.txt
  "$irproc" stages | grep -B0 -A1 '^[a-z0-9-]*  (' | grep -B1 'Y16 to Y8' | sed -n 's/^\([a-z0-9-]*\)  ([A-Za-z0-9_]*)$/\1/p' >display.txt
  [ "$(wc -l <display.txt)" -ge 10 ] || fail "too few display stages: $(cat display.txt)"
  for stage in $(cat display.txt); do
    grep -qE ": .*\b$stage( |$)" err.txt || fail "no tile for $stage: $(cat err.txt)"
  done
  width=$(od -An -tu1 -j16 -N4 gallery.png | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')
  height=$(od -An -tu1 -j20 -N4 gallery.png | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')
  [ "$width" -ge $((4 * 48)) ] && [ "$height" -ge $((3 * 40)) ] || fail "gallery of ${width}x$height is too small"
  expect_bad "holds 3 frames; --frame asks for frame 4" "$irproc" gallery d/raw.y16 --size 48x40 --frame 4 --out g.png
  expect_bad "--frame counts from 1" "$irproc" gallery d/raw.y16 --size 48x40 --frame 0 --out g.png
  expect_bad "FILE.png" "$irproc" gallery d/raw.y16 --size 48x40 --out g.jpg
  [ ! -e g.png ] || fail "gallery written for bad arguments"
  no_partial_files
  ;;
denoise_stages)
  # The spatial denoising stages keep a flat frame as it is and smooth faint
  # noise (samples 4096..4103); every output has the input's size.
  "$irproc" stages >stages.txt
  head -c $((20 * 12 * 2 * 2)) /dev/zero | tr '\0' '\020' >flat.y16
  from_hex noisy.y16 "$(awk 'BEGIN { srand(3); for (i = 0; i < 480; i++) printf "%02x10", int(rand() * 8) }')"
  for chain in 'bilateral(sigma=30)' 'guided(radius=1,epsilon=0.01)' 'nlm(search=5,patch=1,strength=20)' \
    'nlmadaptive(search=5,patch=1,gain=3)' 'nlmnoise(search=5,patch=1,noise=2,gain=5)'; do
    stage=${chain%%(*}
    if grep -q "^$stage  (.*UNAVAILABLE" stages.txt; then continue; fi
    "$irproc" process flat.y16 --size 20x12 --chain "$chain" --out flat-out.y16 2>/dev/null
    cmp flat.y16 flat-out.y16 || fail "$chain changed a flat frame"
    "$irproc" process noisy.y16 --size 20x12 --chain "$chain" --out noisy-out.y16 2>/dev/null
    [ "$(stat -c %s noisy-out.y16)" -eq $((20 * 12 * 2 * 2)) ] || fail "$chain output has the wrong size"
    if [ "$stage" != nlmadaptive ]; then
      ! cmp -s noisy.y16 noisy-out.y16 || fail "$chain left the noisy frames unchanged"
    fi
  done
  ;;
nlmnoise_noise_image)
  # noiseout= receives one removed-noise image (0..254) per frame, started
  # afresh by each run; an unwritable path is bad input.
  "$irproc" stages >stages.txt
  if grep -q '^nlmnoise  (.*UNAVAILABLE' stages.txt; then skip "no NlMeans_EstNoiseDll"; fi
  from_hex noisy.y16 "$(awk 'BEGIN { srand(5); for (i = 0; i < 3 * 96; i++) printf "%02x10", int(rand() * 8) }')"
  echo stale >noise.y16
  for run in 1 2; do
    "$irproc" process noisy.y16 --size 12x8 --chain 'nlmnoise(search=5,patch=1,noiseout=noise.y16)' \
      --out out.y16 2>/dev/null
    [ "$(stat -c %s noise.y16)" -eq $((3 * 96 * 2)) ] || fail "noise image file of $(stat -c %s noise.y16) bytes (run $run)"
  done
  # Little-endian samples below 255: every odd byte is 0, and not all even ones are.
  od -An -v -tu1 -w2 noise.y16 | awk '$2 != 0 { bad = 1 } $1 != 0 { seen = 1 } END { exit bad || !seen }' ||
    fail "noise image samples out of 0..254 or all 0"
  expect_bad "cannot write the removed-noise image to missing/noise.y16" \
    "$irproc" process noisy.y16 --size 12x8 --chain 'nlmnoise(noiseout=missing/noise.y16)' --out o.y16
  ;;
output_kinds)
  # What --out names: a raw file by its extension, a directory of frames
  # (a name ending in /, an existing directory or one without extension), a
  # device or pipe as a raw stream; any other extension is an error.
  random_raw in.y16 $((8 * 6 * 2 * 2))
  expect_bad "--out u.raw: unknown kind of output '.raw'" "$irproc" process in.y16 --size 8x6 --chain none --out u.raw
  expect_bad "unknown kind of output '.png'" "$irproc" process in.y16 --size 8x6 --chain none --out frame.png
  [ ! -e u.raw ] && [ ! -e frame.png ] || fail "an output of unknown kind was created"
  "$irproc" process in.y16 --size 8x6 --chain none --out u.raw/ 2>/dev/null
  [ -f u.raw/0002.png ] || fail "u.raw/ is not a directory of frames"
  "$irproc" process in.y16 --size 8x6 --chain none --out u.raw 2>/dev/null || fail "an existing directory u.raw was refused"
  "$irproc" process in.y16 --size 8x6 --chain none --out /dev/null 2>log.txt || fail "/dev/null refused: $(cat log.txt)"
  grep -q "2 frames of 8x6 -> /dev/null" log.txt || fail "no summary for /dev/null: $(cat log.txt)"
  mkfifo out.fifo
  cat out.fifo >from-fifo.y16 &
  "$irproc" process in.y16 --size 8x6 --chain none --out out.fifo 2>/dev/null
  wait
  cmp in.y16 from-fifo.y16 || fail "the named pipe did not get the frames"
  no_partial_files
  ;;
empty_chain_and_version)
  # --chain '' is the empty chain, as 'none': the frames are copied.
  random_raw in.y16 $((8 * 6 * 2 * 2))
  "$irproc" process in.y16 --size 8x6 --chain '' --out copy.y16 2>log.txt
  cmp in.y16 copy.y16 || fail "--chain '' did not copy: $(cat log.txt)"
  grep -q "chain none" log.txt || fail "the summary does not say chain none: $(cat log.txt)"
  expect_bad "must end in a display stage" "$irproc" demo --chain '' --size 64x48 --frames 2 --out d
  "$irproc" --version >version.txt
  grep -Eq '^irproc [0-9]+\.[0-9]+\.[0-9]+, libirproc [0-9]+\.[0-9]+\.[0-9]+$' version.txt || fail "version: $(cat version.txt)"
  ;;
depth_16)
  # A 16-bit detector: the demo simulates the 14-bit detector x 4 and shows
  # the same reductions; process --depth 16 maps its recording as the
  # 14-bit one, and without it the first sample above 16383 gets one warning.
  "$irproc" demo --out d14 --size 160x128 --frames 16 --seed 3 >/dev/null
  "$irproc" demo --out d16 --size 160x128 --frames 16 --seed 3 --depth 16 >report16.txt
  grep -q "simulated 16-bit detector" report16.txt || fail "the report does not say 16-bit"
  paste <(od -An -v -tu2 -w2 d14/raw.y16) <(od -An -v -tu2 -w2 d16/raw.y16) | awk '$2 != 4 * $1 { bad = 1 } END { exit bad }' ||
    fail "the 16-bit simulation is not the 14-bit one x 4"
  # The same share of every fault is left (within 3 points of the raw size).
  paste d14/report.tsv d16/report.tsv | awk -F'\t' '!/^#/ && $2 > 0 {
      a = $3 / $2; b = $9 / $8; if (b - a > 0.03 || a - b > 0.03) { print; bad = 1 } } END { exit bad }' ||
    fail "16-bit reductions differ: $(paste d14/report.tsv d16/report.tsv)"
  "$irproc" process d14/raw.y16 --size 160x128 --out o14.y8 2>/dev/null
  "$irproc" process d16/raw.y16 --size 160x128 --depth 16 --out o16.y8 2>log16.txt
  if grep -q "use --depth 16" log16.txt; then fail "a warning with --depth 16: $(cat log16.txt)"; fi
  grep -q "16-bit input: btmbadpixel,nuc,vstripe,vstripe,vstripe,tnr work on the frames' 14-bit levels" log16.txt ||
    fail "no note on the stages at 14-bit levels: $(cat log16.txt)"
  paste <(od -An -v -tu1 -w1 o14.y8) <(od -An -v -tu1 -w1 o16.y8) |
    awk '{ d = $1 - $2; if (d < 0) d = -d; s += d; if (d > 6) big++ } END { exit !(s / NR < 4 && big < NR / 100) }' ||
    fail "the 16-bit recording maps unlike the 14-bit one"
  # A reduction of 14-bit samples and a display stage with 14-bit thresholds
  # give the 16-bit recording (the 14-bit one x 4) the 14-bit results.
  for chain in 'nbit(bits=10)' 'kestin(agcmode=5)'; do
    ext=y16
    case $chain in kestin*) ext=y8 ;; esac
    "$irproc" process d14/raw.y16 --size 160x128 --chain "$chain" --out r14.$ext 2>/dev/null
    "$irproc" process d16/raw.y16 --size 160x128 --depth 16 --chain "$chain" --out r16.$ext 2>/dev/null
    cmp -s r14.$ext r16.$ext || fail "$chain with --depth 16 differs from its 14-bit result"
  done
  "$irproc" process d16/raw.y16 --size 160x128 --out wrong.y8 2>log.txt
  [ "$(grep -c "frame 1 has samples above 16383, beyond 14-bit data; for a 16-bit detector use --depth 16" log.txt)" -eq 1 ] ||
    fail "no single warning: $(cat log.txt)"
  expect_bad "--depth: 15 not in {14,16}" "$irproc" process d14/raw.y16 --size 160x128 --depth 15 --out x.y8
  "$irproc" stages >stages.txt
  grep -q "x4 for 16-bit data" stages.txt && grep -q "16-bit data (--depth 16): works on the frames' 14-bit levels" stages.txt &&
    grep -q "works on the frames' 14-bit levels, which it reduces" stages.txt || fail "stages does not show the depth rules"
  ;;
calibration_workflow)
  # The demo simulates flat-field recordings and calibrates from them;
  # irproc calibrate makes the same maps from those recordings, and
  # process --calibration applies them (ffc first, shading with the template).
  "$irproc" demo --out demo --size 160x128 --frames 16 --seed 3 >report.txt
  for f in demo/flat.y16 demo/flat-warm.y16 demo/calibration/offset.png demo/calibration/shading.png demo/calibration/gain.png; do
    [ -s "$f" ] || fail "the demo did not write $f"
  done
  grep -q "^calibrated chain (maps from the simulated flat-field recordings" report.txt || fail "no calibrated chain in the report"
  # The calibrated chain leaves less of every fixed fault and of the whole error.
  awk -F'\t' '!/^#/ && ($1 == "column" || $1 == "pixel" || $1 == "shading" || $1 == "total") && !($6 < $3) { print; bad = 1 }
    END { exit bad }' demo/report.tsv || fail "the calibration did not help: $(cat demo/report.tsv)"
  "$irproc" calibrate demo/flat.y16 --size 160x128 --warm demo/flat-warm.y16 --out cal 2>log.txt
  grep -q "calibrated from 32 frames of 160x128 and 32 warm ones" log.txt || fail "no summary: $(cat log.txt)"
  for m in offset shading gain; do
    cmp -s "cal/$m.png" "demo/calibration/$m.png" || fail "calibrate made another $m map than the demo"
    [ "$(od -An -tu1 -j24 -N1 "cal/$m.png" | tr -d ' ')" = 16 ] || fail "$m.png is not 16-bit"
  done
  "$irproc" process demo/raw.y16 --size 160x128 --calibration cal --out calibrated.y8 2>log.txt
  grep -q "chain ffc,badpixel,btmbadpixel,nuc,shading,vstripe" log.txt || fail "ffc and shading not in the chain: $(cat log.txt)"
  [ "$(stat -c %s calibrated.y8)" -eq $((160 * 128 * 16)) ] || fail "calibrated output of the wrong size"
  "$irproc" process demo/raw.y16 --size 160x128 --calibration cal --chain 'vstripe' --out user.y16 2>log.txt
  grep -q "chain ffc,vstripe" log.txt || fail "ffc not before a given chain: $(cat log.txt)"
  "$irproc" demo --out demo2 --size 160x128 --frames 16 --seed 3 --calibration cal >report2.txt
  grep -q "^calibrated chain (maps from cal)" report2.txt || fail "the demo did not use the given maps"
  # Without the warm recording: no gain map, and ffc runs without one.
  "$irproc" calibrate demo/flat.y16 --size 160x128 --out cold 2>/dev/null
  [ -e cold/offset.png ] && [ -e cold/shading.png ] && [ ! -e cold/gain.png ] || fail "maps of a single recording: $(ls cold)"
  "$irproc" process demo/raw.y16 --size 160x128 --calibration cold --chain none --out cold.y16 2>log.txt
  grep -q "chain ffc$" log.txt || fail "no ffc: $(cat log.txt)"
  expect_bad "the warm recording must be brighter on average than the flat-field recording" \
    "$irproc" calibrate demo/flat-warm.y16 --size 160x128 --warm demo/flat.y16 --out x
  expect_bad "--calibration nowhere: no offset.png there (irproc calibrate writes it)" \
    "$irproc" process demo/raw.y16 --size 160x128 --calibration nowhere --out x.y8
  expect_bad "stage 'ffc' needs offset=FILE" "$irproc" process demo/raw.y16 --size 160x128 --chain ffc --out x.y16
  truncate -s $((80 * 64 * 2)) small.y16
  expect_bad "the flat-field offset map: cal/offset.png is 160x128, not the expected 80x64" \
    "$irproc" process small.y16 --size 80x64 --chain 'ffc(offset=cal/offset.png)' --out x.y16
  no_partial_files
  ;;
palette_output)
  # --palette: RGB PNG frames, raw RGB24 to .rgb or standard output.
  random_raw in.y16 $((8 * 6 * 2 * 2))
  "$irproc" process in.y16 --size 8x6 --chain 'agc(depth=16)' --out grey.y8 2>/dev/null
  "$irproc" process in.y16 --size 8x6 --chain 'agc(depth=16)' --palette grey --out grey.rgb 2>log.txt
  grep -q "(RGB, palette grey)" log.txt || fail "no palette in the summary: $(cat log.txt)"
  [ "$(od -An -v -tu1 -w1 grey.y8 | awk '{ printf "%s %s %s ", $1, $1, $1 }')" = "$(od -An -v -tu1 -w1 grey.rgb | awk '{ printf "%s ", $1 }')" ] ||
    fail "the grey palette is not the grey frame in RGB"
  "$irproc" process in.y16 --size 8x6 --chain 'agc(depth=16)' --palette iron --out - >iron.rgb 2>/dev/null
  [ "$(stat -c %s iron.rgb)" -eq $((8 * 6 * 3 * 2)) ] || fail "RGB24 on standard output has the wrong size"
  "$irproc" process in.y16 --size 8x6 --chain 'agc(depth=16)' --palette Rainbow --out png 2>/dev/null
  [ "$(od -An -tu1 -j24 -N2 png/0001.png | tr -s ' ')" = " 8 2" ] || fail "the frames are not 8-bit RGB PNG"
  expect_bad "--palette jet: no such palette; the palettes are grey, invgrey, iron, rainbow, arctic, lava" \
    "$irproc" process in.y16 --size 8x6 --chain agc --palette jet --out x.rgb
  expect_bad "--palette iron colours 8-bit display frames: end the chain with a display stage" \
    "$irproc" process in.y16 --size 8x6 --chain none --palette iron --out x.rgb
  expect_bad "use a .rgb name" "$irproc" process in.y16 --size 8x6 --chain agc --palette iron --out x.y8
  expect_bad "or give --palette" "$irproc" process in.y16 --size 8x6 --chain agc --out x.rgb
  "$irproc" palettes --out strips.png >list.txt
  [ "$(grep -c '^[a-z]' list.txt)" -ge 6 ] && grep -q '^iron ' list.txt || fail "palettes lists: $(cat list.txt)"
  [ "$(od -An -tu1 -j24 -N2 strips.png | tr -s ' ')" = " 8 2" ] || fail "the strips are not an RGB PNG"
  "$irproc" demo --out demo --size 64x48 --frames 4 --palette lava >/dev/null
  [ "$(od -An -tu1 -j24 -N2 demo/frames/0001.png | tr -s ' ')" = " 8 2" ] || fail "the demo's frames are not RGB"
  [ "$(od -An -tu1 -j24 -N2 demo/compare.png | tr -s ' ')" = " 8 2" ] || fail "compare.png has no coloured frame"
  no_partial_files
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "ok ($case)"
