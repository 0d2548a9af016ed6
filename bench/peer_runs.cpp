/*
 * Reads a peer file through the plug-in, OpenCV or the baseline, front to back or at a list of
 * targets, and returns times with the judge's verdicts. The sequential functions size the caller's
 * buffer, read into it and judge through RunClock, which takes the judging out of the total. The
 * random functions give each read its own stopwatch and judge after the time is taken, so they
 * need no subtraction.
 */
#include "bench/peer_runs.h"

#include <algorithm>

#include "bench/decode_probe.h"
#include "bench/measure.h"
#include "bench/runs.h"

namespace qfbench {
namespace {

// Three bytes per pixel, so a 1920 x 1080 frame takes 6,220,800 bytes. The casts make the
// multiplication run in std::size_t.
std::size_t frameBytes(const PeerFile& file) {
  return 3 * static_cast<std::size_t>(file.width) *
         static_cast<std::size_t>(file.height);
}

// Judges count frames of buffer, numbered from first; returns the wrong ones.
std::int64_t wrongIn(const FrameJudge& judge, const PeerFile& file,
                     const std::uint8_t* buffer, std::int64_t first,
                     std::int64_t count) {
  std::int64_t wrong = 0;
  for (std::int64_t i = 0; i < count; ++i)
    if (!judge.right(buffer + static_cast<std::size_t>(i) * frameBytes(file),
                     first + i))
      ++wrong;
  return wrong;
}

// The time a run took less the time spent judging its pictures.
class RunClock {
 public:
  template <typename Judge>
  void judge(Judge&& work) {
    const Stopwatch clock;
    work();
    judging += clock.seconds();
  }
  double seconds() const { return total.seconds() - judging; }

