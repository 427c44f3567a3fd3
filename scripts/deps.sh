#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing.
# Sourced by the other scripts; does nothing when everything is present.
irproc_packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libcli11-dev lld)
irproc_missing=()
for p in "${irproc_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || irproc_missing+=("$p")
done
if [ ${#irproc_missing[@]} -gt 0 ]; then
  echo "installing: ${irproc_missing[*]}" >&2
  if [ "$(id -u)" -eq 0 ]; then sudo_cmd=(); else sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${irproc_missing[@]}" >/dev/null
fi
