// Figure 7: single-frame reads at the same seeded frames, each reader in a
// fresh process (this program, re-executed), with and without a count first
// for the files that do not state their length. Every delivered picture is
// judged; a peer's ratio has a target only where it was right on at least
// 99 % of its reads.
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "bench/decode_probe.h"
#include "bench/frame_judge.h"
#include "bench/measure.h"
#include "bench/opencv_peer.h"
#include "bench/peer_common.h"
#include "bench/peer_runs.h"
#include "bench/runs.h"

namespace qfbench {
namespace {

using Values = std::map<std::string, std::int64_t>;

// Compared with >= against the unrounded share, so 99 right reads out of 100 earn a peer its
// target and 98 do not.
constexpr double kRightEnough = 0.99;

// One reader's reads in a child process.
Values runReads(const Context& context, const std::string& kind, int file) {
  // The file travels only as its index, and the child looks it up again in childPeerFile().
  // Whatever shapes the list of files or the choice of frames must therefore be passed on, or
  // parent and child would mean different files or targets.
  const Options& options = context.options;
  std::vector<std::string> argv = {
      context.self,
      "--child",
      kind,
      "--child-sample",
      std::to_string(file),
      "--plugin",
      options.pluginPath,
      "--samples",
      options.samplesFolder,
      "--film",
      options.film,
      "--seed",
      std::to_string(options.seed),
      "--random-reads",
      std::to_string(options.randomReads),
      "--baseline-convert",
      options.convert == ConvertPath::Gbrp ? "gbrp" : "rgb24"};
  // A bare flag with no value after it. Quick mode changes the sizes of the files, so the same
  // index would otherwise name another file in the child.
  if (options.quick) argv.push_back("--quick");
  const ProcessResult result = runProcess(argv, true, true);
  Values values = parseChildValues(result.output);
  // A child that exits with 0 but printed no "reads" line counts as failed too. That keeps
  // Tally::add() from looking up keys that are not there.
  if (result.exitStatus != 0 || values.count("reads") == 0)
    throw std::runtime_error("the " + kind + " child failed with status " +
                             std::to_string(result.exitStatus));
  return values;
}

// What the repetitions of one reader on one file add up to.
struct Tally {
  // One mean per repetition, so the median and spread in text() are taken over repetitions and not
  // over single reads.
  std::vector<double> meanMs;
  // This and the counts below are sums over the repetitions: 3 repetitions of 50 reads give 150.
  std::int64_t reads = 0;
  std::int64_t right = 0;
  std::int64_t overBound = 0;
  std::int64_t upToTargets = 0;
  std::int64_t decoded = 0;
  // Empty while the reader works. Once set, the reader is left out of the remaining repetitions on
  // this file and of its comparisons, even if earlier repetitions succeeded.
  std::string failure;

