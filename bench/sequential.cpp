// Figure 1: reading whole files in chunks, against the in-process baseline
// and against the ffmpeg program writing RGB24 or only decoding.
#include <iostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bench/context.h"
#include "bench/measure.h"
#include "bench/report.h"
#include "bench/runs.h"

namespace qfbench {
namespace {

// FFmpeg decodes MPEG-1 and MPEG-4 part 2 with frame threads, WMV2 serially.
bool frameThreaded(const BenchSample& sample) {
  // Only decides which targets a sample is held to; it does not set any threading.
  return sample.spec.codec != VideoCodec::Wmv2;
}

// Runs ffmpeg once and divides the sample's specified frame count by the duration of the process:
// 900 frames in 1.5 s give 600. The frames ffmpeg really wrote are not counted; a nonzero exit
// status throws instead of yielding a speed.
double processFps(const Context& context, const BenchSample& sample,
                  const std::vector<std::string>& output) {
  std::vector<std::string> argv = {context.options.ffmpeg,
                                   "-nostdin",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-i",
                                   sample.path,
                                   "-an"};
  // ffmpeg applies options to the next file named, so the output options have to follow the input
  // and end with their destination.
  argv.insert(argv.end(), output.begin(), output.end());
  const ProcessResult result = runProcess(argv, false, false);
  if (result.exitStatus != 0)
    throw std::runtime_error("ffmpeg failed on " + sample.path);
  return static_cast<double>(sample.frames()) / result.seconds;
}

}  // namespace

// For each sample the figure makes the file, runs the repetitions, then turns the collected speeds
// into rows. Two results go back through context: failures grows when frames are missing or wrong,
// misses when a ratio falls short of its target.
void sequentialFigure(Context& context) {
  Table table("Figure 1: sequential read in chunks of 32 frames (frames/s)",
              "plug-in", "reference");
  // Asked once, so all samples agree on whether the process rows exist.
  const bool haveFfmpeg = programExists(context.options.ffmpeg);
  // Shared by both readers and all samples; each run resizes it before its clock starts.
  std::vector<std::uint8_t> buffer;
  measureEach(
      context, table, context.samples.sequential(),
      [&](const BenchSample& sample, std::size_t) {
        // Creates the file ahead of the repetitions, so no measured run pays for writing it.
        context.samples.ensure(sample);
        std::vector<double> plugin, baseline, rgb24, decode;
        // Every reader takes its turn within a repetition, so a slow drift in machine load touches
        // them all instead of falling on one.
        for (int rep = 0; rep < context.options.reps; ++rep) {
          context.progress("figure 1: " + sample.label + ", repetition " +
                           std::to_string(rep + 1));
          const SequentialRun p =
              readAllWithPlugin(context.plugin, sample, buffer);
          const SequentialRun b =
              readAllWithBaseline(sample, context.options.convert, buffer);
          for (const auto& [run, who] :
               {std::pair{p, "plug-in"}, std::pair{b, "baseline"}}) {
            // Checked in each repetition, so a file read wrongly by one reader in three
            // repetitions adds three failures and three notes. The run's speed still enters the
            // medians.
            if (run.frames != sample.frames() || run.wrongFrames != 0) {
              ++context.failures;
              table.note(std::string(who) + " on " + sample.label + ": " +
                         std::to_string(run.frames) + " frames of " +
                         std::to_string(sample.frames()) + ", " +
                         std::to_string(run.wrongFrames) +
                         " with a wrong index");
            }
          }
          // Divides the frames actually delivered, so a read that stops early is not credited with
          // the missing ones.
          plugin.push_back(static_cast<double>(p.frames) / p.seconds);
          baseline.push_back(static_cast<double>(b.frames) / b.seconds);
          if (haveFfmpeg) {
            rgb24.push_back(processFps(
                context, sample,
                {"-pix_fmt", "rgb24", "-f", "rawvideo", "-y", "/dev/null"}));
            decode.push_back(processFps(context, sample, {"-f", "null", "-"}));
          }
        }
        const double p = median(plugin);
        const std::string pluginText = withSpread(p, halfSpread(plugin), 0);
        // The ratio is taken between the two medians, not per repetition: 810 against 900 frames/s
        // gives 0.9, which just meets the target.
        table.addCompared(sample.label, "in-process baseline", pluginText,
                          withSpread(median(baseline), halfSpread(baseline), 0),
                          p / median(baseline), Target::atLeast(0.9));
        // Leaves only this sample's callback. Without ffmpeg the rgb24 and decode lists are empty
        // and have no median to show.
        if (!haveFfmpeg) return;
        // A serially decoded sample gets no target here: its ratio is printed but cannot count as
        // missed.
        table.addCompared(
            sample.label, "ffmpeg → rgb24 rawvideo, process", pluginText,
            withSpread(median(rgb24), halfSpread(rgb24), 0), p / median(rgb24),
            frameThreaded(sample) ? Target::atLeast(1.5) : Target::none());
        // This process decodes without converting to RGB, so the plug-in may be slower and still
        // pass: 600 against 1000 frames/s meets the 0.6 bound, while a serially decoded sample
        // needs 900.
        table.addCompared(sample.label,
                          "ffmpeg -f null (decode alone), process", pluginText,
                          withSpread(median(decode), halfSpread(decode), 0),
                          p / median(decode),
                          Target::atLeast(frameThreaded(sample) ? 0.6 : 0.9));
      });
  table.note("medians of " + std::to_string(context.options.reps) +
             " interleaved repetitions, ± half the range; ratio = plug-in / "
             "reference (higher is better)");
  table.note(
      "in-process times include opening and closing the reader; "
      "ffmpeg times are whole processes (`ffmpeg -i F -an -pix_fmt "
      "rgb24 -f rawvideo -y /dev/null`, `ffmpeg -i F -an -f null -`)");
  table.note(std::string("baseline conversion: ") +
             convertPathName(context.options.convert));
  if (!haveFfmpeg) table.note("ffmpeg not found: process rows left out");
  // Notes have to be added before this point to be printed. The misses are then added to the
  // running total in context, which is not reset here.
  table.print(context.out);
  context.misses += table.misses();
}

}  // namespace qfbench
