#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with (Debian 12
# or 13). Idempotent; prints nothing when everything is already present.
#   scripts/install-deps.sh          building, the test suite, packaging
#   scripts/install-deps.sh --fuzz   also clang for the libFuzzer build
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  libgtest-dev libgmock-dev
  libcli11-dev nlohmann-json3-dev
  pybind11-dev python3-dev python3-numpy python3-pytest python3-dask
  python3-distributed python3-tqdm mypy
  # The wheel (pip wheel in a virtualenv) and the Debian package (cpack's
  # DEB generator, its dependencies from dpkg-shlibdeps; the chroots).
  python3-pip python3-venv python3-setuptools python3-wheel
  dpkg-dev file debootstrap
)
case "${1:-}" in
  --fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
  "") ;;
  *) echo "usage: $0 [--fuzz]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq >&2
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
