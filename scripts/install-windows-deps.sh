#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need: the 32-bit
# mingw-w64 cross compiler, Wine (32- and 64-bit), the i386 GStreamer
# plug-ins Wine's DirectShow decodes with, and clang-cl with LLVM's linker
# and librarian for the check of the sources against Microsoft's C++ ABI.
# Idempotent; prints nothing when everything is already present.
set -euo pipefail

packages=(
  mingw-w64 g++-mingw-w64-i686 googletest clang-tools-14 lld-14 llvm-14
  wine wine32:i386 wine64
  gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
  gstreamer1.0-plugins-bad:i386 gstreamer1.0-plugins-ugly:i386
  gstreamer1.0-libav:i386
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -qq >&2
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
