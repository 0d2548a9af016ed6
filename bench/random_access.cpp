// Figure 2: single-frame reads at random places, against the baseline that
// seeks to the key frame before the target and decodes forward.
#include <vector>

#include "bench/context.h"
#include "bench/measure.h"
#include "bench/report.h"
#include "bench/runs.h"

namespace qfbench {

// For each sample, indexes the frames, picks the targets once, then reads those same targets with
// the plug-in and the baseline in every repetition. Times are summarised per repetition and
// compared through medians, while frame counts are summed over all repetitions and checked apart
// from the times.
void randomAccessFigure(Context& context) {
  const Options& options = context.options;
  Table table("Figure 2: " + std::to_string(options.randomReads) +
                  " single-frame reads at random frames (ms per read)",
              "plug-in", "baseline");
  std::vector<std::uint8_t> buffer;
  measureEach(
      context, table, context.samples.randomAccess(),
      [&](const BenchSample& sample, std::size_t) {
        context.samples.ensure(sample);
        // The probe needs each frame's time stamp and key frame; the demuxer
        // gives them without decoding.
        BaselineReader indexer(sample.path, options.convert);
        const StreamIndex index = indexer.buildIndex();
        // Targets are drawn from sample.frames() while the index describes what the demuxer found,
        // so the two must agree. If they do not, the sample counts as a failure and the callback
        // returns before any read is timed.
        if (static_cast<std::int64_t>(index.pts.size()) != sample.frames()) {
          ++context.failures;
          table.note(sample.label + ": the demuxer finds " +
                     std::to_string(index.pts.size()) + " frames, not " +
                     std::to_string(sample.frames()));
          return;
        }
        const auto targets =
            randomTargets(sample.frames(), options.randomReads, options.seed);

        std::vector<double> pluginMean, baselineMean, pluginP95, baselineP95;
        RandomRun pluginTotal, baselineTotal;
        for (int rep = 0; rep < options.reps; ++rep) {
          context.progress("figure 2: " + sample.label + ", repetition " +
                           std::to_string(rep + 1));
          const RandomRun p = readRandomWithPlugin(context.plugin, sample,
                                                   index, targets, buffer);
          const RandomRun b =
              readRandomWithBaseline(sample, options.convert, targets, buffer);
          // Seconds become milliseconds: a mean of 0.0042 s is stored as 4.2. One value per
          // repetition goes in, so the later median is over repetitions, not over single reads.
          pluginMean.push_back(1e3 * mean(p.seconds));
          baselineMean.push_back(1e3 * mean(b.seconds));
          pluginP95.push_back(1e3 * percentile(p.seconds, 95));
          baselineP95.push_back(1e3 * percentile(b.seconds, 95));
          for (auto [run, total] :
               {std::pair{&p, &pluginTotal}, std::pair{&b, &baselineTotal}}) {
            total->wrongFrames += run->wrongFrames;
            total->readsOverBound += run->readsOverBound;
            total->framesDecodedUpToTargets += run->framesDecodedUpToTargets;
            total->framesDecoded += run->framesDecoded;
            total->seeks += run->seeks;
          }
        }
        // Upper bound on the plug-in's mean divided by the baseline's: 4.4 ms against 4.0 ms gives
        // 1.1 and stays within 1.2. Time-positioned samples are allowed 1.5.
        const double bound = sample.timePositioned() ? 1.5 : 1.2;
        table.addCompared(
            sample.label, "mean",
            withSpread(median(pluginMean), halfSpread(pluginMean), 2),
            withSpread(median(baselineMean), halfSpread(baselineMean), 2),
            median(pluginMean) / median(baselineMean), Target::atMost(bound));
        table.addCompared(
            sample.label, "95th percentile", fixed(median(pluginP95), 2),
            fixed(median(baselineP95), 2),
            median(pluginP95) / median(baselineP95), Target::none());

        // The totals cover all repetitions, so the divisor does too: 3 repetitions of 200 reads
        // make 600, and 6,600 frames decoded give 11.0 per read.
        const double reads =
            static_cast<double>(options.reps) * options.randomReads;
        auto perRead = [&](std::int64_t total) {
          return fixed(static_cast<double>(total) / reads, 1);
        };
        // With no frame seen, readsOverBound would be zero as well and the check below would pass
        // without having measured anything, so a note takes its place.
        if (pluginTotal.framesDecoded == 0) {
          table.note(sample.label +
                     ": the decode probe saw no frame of the plug-in's; the "
                     "key-frame bound is not checked");
        } else {
          // Passes only if no single read in any repetition went over. The averages beside it do
          // not decide the result, since one excess could vanish in them.
          table.addCheck(
              sample.label, "frames decoded up to the target, per read",
              perRead(pluginTotal.framesDecodedUpToTargets),
              perRead(baselineTotal.framesDecodedUpToTargets),
              std::to_string(pluginTotal.readsOverBound) + " reads over",
              "none over the key frame before",
              pluginTotal.readsOverBound == 0);
          // For information only: the result is a fixed true, so these counts do not decide
          // anything.
          table.addCheck(sample.label, "frames decoded / seeks, per read",
                         perRead(pluginTotal.framesDecoded) + " / " +
                             perRead(pluginTotal.seeks),
                         perRead(baselineTotal.framesDecoded) + " / " +
                             perRead(baselineTotal.seeks),
                         "—", "—", true);
        }
        // Wrong frames add one failure per side and sample, however many reads were affected; the
        // note gives the number.
        for (auto [total, who] : {std::pair{&pluginTotal, "plug-in"},
                                  std::pair{&baselineTotal, "baseline"}}) {
          if (total->wrongFrames == 0) continue;
          ++context.failures;
          table.note(std::string(who) + " on " + sample.label + ": " +
                     std::to_string(total->wrongFrames) +
                     " reads gave no frame or the wrong one");
        }
      });
  table.note(
      "times per read exclude opening the reader and, for MPEG-1 "
      "and WMV (time-positioned), the one countFrames before the reads");
  table.note("medians over " + std::to_string(options.reps) +
             " interleaved repetitions of the same " +
             std::to_string(options.randomReads) + " frames (seed " +
             std::to_string(options.seed) +
             "); ratio = plug-in / baseline (lower is better)");
  table.note(
      "frames decoded are counted inside FFmpeg's avcodec_receive_frame "
      "in this process; \"up to the target\" leaves out frames decoded "
      "after it that were still in flight when the read ended");
  table.print(context.out);
  // Missed targets are added up apart from context.failures, which here counts wrong frames and
  // wrong frame totals.
  context.misses += table.misses();
}

}  // namespace qfbench
