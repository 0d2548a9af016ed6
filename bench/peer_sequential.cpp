// Figure 6: whole files read as a user of each peer would, against
// quarryflow reading 32-frame chunks. The libraries run in this process
// (open to close); the programs as whole processes.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/frame_judge.h"
#include "bench/measure.h"
#include "bench/opencv_peer.h"
#include "bench/peer_common.h"
#include "bench/peer_runs.h"

namespace qfbench {
namespace {

const char kPanel[] = "Figure 6: sequential read";

// One way of reading a whole file; returns frames per second.
struct SequentialPeer {
  std::string name;
  std::function<double()> run;
  // Bound on quarryflow's frame rate divided by the peer's: atLeast(1.1) asks for a tenth more
  // than the peer, none() sets no bound.
  Target target;
};

// The program's output is not inspected, so the frame count comes from the caller: 300 frames in
// 1.5 s give 200 frames/s. A non-zero exit status throws, so a failed run never yields a rate.
double programFps(const std::vector<std::string>& argv, std::int64_t frames) {
  const ProcessResult result = runProcess(argv, false, false);
  if (result.exitStatus != 0)
    throw std::runtime_error(argv[0] + " exited with status " +
                             std::to_string(result.exitStatus));
  return static_cast<double>(frames) / result.seconds;
}

}  // namespace

// Builds the list of peers for each file, measures quarryflow and then the peers within each
// repetition, and compares the medians at the end. A peer that is not available is left out up
// front; one that throws is dropped for that file alone, while the others go on.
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
  // Noted only when the peer was asked for, so leaving it out by option adds no line to the table.
  if (peerWanted(options, "opencv") && !opencv)
    table.note("OpenCV left out: " + OpenCvPeer::description());
  if (peerWanted(options, "gstreamer") && !gstreamer)
    table.note(options.gstLaunch +
               " not found: GStreamer left out (Debian: gstreamer1.0-tools, "
               "gstreamer1.0-libav and the base, good, bad and ugly "
               "plug-ins)");
  // Shared by the library runs on all files, so its memory can be reused; the sequential functions
  // resize it to fit the file they read.
  std::vector<std::uint8_t> buffer;

