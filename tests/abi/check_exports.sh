#!/usr/bin/env bash
# Holds the shared library to the export list generated from
# cmake/exports.cmake (lines "name source", source "pending" while the
# routine has not landed): the header declares exactly the listed exports,
# the library exports exactly the defined ones and nothing else, and each
# defined export's definition is in the source file the list (and so the
# README) names, and no library source defines an export still pending.
#   check_exports.sh LIBRARY HEADER EXPORT_LIST SOURCE_DIR
set -euo pipefail
lib=$1 header=$2 list=$3 srcdir=$4
# Every function the header declares: the 44 routines and the library's
# irproc_ additions (whatever they return).
declared=$(grep -oE 'IRPROC_API [A-Za-z0-9_ *]*[ *][A-Za-z0-9_]+\(' "$header" | sed -E 's/.*[ *]([A-Za-z0-9_]+)\($/\1/' | sort -u)
listed=$(awk 'NF {print $1}' "$list" | sort -u)
defined=$(awk 'NF && $2 != "pending" {print $1}' "$list" | sort -u)
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVvi]$/ {print $3}' | grep -vE '^(_init|_fini)$' | sort -u)
status=0
routines=$(printf '%s\n' "$declared" | grep -vc '^irproc_')
if [ "$routines" -ne 44 ]; then echo "header declares $routines routines, expected 44"; status=1; fi
report() { # message, names
  if [ -n "$2" ]; then echo "$1:"; printf '  %s\n' $2; status=1; fi
}
report "declared in the header but not in cmake/exports.cmake" "$(comm -23 <(printf '%s\n' "$declared") <(printf '%s\n' "$listed"))"
report "in cmake/exports.cmake but not declared in the header" "$(comm -13 <(printf '%s\n' "$declared") <(printf '%s\n' "$listed"))"
report "exported but not a defined export" "$(comm -13 <(printf '%s\n' "$defined") <(printf '%s\n' "$exported"))"
report "listed as defined but not exported" "$(comm -23 <(printf '%s\n' "$defined") <(printf '%s\n' "$exported"))"
while read -r name source; do
  [ -n "$name" ] && [ "$source" != pending ] || continue
  grep -qE "IRPROC_API [^(]*[ *]$name\(" "$srcdir/$source" || { echo "$name is not defined in $source"; status=1; }
done < "$list"
# A definition in a library source (a subsystem folder's .cpp) of an export
# the list still calls pending would be left out of the library unnoticed.
while read -r name source; do
  [ "$source" = pending ] || continue
  for file in "$srcdir"/*/*.cpp; do
    case "${file#"$srcdir"/}" in tests/* | tools/* | bench/* | examples/* | build*) continue ;; esac
    if grep -qE "IRPROC_API [^(]*[ *]$name\(" "$file"; then
      echo "$name is defined in ${file#"$srcdir"/} but listed as pending"; status=1
    fi
  done
done < "$list"
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" {print $2}')
case "$soname" in libirproc.so.[0-9]*) ;; *) echo "unexpected SONAME '$soname'"; status=1 ;; esac
[ $status -eq 0 ] && echo "$(printf '%s\n' "$exported" | grep -c .) of $(printf '%s\n' "$listed" | grep -c .) exports, SONAME $soname"
exit $status
