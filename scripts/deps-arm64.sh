#!/usr/bin/env bash
# Installs what the arm64 cross-build needs when it is missing: the native
# build dependencies (deps.sh), Debian's cross compiler and user-mode
# emulator, and the arm64 forms of the libraries the build links, through
# Debian multiarch. Sourced by scripts/test-arm64; does nothing when
# everything is present.
#
# The target libraries are not listed here: every native dependency of
# deps.sh that is a library (lib*-dev, and pkg-config) whose Debian package is
# Multi-Arch "same" (built per architecture, such as libgtest-dev or
# libpng-dev) is installed for arm64
# too; architecture-independent ones (header-only libcli11-dev, cmake) serve
# both builds as they are.
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"
if [ "$(id -u)" -eq 0 ]; then sudo_cmd=(); else sudo_cmd=(sudo); fi
irproc_arm64_missing=()
for p in g++-aarch64-linux-gnu qemu-user; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || irproc_arm64_missing+=("$p")
done
for p in "${irproc_packages[@]}"; do
  # Libraries only: a tool that is Multi-Arch "same" (lld, through lld-14)
  # would replace the native one with the arm64 build.
  case "$p" in lib*-dev | pkg-config) ;; *) continue ;; esac
  [ "$(dpkg-query -W -f='${Multi-Arch}' "$p" 2>/dev/null)" = same ] || continue
  dpkg-query -W -f='${Status}' "$p:arm64" 2>/dev/null | grep -q "install ok installed" || irproc_arm64_missing+=("$p:arm64")
done
if [ ${#irproc_arm64_missing[@]} -gt 0 ]; then
  echo "installing: ${irproc_arm64_missing[*]}" >&2
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    "${sudo_cmd[@]}" dpkg --add-architecture arm64
  fi
  "${sudo_cmd[@]}" apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${irproc_arm64_missing[@]}" >/dev/null
fi