  void add(const Values& v) {
    const std::int64_t n = v.at("reads");
    // read_us is the total of one child in microseconds: 250000 over 50 reads becomes 5 ms per
    // read. A child that read nothing is divided by 1 instead of 0.
    meanMs.push_back(1e-3 * static_cast<double>(v.at("read_us")) /
                     static_cast<double>(n > 0 ? n : 1));
    reads += n;
    right += v.at("right");
    overBound += v.at("over_bound");
    upToTargets += v.at("up_to_targets");
    decoded += v.at("decoded");
  }
  // No reads at all gives 0, which stays below kRightEnough, so an empty tally never earns a
  // target.
  double rightShare() const {
    return reads > 0 ? static_cast<double>(right) / static_cast<double>(reads)
                     : 0.0;
  }
  std::string text() const {
    return withSpread(median(meanMs), halfSpread(meanMs), 2) + " (" +
           fixed(100.0 * rightShare(), 1) + "% right)";
  }
};

// kind is both the child's job name and the key into the tallies, so two readers of one file must
// not share it.
struct Reader {
  std::string kind;  // child job
  std::string name;  // in the table
  bool ours;         // a wrong frame is a fault, not a finding
};

}  // namespace

// Parent side of the figure. For each file it first runs all children, then reports wrong reads
// and failures, and only then writes the comparisons, because medians and shares need every
// repetition.
void peerRandomFigure(Context& context) {
  const Options& options = context.options;
  Table table("Figure 7: " + std::to_string(options.randomReads) +
                  " single-frame reads at random frames against the peers, "
                  "fresh process each (ms per read)",
              "quarryflow", "peer");
  const PeerFileSet files = peerFiles(options, table);
  std::vector<Reader> peers;
  if (peerWanted(options, "opencv") && OpenCvPeer::available())
    peers.push_back({"peer-random-opencv",
                     "OpenCV BGR, set(CAP_PROP_POS_FRAMES) + read()", false});
  else if (peerWanted(options, "opencv"))
    table.note("OpenCV left out: " + OpenCvPeer::description());
  // The baseline seeks by the packets' stamps, which AVI gives in decoding
  // order: with B-frames it reads wrong frames, a finding like a peer's.
  if (peerWanted(options, "baseline"))
    peers.push_back(
        {"peer-random-baseline", "in-process FFmpeg baseline", false});

  measureEach(
      context, table, files.files(), [&](const PeerFile& file, std::size_t i) {
        // Comes before the first child starts, since the children open the file by its path. It
        // throws when the file cannot be made.
        files.ensure(file);
        // The position in files(), which runReads() hands to the child as --child-sample.
        const int index = static_cast<int>(i);
        // A file that states its count gives the same reads either way.
        std::vector<Reader> modes = {
            {"peer-random-plugin",
             file.timePositioned() ? "no count" : "count stated", true}};
        // Only these files get a second mode. For the others the count would be skipped in
        // randomWithPlugin() anyway, and the mode would measure the same thing twice.
        if (file.timePositioned())
          modes.push_back({"peer-random-plugin-count", "after a count", true});

        std::map<std::string, Tally> tallies;
        // Repetitions are the outer loop and readers the inner ones, so a slow spell of the
        // machine is shared among the readers instead of falling on all repetitions of one.
        for (int rep = 0; rep < options.reps; ++rep) {
          context.progress("figure 7: " + file.label + ", repetition " +
                           std::to_string(rep + 1));
          // No try here, unlike for the peers below: when a child of quarryflow fails, the
          // exception leaves this callback and no rows are written for the file.
          for (const Reader& mode : modes)
            tallies[mode.kind].add(runReads(context, mode.kind, index));
          for (const Reader& peer : peers) {
            Tally& tally = tallies[peer.kind];
            // A peer that failed once is not started again for this file, but it gets a new chance
            // on the next file, where the tallies start empty.
            if (!tally.failure.empty()) continue;
            try {
              tally.add(runReads(context, peer.kind, index));
            } catch (const std::exception& error) {
              tally.failure = error.what();
            }
          }
        }
        for (const Reader& reader : modes) {
          const Tally& t = tallies[reader.kind];
          if (t.right != t.reads) {
            // Counts one failure per mode and file, however many of its reads were wrong. The
            // number of reads goes into the note.
            ++context.failures;
            table.note("quarryflow (" + reader.name + ") on " + file.label +
                       ": " + std::to_string(t.reads - t.right) + " of " +
                       std::to_string(t.reads) + " reads judged wrong");
          }
        }
        for (const Reader& peer : peers) {
          const Tally& t = tallies[peer.kind];
          if (peer.ours && t.failure.empty() && t.right != t.reads) {
            ++context.failures;
            table.note(peer.name + " on " + file.label + ": " +
                       std::to_string(t.reads - t.right) + " reads wrong");
          }
          // A peer that could not run is only noted; it does not raise context.failures.
          if (!t.failure.empty())
            table.note(peer.name + " on " + file.label + ": " + t.failure);
        }

        // Each mode is set against the same peer tallies, since the peers run once per repetition
        // and have no variant with a count.
        for (const Reader& mode : modes) {
          const Tally& q = tallies[mode.kind];
          for (const Reader& peer : peers) {
            const Tally& p = tallies[peer.kind];
            if (!p.failure.empty()) continue;
            // Peer over quarryflow: 12 ms against 8 ms gives 1.5, and anything above 1 means
            // quarryflow was faster.
            const double ratio = median(p.meanMs) / median(q.meanMs);
            // The baseline is shown for scale: users do not pick it.
            const Target target = !peer.ours && p.rightShare() >= kRightEnough
                                      ? Target::atLeast(1.0)
                                      : Target::none();
            const std::string measure = mode.name + ": " + peer.name;
            if (file.timePositioned()) {
              comparePeer(context, table,
                          mode.kind == "peer-random-plugin"
                              ? "Figure 7: random access, no count"
                              : "Figure 7: random access, after a count",
                          file.label, peer.name, measure, q.text(), p.text(),
                          ratio, target);
            } else {
              // Both panels show it: the count is the file's own.
              comparePeer(context, table, "Figure 7: random access, no count",
                          file.label, peer.name, measure, q.text(), p.text(),
                          ratio, target);
              // Relies on comparePeer() having just appended its point. The copy is taken by value
              // because push_back may move the chart's storage and leave a reference dangling.
              ChartPoint point = context.chart.back();
              point.panel = "Figure 7: random access, after a count";
              context.chart.push_back(point);
            }
          }
          // With nothing seen by the probe, overBound is 0 as well and the check below would pass
          // without having tested anything. Skipping it also keeps the division by reads away from
          // zero, since decoded frames imply reads.
          if (q.decoded == 0) {
            table.note(file.label + " (" + mode.name +
                       "): the decode probe saw no frame of quarryflow's; "
                       "the key-frame bound is not checked");
            continue;
          }
          // Passes only if no read in any repetition went over its bound. The shown figure is an
          // average: 1200 frames over 150 reads prints 8.0 per read.
          table.addCheck(file.label,
                         mode.name + ": frames decoded up to the target",
                         fixed(static_cast<double>(q.upToTargets) /
                                   static_cast<double>(q.reads),
                               1) +
                             " per read",
                         "—", std::to_string(q.overBound) + " reads over",
                         "none from before its key frame", q.overBound == 0);
        }
      });
  table.note("medians over " + std::to_string(options.reps) +
             " interleaved repetitions of the same " +
             std::to_string(options.randomReads) + " frames (seed " +
             std::to_string(options.seed) +
             "), each reader in a fresh process; times per read leave out "
             "opening and the count; ratio = peer's time / quarryflow's "
             "(higher is better)");
  table.note(
      "target ≥ 1.00 against every peer right on at least 99% of its "
      "reads (so ahead of the fastest of them); a peer under that has no "
      "target, nor has the baseline, which users do not pick (figure 2 "
      "judges quarryflow against it)");
  table.note(
      "sample maker's files are judged by their stamped index; film files by "
      "a thumbnail against every frame of one sequential decode (a frame "
      "that looks like its neighbours passes for them)");
  finish(context, table);
}

// Child side: does one reader's reads and prints the totals as "key value" lines that runReads()
// parses. Each early return leaves with status 1 and without a "reads" line, which the parent
// turns into an exception.
int runPeerChild(const ChildJob& job, const Options& options) {
  const PeerFile file = childPeerFile(job, options);
  const FrameJudge judge(file);
  // Depends only on the judge's frame count, the number of reads and the seed, so every reader of
  // a file is asked for the same frames.
  const auto targets =
      randomTargets(judge.frames(), options.randomReads, options.seed);
  RandomPeerRun run;
  if (job.kind == "peer-random-plugin" ||
      job.kind == "peer-random-plugin-count") {
    // The probe needs each frame's time stamp and key frame; the demuxer
    // gives them without decoding.
    const StreamIndex index =
        BaselineReader(file.path, options.convert).buildIndex();
    // randomWithPlugin() looks up stamps and key frames by the judge's frame numbers. If the two
    // counts differed, a target could be checked against another frame's key frame or fall outside
    // the index.
    if (static_cast<std::int64_t>(index.pts.size()) != judge.frames()) {
      std::cerr << "qf_bench: the demuxer finds " << index.pts.size()
                << " frames in " << file.path << ", not " << judge.frames()
                << "\n";
      return 1;
    }
    // The reader that built the index was a temporary and is already gone, so it does not stay
    // open beside the plug-in during the timed reads.
    PluginHost host(options.pluginPath);
    run = randomWithPlugin(host, file, judge, index, targets,
                           job.kind == "peer-random-plugin-count");
  } else if (job.kind == "peer-random-opencv") {
    probe::leaveDecoderThreadsToFfmpeg();
    run = randomWithOpenCv(file, judge, targets);
  } else if (job.kind == "peer-random-baseline") {
    run = randomWithBaseline(file, options.convert, judge, targets);
  } else {
    std::cerr << "qf_bench: unknown child job " << job.kind << "\n";
    return 1;
  }
  // Summed in seconds and converted once, since us() cuts off the fraction: three reads of 0.4 us
  // print as 1, where converting each would give 0.
  double readSeconds = 0.0;
  for (const double s : run.readSeconds) readSeconds += s;
  auto us = [](double seconds) {
    return static_cast<std::int64_t>(seconds * 1e6);
  };
  // The names must match those Tally::add() looks up with at(), which throws on a missing one.
  // open_us and count_us are printed but not added up there.
  std::cout << "reads " << run.readSeconds.size() << "\n"
            << "right " << run.right << "\n"
            << "read_us " << us(readSeconds) << "\n"
            << "open_us " << us(run.openSeconds) << "\n"
            << "count_us " << us(run.countSeconds) << "\n"
            << "over_bound " << run.readsOverBound << "\n"
            << "up_to_targets " << run.framesUpToTargets << "\n"
            << "decoded " << run.framesDecoded << "\n";
  return 0;
}

}  // namespace qfbench
