#!/usr/bin/env bash
# Checks the dynamic symbol table of the shared library: every exported
# function is declared in the public header, nothing else is exported, and
# every declared function is exported unless it is listed as pending. The
# header declares the 44 routines and the library's irproc_ additions.
set -euo pipefail
lib=$1 header=$2 pending=$3
declared=$(grep -oE 'IRPROC_API [A-Za-z0-9_ *]*[ *][A-Za-z0-9_]+\(' "$header" | sed -E 's/.*[ *]([A-Za-z0-9_]+)\($/\1/' | sort -u)
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVvi]$/ {print $3}' | grep -vE '^(_init|_fini)$' | sort -u)
waiting=$(grep -vE '^\s*(#|$)' "$pending" | sort -u || true)
status=0
count=$(printf '%s\n' "$declared" | grep -vc '^irproc_')
if [ "$count" -ne 44 ]; then echo "header declares $count exports, expected 44"; status=1; fi
extra=$(comm -13 <(printf '%s\n' "$declared") <(printf '%s\n' "$exported"))
if [ -n "$extra" ]; then echo "exported but not public:"; printf '  %s\n' $extra; status=1; fi
expected=$(comm -23 <(printf '%s\n' "$declared") <(printf '%s\n' "$waiting"))
missing=$(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$exported"))
if [ -n "$missing" ]; then echo "declared, not pending, but not exported:"; printf '  %s\n' $missing; status=1; fi
early=$(comm -12 <(printf '%s\n' "$waiting") <(printf '%s\n' "$exported"))
if [ -n "$early" ]; then echo "exported but still listed as pending:"; printf '  %s\n' $early; status=1; fi
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" {print $2}')
case "$soname" in libirproc.so.[0-9]*) ;; *) echo "unexpected SONAME '$soname'"; status=1 ;; esac
[ $status -eq 0 ] && echo "$(printf '%s\n' "$exported" | grep -c .) exports, SONAME $soname"
exit $status