 private:
  Stopwatch total;
  double judging = 0.0;
};

}  // namespace

PeerRun sequentialWithPlugin(PluginHost& host, const PeerFile& file,
                             const FrameJudge& judge,
                             std::vector<std::uint8_t>& buffer) {
  buffer.resize(static_cast<std::size_t>(kChunkFrames) * frameBytes(file));
  PeerRun run;
  RunClock clock;
  auto reader = host.open(file.path);
  const std::int64_t known = reader->getNumFrames();
  // A negative count means the length is unknown, and the loop then runs until a short read ends
  // it. With 70 known frames and chunks of 32 the requests are 0-31, 32-63 and 64-69.
  for (std::int64_t first = 0; known < 0 || first < known;
       first += kChunkFrames) {
    std::int64_t last = first + kChunkFrames - 1;
    if (known >= 0) last = std::min(last, known - 1);
    const std::int64_t got = hostCall(
        [&] { return reader->readFrames(first, last, buffer.data()); });
    clock.judge(
        [&] { run.wrong += wrongIn(judge, file, buffer.data(), first, got); });
    run.frames += got;
    if (got < last - first + 1) break;
  }
  // Closes the reader before the clock is read, so that closing counts as part of the run.
  reader.reset();
  run.seconds = clock.seconds();
  return run;
}

PeerRun sequentialWithOpenCv(const PeerFile& file, OpenCvPeer::Output output,
                             const FrameJudge& judge,
                             std::vector<std::uint8_t>& buffer) {
  buffer.resize(static_cast<std::size_t>(kChunkFrames) * frameBytes(file));
  std::vector<std::uint8_t> check(frameBytes(file));
  PeerRun run;
  RunClock clock;
  {
    OpenCvPeer peer(file.path);
    for (;;) {
      // Walks round the chunk buffer: with 32 slots, frame 33 goes to slot 1. run.frames is both
      // the count so far and the next frame's number.
      std::uint8_t* slot =
          buffer.data() + static_cast<std::size_t>(run.frames % kChunkFrames) *
                              frameBytes(file);
      if (!peer.read(output, slot)) break;
      clock.judge([&] {
        if (output == OpenCvPeer::Output::Bgr) {
          // The judge is given planes, so a BGR picture is converted into check first, inside the
          // part that is not timed.
          peer.lastAsPlanes(check.data());
          slot = check.data();
        }
        if (!judge.right(slot, run.frames)) ++run.wrong;
      });
      ++run.frames;
    }
  }
  run.seconds = clock.seconds();
  return run;
}

PeerRun sequentialWithBaseline(const PeerFile& file, ConvertPath convert,
                               const FrameJudge& judge,
                               std::vector<std::uint8_t>& buffer) {
  buffer.resize(static_cast<std::size_t>(kChunkFrames) * frameBytes(file));
  PeerRun run;
  RunClock clock;
  {
    BaselineReader reader(file.path, convert);
    for (;;) {
      const std::int64_t got = reader.readNext(kChunkFrames, buffer.data());
      // run.frames is still the number of this batch's first frame here, so it may grow only after
      // the judging.
      clock.judge([&] {
        run.wrong += wrongIn(judge, file, buffer.data(), run.frames, got);
      });
      run.frames += got;
      if (got < kChunkFrames) break;
    }
  }
  run.seconds = clock.seconds();
  return run;
}

RandomPeerRun randomWithPlugin(PluginHost& host, const PeerFile& file,
                               const FrameJudge& judge,
                               const StreamIndex& index,
                               const std::vector<std::int64_t>& targets,
                               bool countFirst) {
  std::vector<std::uint8_t> frame(frameBytes(file));
  RandomPeerRun run;
  Stopwatch opening;
  auto reader = host.open(file.path);
  run.openSeconds = opening.seconds();
  // Counts only when the reader does not know its length yet, and keeps that cost apart from the
  // reads.
  if (countFirst && reader->getNumFrames() < 0) {
    const Stopwatch counting;
    hostCall([&] { return reader->countFrames(); });
    run.countSeconds = counting.seconds();
  }
  for (const std::int64_t target : targets) {
    const auto n = static_cast<std::size_t>(target);
    // The reset comes before the stopwatch starts and takes this target's time stamp as the limit,
    // so the counts read below belong to this one read.
    probe::reset(index.pts.at(n));
    const Stopwatch clock;
    const std::int64_t got = hostCall(
        [&] { return reader->readFrames(target, target, frame.data()); });
    run.readSeconds.push_back(clock.seconds());
    const probe::Counts counts = probe::read();
    // The bound is decoding from the key frame to the target, both included: target 100 with key
    // frame 90 allows 11 frames, and a twelfth puts the read over.
    if (counts.framesUpToLimit > target - index.keyFrameOf.at(n) + 1)
      ++run.readsOverBound;
    run.framesUpToTargets += counts.framesUpToLimit;
    run.framesDecoded += counts.framesOut;
    if (got == 1 && judge.right(frame.data(), target)) ++run.right;
  }
  return run;
}

RandomPeerRun randomWithOpenCv(const PeerFile& file, const FrameJudge& judge,
                               const std::vector<std::int64_t>& targets) {
  std::vector<std::uint8_t> frame(frameBytes(file));
  RandomPeerRun run;
  const Stopwatch opening;
  OpenCvPeer peer(file.path);
  run.openSeconds = opening.seconds();
  for (const std::int64_t target : targets) {
    const Stopwatch clock;
    const bool got = peer.readAt(target, OpenCvPeer::Output::Bgr, nullptr);
    run.readSeconds.push_back(clock.seconds());
    // A failed read keeps its time in readSeconds but is not counted as right.
    if (!got) continue;
    peer.lastAsPlanes(frame.data());
    if (judge.right(frame.data(), target)) ++run.right;
  }
  return run;
}

RandomPeerRun randomWithBaseline(const PeerFile& file, ConvertPath convert,
                                 const FrameJudge& judge,
                                 const std::vector<std::int64_t>& targets) {
  std::vector<std::uint8_t> frame(frameBytes(file));
  RandomPeerRun run;
  const Stopwatch opening;
  BaselineReader reader(file.path, convert);
  // Built before openSeconds is taken, so the indexing pass counts as opening and not as part of
  // the first read.
  reader.buildIndex();
  run.openSeconds = opening.seconds();
  for (const std::int64_t target : targets) {
    const Stopwatch clock;
    const bool got = reader.readFrameAt(target, frame.data());
    run.readSeconds.push_back(clock.seconds());
    if (got && judge.right(frame.data(), target)) ++run.right;
  }
  return run;
}

}  // namespace qfbench
