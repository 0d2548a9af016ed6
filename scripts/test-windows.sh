#!/usr/bin/env bash
# The plug-in as a 32-bit Windows DLL on DirectShow, tested under Wine:
# installs what is missing, writes the end-to-end samples with the Linux
# build, cross-builds into build-windows/ (the DLL, the unit tests against
# the fake graph, the end-to-end tests), runs ctest under Wine in a prefix of
# its own, and stops that prefix's wineserver at the end. Extra arguments go
# to ctest (e.g. -L e2e, -R Reading). QF_JOBS sets the parallel jobs of the
# builds and of ctest (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/install-windows-deps.sh"

linux=${QF_BUILD_DIR:-$root/build}
build=${QF_WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=${QF_JOBS:-$(nproc)}
werror=${QF_WERROR:-OFF}
[ "${CI:-}" = true ] && werror=ON
samples=$build/e2e-samples
jobs=${QF_JOBS:-$(nproc)}

# The samples come from the Linux sample maker: the Windows build has no
# FFmpeg to write them.
if [ ! -f "$linux/build.ninja" ]; then
  cmake -S "$root" -B "$linux" -G Ninja \
    -DCMAKE_BUILD_TYPE="${QF_BUILD_TYPE:-RelWithDebInfo}" \
    -DQF_WERROR="$werror" >/dev/null
fi
log=$linux/build-samples.log
if ! cmake --build "$linux" --target qf_e2e_samples -j "$jobs" >"$log" 2>&1; then
  tail -n 100 "$log" >&2
  echo "Building the Linux sample writer failed; the whole log is in $log" >&2
  exit 1
fi
# Afresh, so that no file of an earlier run passes for one it no longer writes.
rm -rf "$samples"
"$linux/bin/qf_e2e_samples" "$samples"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE="${QF_BUILD_TYPE:-RelWithDebInfo}" \
  -DQF_WERROR="$werror" -DQF_E2E_SAMPLE_DIR="$samples" >/dev/null
log=$build/build.log
if ! cmake --build "$build" -j "$jobs" >"$log" 2>&1; then
  tail -n 200 "$log" >&2
  echo "Build failed; the whole log is in $log" >&2
  exit 1
fi

# A 32-bit prefix of this build's own, no display, no Wine debug output.
# No sound drivers either: nothing here plays audio, and without a sound
# card they only complain.
export WINEPREFIX=$build/wineprefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="winealsa.drv,winepulse.drv,wineoss.drv=d"
unset DISPLAY
trap 'wineserver -k 2>/dev/null || true' EXIT
# One server for the whole run, and the prefix made (or brought up to date)
# and its services started before the first test: a test program that comes
# up while they still start can hang at its exit.
mkdir -p "$WINEPREFIX"
# A server left by an interrupted run of this script belongs to this prefix.
wineserver -k 2>/dev/null || true
if ! wineserver -p; then
  echo "Cannot start a wineserver for $WINEPREFIX; is another one running" \
    "for it? Stop it with: WINEPREFIX=$WINEPREFIX wineserver -k" >&2
  exit 1
fi
if ! timeout 300 wineboot -i >"$build/wineboot.log" 2>&1; then
  echo "Preparing the Wine prefix $WINEPREFIX failed; see" \
    "$build/wineboot.log" >&2
  exit 1
fi

ctest --test-dir "$build" --output-on-failure --no-tests=error \
  --timeout 300 -j "$jobs" "$@"
