#!/usr/bin/env bash
# Builds a Release tree and runs the benchmark. The tables go to standard
# output and to BUILD/bench-report.md, the peer figures (6 to 9) once more as
# one table each (files by peers); those are also drawn as one chart,
# bench/figures/peers.svg (BUILD/bench-peers.svg for a --quick, --only or
# --skip-peers run, which is not the whole picture; QF_BENCH_CHART picks
# another file). Arguments go to qf_bench (e.g. --figure 6,7 --reps 3,
# --quick). QF_BUILD_DIR picks the build folder (default build-release/).
#
# The peers are benchmark-only and not installed by install-deps.sh; each
# one missing is left out with a note. On Debian: libopencv-dev (then
# rebuild), opencv-doc (the film the real-video files are scaled from),
# gstreamer1.0-tools gstreamer1.0-libav gstreamer1.0-plugins-{base,good,bad,ugly},
# and python3-matplotlib for the chart.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QF_BUILD_DIR:-$root/build-release}
QF_BUILD_DIR="$build" QF_BUILD_TYPE=Release "$root/scripts/build.sh"

results="$build/bench-results.tsv"
rm -f "$results"
status=0
"$build/bin/qf_bench" --results "$results" "$@" |
  tee "$build/bench-report.md" || status=$?

chart=${QF_BENCH_CHART:-$root/bench/figures/peers.svg}
for arg in "$@"; do
  case "$arg" in
    --quick | --only* | --skip-peers*)
      chart=${QF_BENCH_CHART:-$build/bench-peers.svg} ;;
  esac
done
if [ -s "$results" ] && [ "$(wc -l <"$results")" -gt 1 ]; then
  # The peer figures once more, one table per figure: files by peers.
  {
    echo
    echo "### Figures 6 to 9 at a glance"
    python3 "$root/bench/chart.py" "$results" --summary
  } | tee -a "$build/bench-report.md"
  python=
  # Debian's matplotlib belongs to the system interpreter, which another
  # python3 earlier in PATH may not see.
  for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import matplotlib' 2>/dev/null; then
      python=$candidate
      break
    fi
  done
  if [ -n "$python" ]; then
    mkdir -p "$(dirname "$chart")"
    "$python" "$root/bench/chart.py" "$results" "$chart" \
      --title "quarryflow against its peers ($(date +%Y-%m-%d), $(nproc) cores)" >/dev/null
    echo "Chart: $chart" >&2
  else
    echo "No chart: matplotlib is missing (Debian: python3-matplotlib)" >&2
  fi
fi
exit "$status"
