#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing.
# Sourced by the other scripts; does nothing when everything is present.
# irproc_require_packages NAME... installs further packages the same way.
irproc_require_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing: ${missing[*]}" >&2
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
}
# What every build needs (the arm64 leg installs the per-architecture ones
# for arm64 too).
irproc_packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libcli11-dev lld)
irproc_require_packages "${irproc_packages[@]}"
