#!/usr/bin/env bash
# Builds the Debian package quarryflow_VERSION_ARCH.deb into build-deb/
# (QF_DEB_BUILD_DIR): a release build for the prefix /usr without the
# tests, packed by CPack's DEB generator from the install rules, its
# dependencies from dpkg-shlibdeps. Prints the package's path. QF_JOBS
# sets the parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"

build=${QF_DEB_BUILD_DIR:-$root/build-deb}
werror=${QF_WERROR:-OFF}
[ "${CI:-}" = true ] && werror=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DQF_TESTS=OFF -DQF_WERROR="$werror" >/dev/null
log="$build/build.log"
if ! cmake --build "$build" -j "${QF_JOBS:-$(nproc)}" >"$log" 2>&1 ||
  ! (cd "$build" && cpack -G DEB) >>"$log" 2>&1; then
  tail -n 100 "$log" >&2
  echo "Building the Debian package failed; the whole log is in $log" >&2
  exit 1
fi
ls "$build"/quarryflow_*.deb
