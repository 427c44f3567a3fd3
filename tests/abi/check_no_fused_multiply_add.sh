#!/usr/bin/env bash
# Checks that the shared library holds no fused multiply-add instruction.
# Every routine rounds each product and each sum on its own (the build turns
# off contraction), so a fused operation, which rounds once, would give other
# bytes than the plain arithmetic; and which operations a compiler fuses
# differs between architectures (arm64 GCC contracts a * b + c by default).
#   check_no_fused_multiply_add.sh OBJDUMP LIBRARY
set -euo pipefail
objdump=$1 lib=$2
# x86-64: vfmadd/vfmsub/vfnmadd/vfnmsub/vfmaddsub/vfmsubadd (FMA3, FMA4);
# arm64: fmadd/fmsub/fnmadd/fnmsub (scalar), fmla/fmls (vector).
found=$("$objdump" -d --no-show-raw-insn "$lib" | awk '
  /^[0-9a-f]+ <.*>:$/ { name = $2 }
  $2 ~ /^(vfn?m(add|sub)|vfmaddsub|vfmsubadd)/ || $2 ~ /^(fn?m(add|sub)|fml[as])$/ { print name, $2 }' | sort | uniq -c)
if [ -n "$found" ]; then
  echo "fused multiply-add instructions in $lib (function, instruction):"
  echo "$found"
  exit 1
fi
echo "no fused multiply-add in $lib"
