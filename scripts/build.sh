#!/usr/bin/env bash
# Installs what is missing and builds everything into $QF_BUILD_DIR (default
# build/). QF_SANITIZE=address,undefined or thread gives a sanitizer build.
# Warnings are errors when CI=true or QF_WERROR=ON. QF_TARGETS (space
# separated) builds only those targets and what they need. QF_JOBS sets the
# number of parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/install-deps.sh"

build=${QF_BUILD_DIR:-$root/build}
werror=${QF_WERROR:-OFF}
[ "${CI:-}" = true ] && werror=ON
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE="${QF_BUILD_TYPE:-RelWithDebInfo}" \
  -DQF_WERROR="$werror" -DQF_SANITIZE="${QF_SANITIZE:-}" >/dev/null
# The compiler's output is kept in a log and shown only when the build fails.
log="$build/build.log"
targets=()
for t in ${QF_TARGETS:-}; do targets+=(--target "$t"); done
if ! cmake --build "$build" -j "${QF_JOBS:-$(nproc)}" "${targets[@]}" >"$log" 2>&1; then
  tail -n 200 "$log" >&2
  echo "Build failed; the whole log is in $log" >&2
  exit 1
fi
