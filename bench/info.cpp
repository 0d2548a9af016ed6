// `quarryflow info` against `ffprobe -show_streams`, whole processes.
#include <vector>

#include "bench/context.h"
#include "bench/measure.h"
#include "bench/report.h"

namespace qfbench {

// Runs both programs in turn on one sample, keeps a list of wall times for each and compares the
// medians. A missing program or a failed run ends the figure early, and both paths still print the
// table, since its note tells the reason.
void infoFigure(Context& context) {
  const Options& options = context.options;
  Table table(
      "Figure 5: properties of a file that states its frame count, "
      "whole process (ms)",
      "quarryflow info", "ffprobe -show_streams");
  const BenchSample sample = context.samples.stated();
  context.samples.ensure(sample);
  // A missing program leaves context.failures alone, so it does not change the exit status.
  if (!programExists(options.hostProgram) || !programExists(options.ffprobe)) {
    table.note("not run: " + options.hostProgram + " or " + options.ffprobe +
               " is missing");
    table.print(context.out);
    return;
  }
  const std::vector<std::string> host = {
      options.hostProgram, "info", sample.path, "--plugin", options.pluginPath};
  const std::vector<std::string> probe = {options.ffprobe, "-v", "error",
                                          "-show_streams", sample.path};
  std::vector<double> hostMs, probeMs;
  context.progress("figure 5: " + std::to_string(options.processRuns) +
                   " runs of each program");
  for (int run = 0; run < options.processRuns; ++run) {
    // Alternating inside each run spreads a slow change in machine load over both lists instead of
    // loading it onto one program.
    for (const auto* argv : {&host, &probe}) {
      const ProcessResult result = runProcess(*argv, false, false);
      // A program that fails early would look fast, so the times gathered so far are dropped.
      if (result.exitStatus != 0) {
        ++context.failures;
        table.note((*argv)[0] + " exited with status " +
                   std::to_string(result.exitStatus));
        table.print(context.out);
        return;
      }
      (argv == &host ? hostMs : probeMs).push_back(1e3 * result.seconds);
    }
  }
  // Medians of 30 and 40 ms give a ratio of 0.75, which meets the limit of 1.0.
  table.addCompared(sample.label, "wall time",
                    withSpread(median(hostMs), halfSpread(hostMs), 1),
                    withSpread(median(probeMs), halfSpread(probeMs), 1),
                    median(hostMs) / median(probeMs), Target::atMost(1.0));
  table.note("medians of " + std::to_string(options.processRuns) +
             " interleaved runs, started with posix_spawn and timed until "
             "reaped; ratio = quarryflow / ffprobe (lower is better)");
  table.print(context.out);
  context.misses += table.misses();
}

}  // namespace qfbench
