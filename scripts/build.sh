#!/usr/bin/env bash
# Installs what is missing and builds everything into $QF_BUILD_DIR (default
# build/). QF_SANITIZE=address,undefined or thread gives a sanitizer build.
# Warnings are errors when CI=true or QF_WERROR=ON.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"

build=${QF_BUILD_DIR:-$root/build}
werror=${QF_WERROR:-OFF}
[ "${CI:-}" = true ] && werror=ON
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE="${QF_BUILD_TYPE:-RelWithDebInfo}" \
  -DQF_WERROR="$werror" -DQF_SANITIZE="${QF_SANITIZE:-}" >/dev/null
cmake --build "$build" -j "$(nproc)"
