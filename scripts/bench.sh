#!/usr/bin/env bash
# Builds a Release tree and runs the benchmark; the tables go to standard
# output. Arguments go to qf_bench (e.g. --figure 1,2 --reps 3, --quick).
# QF_BUILD_DIR picks the build folder (default build-release/).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QF_BUILD_DIR:-$root/build-release}
QF_BUILD_DIR="$build" QF_BUILD_TYPE=Release "$root/scripts/build.sh"
exec "$build/bin/qf_bench" "$@"
