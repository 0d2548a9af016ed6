// Figure 6: whole files read as a user of each peer would. Every run is a
// fresh process: the libraries in this program re-executed (quarryflow in
// 32-frame chunks, OpenCV frame by frame, the baseline), the programs as
// themselves (quarryflow's host program, ffmpeg, gst-launch-1.0) writing
// their frames to a pipe that this program reads into memory touched
// before. Every frame of every run is judged after the run, outside its
// time; a run with a wrong or missing frame is no figure. The decoders all
// take FFmpeg's own thread count for the CPUs this process may use.
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/decode_probe.h"
#include "bench/frame_judge.h"
#include "bench/measure.h"
#include "bench/opencv_peer.h"
#include "bench/peer_common.h"
#include "bench/peer_runs.h"

namespace qfbench {
namespace {

// Passed to comparePeer with each row of the build that has an empty suffix; rows of a compared
// build go into the table alone.
const char kPanel[] = "Figure 6: sequential read";

// What one run reports.
struct Outcome {
  // From spawn to exit for a program, from open to close for a library; peerSequentialFigure
  // divides the frame count by it.
  double seconds = 0.0;
  double cpuSeconds = 0.0;
  std::int64_t frames = 0;
  // Frames judged wrong, plus one when a program's output ends inside a frame. Anything but zero
  // discards the run.
  std::int64_t wrong = 0;
};

// How a program's output holds a frame.
enum class Output {
  None,       // nothing to judge but the count it reports
  Planar,     // the host's layout: R, G, B planes
  PackedRgb,  // rows of R, G, B pixels, rows padded to rowAlign bytes
};

// One way of reading a file. Either child or argv is filled, never both: an empty child sends the
// runner to runProgram, a set one to runLibrary. The name is also the key of its results, so it
// must be unique within a file's runners.
struct Runner {
  std::string name;
  bool ours = false;              // a wrong frame is a fault, not a finding
  std::string child;              // a library: this program's child job
  std::string plugin;             // for the plug-in's child job
  std::vector<std::string> argv;  // a program
  Output output = Output::None;
  int rowAlign = 1;
};

// Leaves output at None, since the child process judges its own frames and reports only the
// counts.
Runner library(std::string name, bool ours, std::string child,
               std::string plugin = {}) {
  Runner runner;
  runner.name = std::move(name);
  runner.ours = ours;
  runner.child = std::move(child);
  runner.plugin = std::move(plugin);
  return runner;
}

// Leaves child empty, which marks the runner as a program. The output and rowAlign given here must
// match what argv makes the program write, because frames are cut out of the pipe by size alone.
Runner program(std::string name, bool ours, std::vector<std::string> argv,
               Output output, int rowAlign = 1) {
  Runner runner;
  runner.name = std::move(name);
  runner.ours = ours;
  runner.argv = std::move(argv);
  runner.output = output;
  runner.rowAlign = rowAlign;
  return runner;
}

// Judges a program's frames, converting packed rows to planes first.
std::int64_t wrongFrames(const FrameJudge& judge, const PeerFile& file,
                         const Runner& runner,
                         const std::vector<std::uint8_t>& sink,
                         std::int64_t frames) {
  const std::size_t plane = static_cast<std::size_t>(file.width) *
                            static_cast<std::size_t>(file.height);
  // Rounds the row up to a multiple of rowAlign. A width of 854 gives 2562 bytes; with rowAlign 4
  // that is (2562 + 3) / 4 * 4 = 2564, with rowAlign 1 it stays 2562. runProgram computes the same
  // size, and the two must stay equal or every frame after the first is read from the wrong
  // offset.
  const std::size_t row = (3 * static_cast<std::size_t>(file.width) +
                           static_cast<std::size_t>(runner.rowAlign) - 1) /
                          static_cast<std::size_t>(runner.rowAlign) *
                          static_cast<std::size_t>(runner.rowAlign);
  const std::size_t frameSize =
      runner.output == Output::Planar ? 3 * plane : row * file.height;
  // Scratch space for one converted frame, reused for each packed frame; planar output is judged
  // in place in the sink.
  std::vector<std::uint8_t> planes(3 * plane);
  std::int64_t wrong = 0;
  for (std::int64_t n = 0; n < frames; ++n) {
    const std::uint8_t* frame =
        sink.data() + static_cast<std::size_t>(n) * frameSize;
    if (runner.output == Output::PackedRgb) {
      for (int y = 0; y < file.height; ++y) {
        for (int x = 0; x < file.width; ++x) {
          // Pixel position within a plane: with width 4, x = 2 and y = 1 give 6, so its red goes
          // to 6, its green to plane + 6 and its blue to 2 * plane + 6. Padding at the end of a
          // packed row is never read, as x stops at the width.
          const std::size_t at = static_cast<std::size_t>(y) * file.width + x;
          const std::uint8_t* pixel = frame + y * row + 3 * x;
          planes[at] = pixel[0];
          planes[plane + at] = pixel[1];
          planes[2 * plane + at] = pixel[2];
        }
      }
      frame = planes.data();
    }
    if (!judge.right(frame, n)) ++wrong;
  }
  return wrong;
}

// Runs one program once. With Output::None only the reported frame count is taken; otherwise the
// pipe goes into sink, and the frames are counted by size and judged after the process has ended.
// A non-zero exit status throws, which peerSequentialFigure records as the runner's failure.
Outcome runProgram(const Runner& runner, const PeerFile& file,
                   const FrameJudge& judge, std::vector<std::uint8_t>& sink) {
  Outcome outcome;
  if (runner.output == Output::None) {
    // -progress reports frame=N at the end.
    const ProcessResult result = runProcess(runner.argv, true, false);
    if (result.exitStatus != 0)
      throw std::runtime_error(runner.argv[0] + " exited with status " +
                               std::to_string(result.exitStatus));
    outcome.seconds = result.seconds;
    outcome.cpuSeconds = result.cpuSeconds;
    // Progress is reported repeatedly, so the last match holds the final count. The 6 skips
    // "frame=", and stoll passes over leading blanks and stops at the first character that is no
    // digit. Without a match the count is 0, which fails the comparison with the expected frames.
    const std::size_t at = result.output.rfind("frame=");
    outcome.frames =
        at == std::string::npos ? 0 : std::stoll(result.output.substr(at + 6));
    return outcome;
  }
  const std::size_t row = (3 * static_cast<std::size_t>(file.width) +
                           static_cast<std::size_t>(runner.rowAlign) - 1) /
                          static_cast<std::size_t>(runner.rowAlign) *
                          static_cast<std::size_t>(runner.rowAlign);
  // Must agree with frameSize in wrongFrames, which walks the same sink.
  const std::size_t frameSize =
      runner.output == Output::Planar
          ? 3 * static_cast<std::size_t>(file.width) * file.height
          : row * file.height;
  // Touched before: the same for every program.
  sink.assign(static_cast<std::size_t>(judge.frames()) * frameSize + frameSize,
              1);
  const ProcessResult result = runProcessInto(runner.argv, sink);
  if (result.exitStatus != 0)
    throw std::runtime_error(runner.argv[0] + " exited with status " +
                             std::to_string(result.exitStatus));
  outcome.seconds = result.seconds;
  outcome.cpuSeconds = result.cpuSeconds;
  // Whole frames only: the division drops a partial frame at the end, and the next line counts it
  // as wrong.
  outcome.frames = static_cast<std::int64_t>(result.sunkBytes / frameSize);
  if (result.sunkBytes % frameSize != 0) ++outcome.wrong;
  // Judges no further than the frames the judge knows. Surplus frames need no judging, since the
  // differing count already rejects the run.
  outcome.wrong += wrongFrames(judge, file, runner, sink,
                               std::min(outcome.frames, judge.frames()));
  return outcome;
}

// Runs one library read in a new process of this same program and reads the figures back from its
// output. The child gets the file's index rather than its path, together with the sample folder,
// film and quick setting of this process, so that runSequentialChild can find the same file.
Outcome runLibrary(const Context& context, const Runner& runner, int index) {
  const Options& options = context.options;
  std::vector<std::string> argv = {
      context.self,
      "--child",
      runner.child,
      "--child-sample",
      std::to_string(index),
      "--plugin",
      runner.plugin,
      "--samples",
      options.samplesFolder,
      "--film",
      options.film,
      "--baseline-convert",
      options.convert == ConvertPath::Gbrp ? "gbrp" : "rgb24"};
  // A switch without a value, so it is added only when set.
  if (options.quick) argv.push_back("--quick");
  const ProcessResult result = runProcess(argv, true, true);
  auto values = parseChildValues(result.output);
  // A child that ends cleanly but prints no frame count is treated as failed too, instead of
  // passing for a run of 0 frames.
  if (result.exitStatus != 0 || values.count("frames") == 0)
    throw std::runtime_error(runner.child + " failed with status " +
                             std::to_string(result.exitStatus));
  Outcome outcome;
  // The child prints whole microseconds: 2500000 becomes 2.5 s.
  outcome.seconds = 1e-6 * static_cast<double>(values["seconds_us"]);
  outcome.cpuSeconds = 1e-6 * static_cast<double>(values["cpu_us"]);
  outcome.frames = values["frames"];
  outcome.wrong = values["wrong"];
  return outcome;
}

// The common start of both ffmpeg command lines; callers append the output options, which ffmpeg
// expects after the input. -nostdin keeps it off the terminal, and -an drops the audio so that
// only video is worked on.
std::vector<std::string> ffmpegInput(const Options& options,
                                     const PeerFile& file) {
  return {options.ffmpeg, "-nostdin", "-hide_banner", "-loglevel",
          "error",        "-i",       file.path,      "-an"};
}

// What one runner gathered on one file. Each good run adds one entry to both fps and cpu. A
// non-empty failure ends the runner's further repetitions and keeps it out of the rows, even if
// earlier runs were good.
struct Results {
  std::vector<double> fps;
  std::vector<double> cpu;  // seconds per run
  std::string failure;
};

}  // namespace

// For each file, builds the list of runners, runs them all in every repetition, notes the failures
// and then compares medians. A peer that is absent or fails loses its rows without stopping the
// others.
void peerSequentialFigure(Context& context) {
  const Options& options = context.options;
  Table table("Figure 6: sequential read against the peers (frames/s)",
              "quarryflow", "peer");
  const PeerFileSet files = peerFiles(options, table);
  const bool opencv = peerWanted(options, "opencv") && OpenCvPeer::available();
  const bool ffmpeg =
      peerWanted(options, "ffmpeg") && programExists(options.ffmpeg);
  const bool gstreamer =
      peerWanted(options, "gstreamer") && programExists(options.gstLaunch);
  const bool cli = programExists(options.hostProgram);
  // Wanted yet not usable: the note tells a reader of the table why the rows are absent. A peer
  // that was not asked for gets no note.
  if (peerWanted(options, "opencv") && !opencv)
    table.note("OpenCV left out: " + OpenCvPeer::description());
  if (peerWanted(options, "gstreamer") && !gstreamer)
    table.note(options.gstLaunch +
               " not found: GStreamer left out (Debian: gstreamer1.0-tools, "
               "gstreamer1.0-libav and the base, good, bad and ugly "
               "plug-ins)");
  if (!cli) table.note(options.hostProgram + " not found: CLI rows left out");
  // One buffer for all programs and files; runProgram sizes and refills it before each run, so
  // nothing of an earlier run's frames can be judged again.
  std::vector<std::uint8_t> sink;

  measureEach(
      context, table, files.files(), [&](const PeerFile& file, std::size_t i) {
        files.ensure(file);
        const FrameJudge judge(file);
        const std::int64_t frames = judge.frames();
        const int index = static_cast<int>(i);
        // The CLI takes an inclusive range, so a file of 300 frames is read from 0 to 299.
        const std::string last = std::to_string(frames - 1);
        // quarryflow's readers, this build's and, with --compare-plugin,
        // the build before a change, measured alike in the same run.
        struct Build {
          std::string suffix;
          std::string plugin;
          std::string host;
        };
        // The empty suffix marks the build under test: only its rows carry targets and reach
        // comparePeer. A second build needs a non-empty suffix, which also keeps its keys in
        // results apart.
        std::vector<Build> builds = {
            {"", options.pluginPath, options.hostProgram}};
        if (!options.comparePlugin.empty())
          builds.push_back(
              {" (before)", options.comparePlugin, options.compareHost});
        std::vector<Runner> runners;
        for (const Build& build : builds) {
          // The names given to runners here and below are looked up again by the row calls. A name
          // changed in one place only makes its row vanish silently, because ok finds no results
          // for it.
          runners.push_back(library("quarryflow" + build.suffix, true,
                                    "peer-seq-plugin", build.plugin));
          // The compared build may come without a host program; then only its library is measured.
          if (cli && !build.host.empty()) {
            runners.push_back(
                program("quarryflow CLI" + build.suffix, true,
                        {build.host, "--plugin", build.plugin, "read",
                         file.path, "0", last, "--raw", "-"},
                        Output::Planar));
          }
        }
        if (opencv) {
          runners.push_back(
              library("OpenCV BGR", false, "peer-seq-opencv-bgr"));
          runners.push_back(library("OpenCV BGR split into planes", false,
                                    "peer-seq-opencv-planes"));
        }
        // Counted as ours: a wrong frame from the baseline raises the failure count, as one from
        // quarryflow does.
        if (peerWanted(options, "baseline"))
          runners.push_back(
              library("in-process FFmpeg baseline", true, "peer-seq-baseline"));
        if (ffmpeg) {
          std::vector<std::string> rgb24 = ffmpegInput(options, file);
          for (const char* a : {"-pix_fmt", "rgb24", "-f", "rawvideo", "-"})
            rgb24.push_back(a);
          runners.push_back(program("ffmpeg → rgb24 rawvideo", false, rgb24,
                                    Output::PackedRgb));
          std::vector<std::string> decode = ffmpegInput(options, file);
          // The null muxer throws the decoded frames away, while -progress writes its key=value
          // lines to standard output, where runProgram looks for the last frame count.
          for (const char* a :
               {"-nostats", "-progress", "pipe:1", "-f", "null", "-"})
            decode.push_back(a);
          runners.push_back(program("ffmpeg -f null (decode alone)", false,
                                    decode, Output::None));
        }
        if (gstreamer) {
          // GStreamer pads RGB rows to 4 bytes, hence the alignment of 4. -q keeps its status
          // messages out of standard output, which fdsink fills with the raw frames.
          runners.push_back(program(
              "gst-launch-1.0 → RGB", false,
              {options.gstLaunch, "-q", "filesrc", "location=" + file.path, "!",
               "decodebin", "!", "videoconvert", "!", "video/x-raw,format=RGB",
               "!", "fdsink", "fd=1"},
              Output::PackedRgb, 4));
        }

        std::map<std::string, Results> results;
        // Repetitions are the outer loop, so the runners take turns. A slow spell of the machine
        // then falls on several of them instead of on all runs of one.
        for (int rep = 0; rep < options.reps; ++rep) {
          context.progress("figure 6: " + file.label + ", repetition " +
                           std::to_string(rep + 1));
          for (const Runner& runner : runners) {
            Results& mine = results[runner.name];
            // One failed run is enough to lose the figure, so the remaining repetitions would be
            // wasted time.
            if (!mine.failure.empty()) continue;
            try {
              const Outcome outcome =
                  runner.child.empty() ? runProgram(runner, file, judge, sink)
                                       : runLibrary(context, runner, index);
              // Checked before any time is stored. With 299 frames of 300 and none wrong, the
              // failure text reads "299 frames of 300, 0 judged wrong" and the run adds no speed.
              if (outcome.frames != frames || outcome.wrong != 0) {
                mine.failure = std::to_string(outcome.frames) + " frames of " +
                               std::to_string(frames) + ", " +
                               std::to_string(outcome.wrong) + " judged wrong";
                continue;
              }
              // 300 frames in 2.5 s give 120 frames/s.
              mine.fps.push_back(static_cast<double>(frames) / outcome.seconds);
              mine.cpu.push_back(outcome.cpuSeconds);
            } catch (const std::exception& error) {
              // A program or child that cannot be run or exits badly ends only this runner; the
              // loop goes on with the next one.
              mine.failure = error.what();
            }
          }
        }
        for (const Runner& runner : runners) {
          const Results& mine = results[runner.name];
          if (mine.failure.empty()) continue;
          // Raises the count once per runner and file. A peer's failure is only noted in the
          // table.
          if (runner.ours) ++context.failures;
          table.note(runner.name + " on " + file.label +
                     ": no figure: " + mine.failure);
        }
        auto text = [&](const std::string& who) {
          const std::vector<double>& fps = results[who].fps;
          return withSpread(median(fps), halfSpread(fps), 0);
        };
        // Guards the lookups that follow: the count comes first because operator[] would insert an
        // empty entry for a runner that was left out, and the last test keeps median from an empty
        // list.
        auto ok = [&](const std::string& who) {
          return results.count(who) != 0 && results[who].failure.empty() &&
                 !results[who].fps.empty();
        };
        // One row: ours against a peer; the chart only for this build.
        auto row = [&](const Build& build, const std::string& ours,
                       const std::string& peer, const Target& target) {
          // The suffix belongs to ours alone; both builds are set against the same peer runs.
          if (!ok(ours + build.suffix) || !ok(peer)) return;
          // Ours over the peer's: medians of 240 and 120 frames/s give 2.0.
          const double ratio = median(results[ours + build.suffix].fps) /
                               median(results[peer].fps);
          // The library rows are named after the peer alone, while CLI rows name both sides, since
          // both are compared with the same decode-only run and would otherwise share a name.
          const std::string measure =
              (ours == "quarryflow" ? peer : ours + " vs " + peer) +
              build.suffix;
          if (build.suffix.empty())
            comparePeer(context, table, kPanel, file.label, measure, measure,
                        text(ours + build.suffix), text(peer), ratio, target);
          else
            table.addCompared(file.label, measure, text(ours + build.suffix),
                              text(peer), ratio, Target::none());
        };
        // Decoding alone does less work than a full read, so the bound lies below 1: reaching 80%
        // of its speed is enough.
        const Target decodeAlone =
            file.frameThreaded() ? Target::atLeast(0.8) : Target::none();
        for (const Build& build : builds) {
          row(build, "quarryflow", "OpenCV BGR", Target::atLeast(1.2));
          row(build, "quarryflow", "OpenCV BGR split into planes",
              Target::atLeast(1.4));
          row(build, "quarryflow", "in-process FFmpeg baseline",
              Target::none());
          row(build, "quarryflow", "ffmpeg -f null (decode alone)",
              decodeAlone);
          row(build, "quarryflow CLI", "ffmpeg → rgb24 rawvideo",
              Target::atLeast(1.5));
          row(build, "quarryflow CLI", "ffmpeg -f null (decode alone)",
              decodeAlone);
          row(build, "quarryflow CLI", "gst-launch-1.0 → RGB", Target::none());
          // CPU: the peer's over ours, so that higher is better here too.
          const std::string ours = "quarryflow" + build.suffix;
          if (ok(ours) && ok("OpenCV BGR")) {
            const double q = median(results[ours].cpu);
            const double o = median(results["OpenCV BGR"].cpu);
            const std::string measure =
                "CPU per read vs OpenCV BGR" + build.suffix;
            const Target target =
                build.suffix.empty() ? Target::atLeast(1.0) : Target::none();
            table.addCompared(file.label, measure, fixed(q, 3) + " s",
                              fixed(o, 3) + " s", o / q, target);
          }
        }
      });
  table.note("medians of " + std::to_string(options.reps) +
             " interleaved repetitions, ± half the range; ratio = "
             "quarryflow / peer (higher is better); CPU rows: the peer's CPU "
             "seconds over quarryflow's");
  table.note(
      "every run in a fresh process, its frames into memory touched before "
      "its clock starts and judged after it ends: libraries timed from open "
      "to close (quarryflow in 32-frame chunks, OpenCV read() frame by frame "
      "into a Mat over that memory or cv::split into it, the baseline 32 "
      "frames a call); programs from spawn to exit, writing raw frames to a "
      "pipe (`quarryflow read F 0 N-1 --raw -`, `ffmpeg -i F -an -pix_fmt "
      "rgb24 -f rawvideo -`, gst-launch-1.0 into fdsink); `ffmpeg -f null` "
      "is checked by the frame count it reports");
  table.note("decoder threads: FFmpeg's own choice for the " +
             std::to_string(allowedCpus()) +
             " CPUs this run may use, for every peer (OpenCV's fixed count is "
             "replaced by it in its process)");
  table.note(
      "decode-alone targets only for codecs this FFmpeg decodes with frame "
      "threads");
  finish(context, table);
}

// The other end of runLibrary: reads one file once with the library named by job.kind and prints
// the figures. The kinds must match the child names given to the runners above.
int runSequentialChild(const ChildJob& job, const Options& options) {
  const PeerFile file = childPeerFile(job, options);
  const FrameJudge judge(file);
  std::vector<std::uint8_t> buffer;
  PeerRun run;
  if (job.kind == "peer-seq-plugin") {
    // The path comes from --plugin, which runLibrary fills per build, so the same job serves both
    // the current and the compared plug-in.
    PluginHost host(options.pluginPath);
    run = sequentialWithPlugin(host, file, judge, buffer);
  } else if (job.kind == "peer-seq-opencv-bgr") {
    // Has to happen before OpenCV opens the file, since a decoder's thread count is settled when
    // it is opened.
    probe::leaveDecoderThreadsToFfmpeg();
    run = sequentialWithOpenCv(file, OpenCvPeer::Output::Bgr, judge, buffer);
  } else if (job.kind == "peer-seq-opencv-planes") {
    probe::leaveDecoderThreadsToFfmpeg();
    run = sequentialWithOpenCv(file, OpenCvPeer::Output::Planes, judge, buffer);
  } else if (job.kind == "peer-seq-baseline") {
    run = sequentialWithBaseline(file, options.convert, judge, buffer);
  } else {
    // The status of 1 makes runLibrary throw, so a misspelt kind shows up as a failed runner.
    std::cerr << "qf_bench: unknown child job " << job.kind << "\n";
    return 1;
  }
  auto us = [](double seconds) {
    return static_cast<std::int64_t>(seconds * 1e6);
  };
  // The keys are those runLibrary looks up, and the times go out as whole microseconds with any
  // fraction dropped. Printing waits until the run is over, so a read that throws leaves no
  // partial figures.
  std::cout << "seconds_us " << us(run.seconds) << "\n"
            << "cpu_us " << us(run.cpuSeconds) << "\n"
            << "frames " << run.frames << "\n"
            << "wrong " << run.wrong << "\n";
  return 0;
}

}  // namespace qfbench
