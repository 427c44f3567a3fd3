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
irproc_packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libcli11-dev libhwy-dev lld)
irproc_require_packages "${irproc_packages[@]}"
# The front ends: the Python module (pybind11 for Debian's python3, numpy,
# pytest for its tests) and the GStreamer element (headers, gst-launch-1.0
# and gst-inspect-1.0, the base elements its tests use). Native builds only.
irproc_frontend_packages=(python3-dev python3-numpy python3-pytest pybind11-dev
                          libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
                          gstreamer1.0-tools gstreamer1.0-plugins-base)
irproc_require_packages "${irproc_frontend_packages[@]}"
