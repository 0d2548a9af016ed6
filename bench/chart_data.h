// The peer figures' ratios as data for the chart (bench/chart.py draws it).
#pragma once

#include <string>
#include <vector>

namespace qfbench {

// One bar: quarryflow's speed over a peer's in one panel (higher is better),
// and the target for it, NaN where there is none.
struct ChartPoint {
  std::string panel;  // e.g. "Sequential read"
  std::string file;
  std::string peer;
  double ratio = 0.0;
  double target = 0.0;
};

// Writes the points as tab-separated lines under a header line "panel file
// peer ratio target" (an empty target for none). Throws std::runtime_error
// when the file cannot be written.
void writeChartData(const std::string& path,
                    const std::vector<ChartPoint>& points);

}  // namespace qfbench
