// Figures 8 and 9: the host program against ffprobe, whole processes on
// every peer file: `quarryflow count` against `ffprobe -count_packets`, and
// `quarryflow info` against `ffprobe -show_streams`.
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/frame_judge.h"
#include "bench/measure.h"
#include "bench/peer_common.h"

namespace qfbench {
namespace {

// Runs argv, expecting exit status 0; returns its time and output.
ProcessResult mustRun(const std::vector<std::string>& argv) {
  ProcessResult result = runProcess(argv, true, false);
  // The message quotes argv[1], so callers must pass at least a program and one argument.
  if (result.exitStatus != 0)
    throw std::runtime_error(argv[0] + " " + argv[1] + " exited with status " +
                             std::to_string(result.exitStatus));
  return result;
}

// stoll skips leading white space and stops at the first character that is no digit, so "270" with
// a line break gives 270. Output without a number, or with one too large, gives -1, which no real
// frame count equals.
std::int64_t parseCount(const std::string& output) {
  try {
    return std::stoll(output);
  } catch (const std::exception&) {
    return -1;
  }
}

// Whether both programs are there; notes the table when not.
bool programsThere(const Options& options, Table& table) {
  // Stops at the first missing program, so the table names one even when both are missing.
  for (const std::string& program : {options.hostProgram, options.ffprobe}) {
    if (!programExists(program)) {
      table.note("not run: " + program + " is missing");
      return false;
    }
  }
  return true;
}

}  // namespace

// For each file, times both programs in turn, compares their counts with the frame judge's number
// and adds one row. Only the time decides the ratio; a wrong count of quarryflow's is recorded
// separately as a failure.
void peerCountingFigure(Context& context) {
  const Options& options = context.options;
  Table table("Figure 8: counting frames, whole processes (ms)",
              "quarryflow count", "peer");
  const PeerFileSet files = peerFiles(options, table);
  // finish() still runs, so the table is printed with the note that says why it has no rows.
  if (!programsThere(options, table)) return finish(context, table);
  measureEach(
      context, table, files.files(), [&](const PeerFile& file, std::size_t) {
        // The file has to be on disk before either program is started on it.
        files.ensure(file);
        const std::int64_t frames = FrameJudge(file).frames();
        const std::vector<std::string> ours = {options.hostProgram, "count",
                                               file.path, "--plugin",
                                               options.pluginPath};
        // -count_packets reads the stream's packets without decoding them, and csv=p=0 drops the
        // section name, leaving the bare number that parseCount() needs.
        const std::vector<std::string> probe = {
            options.ffprobe, "-v",
            "error",         "-select_streams",
            "v:0",           "-count_packets",
            "-show_entries", "stream=nb_read_packets",
            "-of",           "csv=p=0",
            file.path};
        std::vector<double> ourMs, probeMs;
        std::int64_t ourCount = 0, probeCount = 0;
        for (int rep = 0; rep < options.reps; ++rep) {
          context.progress("figure 8: " + file.label + ", repetition " +
                           std::to_string(rep + 1));
          // The programs take turns within each repetition, so that a slow change in the machine's
          // load falls on both and not on one.
          const ProcessResult q = mustRun(ours);
          const ProcessResult p = mustRun(probe);
          ourMs.push_back(1e3 * q.seconds);
          probeMs.push_back(1e3 * p.seconds);
          // Overwritten each time: the counts judged below are those of the last repetition, while
          // the times of all repetitions are kept.
          ourCount = parseCount(q.output);
          probeCount = parseCount(p.output);
        }
        // Only quarryflow's count can fail the benchmark; a wrong one from ffprobe just shows ✗ in
        // its column.
        if (ourCount != frames) {
          ++context.failures;
          table.note("quarryflow count on " + file.label + ": " +
                     std::to_string(ourCount) + ", not " +
                     std::to_string(frames));
        }
        // With 270 frames expected, 270 becomes "270 ✓" and 269 becomes "269 ✗".
        auto counted = [frames](std::int64_t count) {
          return std::to_string(count) + (count == frames ? " ✓" : " ✗");
        };
        // The peer's time is on top, so 60 ms for ffprobe against 40 ms for quarryflow gives 1.5,
        // above the target of 1.0.
        comparePeer(context, table, "Figure 8: counting", file.label,
                    "ffprobe -count_packets", "ffprobe -count_packets",
                    withSpread(median(ourMs), halfSpread(ourMs), 1) + " (" +
                        counted(ourCount) + ")",
                    withSpread(median(probeMs), halfSpread(probeMs), 1) + " (" +
                        counted(probeCount) + ")",
                    median(probeMs) / median(ourMs), Target::atLeast(1.0));
      });
  table.note("medians of " + std::to_string(options.reps) +
             " interleaved runs of each program, started with posix_spawn "
             "and timed until reaped; in brackets the count, ✓ where it is "
             "the number of frames a sequential read delivers; ratio = "
             "ffprobe's time / quarryflow's (higher is better)");
  table.note(
      "`quarryflow count F` against `ffprobe -v error -select_streams v:0 "
      "-count_packets -show_entries stream=nb_read_packets -of csv=p=0 F`");
  finish(context, table);
}

// Goes through the files as the counting figure does, but takes its number of runs from
// processRuns and needs no frame judge: a run has to exit with status 0, and what it prints is not
// compared.
void peerInfoFigure(Context& context) {
  const Options& options = context.options;
  Table table("Figure 9: file properties, whole processes (ms)",
              "quarryflow info", "peer");
  const PeerFileSet files = peerFiles(options, table);
  if (!programsThere(options, table)) return finish(context, table);
  measureEach(
      context, table, files.files(), [&](const PeerFile& file, std::size_t) {
        files.ensure(file);
        const std::vector<std::string> ours = {options.hostProgram, "info",
                                               file.path, "--plugin",
                                               options.pluginPath};
        const std::vector<std::string> probe = {options.ffprobe, "-v", "error",
                                                "-show_streams", file.path};
        std::vector<double> ourMs, probeMs;
        // Reported once per file, before the loop, and not for each run.
        context.progress("figure 9: " + file.label + ", " +
                         std::to_string(options.processRuns) +
                         " runs of each program");
        for (int run = 0; run < options.processRuns; ++run) {
          // mustRun() throws on a failed run, so a time from one never enters the medians.
          ourMs.push_back(1e3 * mustRun(ours).seconds);
          probeMs.push_back(1e3 * mustRun(probe).seconds);
        }
        // Same direction as in the counting figure: above 1 means that quarryflow took less time.
        comparePeer(context, table, "Figure 9: info", file.label,
                    "ffprobe -show_streams", "ffprobe -show_streams",
                    withSpread(median(ourMs), halfSpread(ourMs), 1),
                    withSpread(median(probeMs), halfSpread(probeMs), 1),
                    median(probeMs) / median(ourMs), Target::atLeast(1.0));
      });
  table.note("medians of " + std::to_string(options.processRuns) +
             " interleaved runs, started with posix_spawn and timed until "
             "reaped; ratio = ffprobe's time / quarryflow's (higher is "
             "better)");
  finish(context, table);
}

}  // namespace qfbench