  measureEach(
      context, table, files.files(), [&](const PeerFile& file, std::size_t) {
        files.ensure(file);
        const FrameJudge judge(file);
        const std::int64_t frames = judge.frames();
        // A library's frames are judged; a wrong one from quarryflow or the
        // baseline is a fault, from OpenCV a note.
        auto library = [&](const std::string& who, bool ours,
                           const PeerRun& run) {
          if (run.frames != frames || run.wrong != 0) {
            if (ours) ++context.failures;
            table.note(who + " on " + file.label + ": " +
                       std::to_string(run.frames) + " frames of " +
                       std::to_string(frames) + ", " +
                       std::to_string(run.wrong) + " judged wrong");
          }
          // The rate counts the frames delivered, not the number expected, so a run that stops
          // early gains no speed from frames it never produced.
          return static_cast<double>(run.frames) / run.seconds;
        };
        std::vector<SequentialPeer> peers;
        if (opencv) {
          // The library lambdas capture by reference, which holds because judge, buffer and
          // library all outlive peers.
          peers.push_back({"OpenCV BGR",
                           [&] {
                             return library("OpenCV BGR", false,
                                            sequentialWithOpenCv(
                                                file, OpenCvPeer::Output::Bgr,
                                                judge, buffer));
                           },
                           Target::atLeast(1.1)});
          peers.push_back(
              {"OpenCV BGR split into planes",
               [&] {
                 return library(
                     "OpenCV planes", false,
                     sequentialWithOpenCv(file, OpenCvPeer::Output::Planes,
                                          judge, buffer));
               },
               Target::atLeast(1.3)});
        }
        if (peerWanted(options, "baseline"))
          peers.push_back({"in-process FFmpeg baseline",
                           [&] {
                             return library(
                                 "baseline", true,
                                 sequentialWithBaseline(file, options.convert,
                                                        judge, buffer));
                           },
                           Target::none()});
        // Common start of both ffmpeg commands; each works on a copy and appends its own output
        // options.
        const std::vector<std::string> input = {
            options.ffmpeg, "-nostdin", "-hide_banner", "-loglevel",
            "error",        "-i",       file.path,      "-an"};
        if (ffmpeg) {
          std::vector<std::string> rgb24 = input;
          for (const char* a :
               {"-pix_fmt", "rgb24", "-f", "rawvideo", "-y", "/dev/null"})
            rgb24.push_back(a);
          std::vector<std::string> decode = input;
          for (const char* a : {"-f", "null", "-"}) decode.push_back(a);
          // The argument lists are captured by value, since rgb24 and decode end with this block
          // while the peers run later.
          peers.push_back(
              {"ffmpeg → rgb24 rawvideo",
               [rgb24, frames] { return programFps(rgb24, frames); },
               Target::none()});
          // For a frame-threaded file quarryflow must reach 0.75 of the rate of decoding alone,
          // for example 150 frames/s against 200; for other files the row has no target.
          peers.push_back(
              {"ffmpeg -f null (decode alone)",
               [decode, frames] { return programFps(decode, frames); },
               file.frameThreaded() ? Target::atLeast(0.75) : Target::none()});
        }
        if (gstreamer) {
          // The caps before fakesink force the conversion to RGB. fakesink discards the pictures,
          // and sync=false keeps it from waiting for their time stamps, so the pipeline runs as
          // fast as it can.
          const std::vector<std::string> gst = {options.gstLaunch,
                                                "-q",
                                                "filesrc",
                                                "location=" + file.path,
                                                "!",
                                                "decodebin",
                                                "!",
                                                "videoconvert",
                                                "!",
                                                "video/x-raw,format=RGB",
                                                "!",
                                                "fakesink",
                                                "sync=false"};
          peers.push_back({"gst-launch-1.0 → RGB",
                           [gst, frames] { return programFps(gst, frames); },
                           Target::none()});
        }

        std::vector<double> ours;
        std::map<std::string, std::vector<double>> theirs;
        // Peers that threw on this file, with the message; later repetitions skip them, and the
        // table gets a note in place of a comparison.
        std::map<std::string, std::string> failed;
        // Taking turns within a repetition lets a slow drift in the machine's speed touch
        // quarryflow and the peers alike.
        for (int rep = 0; rep < options.reps; ++rep) {
          context.progress("figure 6: " + file.label + ", repetition " +
                           std::to_string(rep + 1));
          // Runs outside the try below, so an exception from quarryflow leaves this callback
          // instead of being noted like a peer's.
          ours.push_back(library(
              "quarryflow", true,
              sequentialWithPlugin(context.plugin, file, judge, buffer)));
          for (const SequentialPeer& peer : peers) {
            if (failed.count(peer.name) != 0) continue;
            try {
              theirs[peer.name].push_back(peer.run());
            } catch (const std::exception& error) {
              failed[peer.name] = error.what();
            }
          }
        }
        const double q = median(ours);
        const std::string ourText = withSpread(q, halfSpread(ours), 0);
        for (const SequentialPeer& peer : peers) {
          // One failure in any repetition drops the peer, even when earlier repetitions left rates
          // in theirs.
          if (failed.count(peer.name) != 0) {
            table.note(peer.name + " on " + file.label + ": " +
                       failed[peer.name]);
            continue;
          }
          const std::vector<double>& fps = theirs[peer.name];
          // A ratio above 1 means quarryflow is faster: medians of 240 and 200 give 1.2, which
          // meets atLeast(1.1) but not atLeast(1.3).
          comparePeer(context, table, kPanel, file.label, peer.name, peer.name,
                      ourText, withSpread(median(fps), halfSpread(fps), 0),
                      q / median(fps), peer.target);
        }
      });
  table.note("medians of " + std::to_string(options.reps) +
             " interleaved repetitions, ± half the range; ratio = "
             "quarryflow / peer (higher is better)");
  table.note(
      "libraries are timed in this process from open to close, their "
      "pictures judged outside the time: quarryflow in 32-frame chunks, "
      "OpenCV read() frame by frame (planes: cv::split into the same "
      "32-frame buffer), the baseline 32 frames a call; programs are whole "
      "processes whose output is not looked at");
  table.note(
      "decode-alone target only for codecs this FFmpeg decodes with frame "
      "threads");
  finish(context, table);
}

}  // namespace qfbench
