// Figure 3: counting the frames of files that do not state their length,
// against demuxing and decoding alone.
#include <vector>

#include "bench/context.h"
#include "bench/measure.h"
#include "bench/report.h"
#include "bench/runs.h"

namespace qfbench {

// Times both ways of counting on every selected sample and checks each count against the number of
// frames the sample is known to have.
void countingFigure(Context& context) {
  Table table("Figure 3: countFrames on files of unknown length (ms)",
              "plug-in count", "demux + decode");
  measureEach(
      context, table, context.samples.counting(),
      [&](const BenchSample& sample, std::size_t) {
        context.samples.ensure(sample);
        std::vector<double> plugin, baseline;
        for (int rep = 0; rep < context.options.reps; ++rep) {
          context.progress("figure 3: " + sample.label + ", repetition " +
                           std::to_string(rep + 1));
          // The two runs alternate within each repetition, so a slow change in the machine's speed
          // affects both alike.
          const CountRun p = countWithPlugin(context.plugin, sample);
          const CountRun b = decodeWithBaseline(sample);
          // A wrong count is reported for each repetition in which it occurs, and its time still
          // enters the medians.
          if (p.frames != sample.frames() || b.frames != sample.frames()) {
            ++context.failures;
            table.note(sample.label + ": counted " + std::to_string(p.frames) +
                       ", decoded " + std::to_string(b.frames) + ", written " +
                       std::to_string(sample.frames()));
          }
          plugin.push_back(1e3 * p.seconds);
          // Decoding in 120 ms against counting in 100 ms gives a ratio of 1.2. The target of 0.9
          // lets counting take up to about 1.11 times as long as decoding.
          baseline.push_back(1e3 * b.seconds);
        }
        // As a speed: decode time over count time.
        table.addCompared(sample.label, "open + count",
                          withSpread(median(plugin), halfSpread(plugin), 1),
                          withSpread(median(baseline), halfSpread(baseline), 1),
                          median(baseline) / median(plugin),
                          Target::atLeast(0.9));
      });
  table.note(
      "ratio = decode time / count time (higher is better); both "
      "include opening the file; medians of " +
      std::to_string(context.options.reps) + " interleaved repetitions");
  table.print(context.out);
  // Added once all rows are in, since each compared row may miss its target.
  context.misses += table.misses();
}

}  // namespace qfbench
