#!/usr/bin/env bash
# One command on a fresh machine: installs what is missing, builds, runs every
# test. Extra arguments go to ctest (e.g. -L unit, -R Seek). QF_JOBS sets
# the parallel jobs of the build and of ctest (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
build=${QF_BUILD_DIR:-$root/build}
ctest --test-dir "$build" --output-on-failure --no-tests=error \
  -j "${QF_JOBS:-$(nproc)}" "$@"
