/*
 * Turns chart points into a text table, one line per point, replacing what the file held.
 */
#include "bench/chart_data.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

#include "bench/report.h"

namespace qfbench {

void writeChartData(const std::string& path,
                    const std::vector<ChartPoint>& points) {
  std::ofstream out(path, std::ios::trunc);
  out << "panel\tfile\tpeer\tratio\ttarget\n";
  for (const ChartPoint& p : points)
    out << p.panel << "\t" << p.file << "\t" << p.peer << "\t"
        << fixed(p.ratio, 4) << "\t"
        << (std::isnan(p.target) ? std::string() : fixed(p.target, 2)) << "\n";
  // A failed open makes the later output do nothing, so this test catches it too.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace qfbench
