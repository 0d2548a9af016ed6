/*
 * Runs one reader over one peer file, either whole and in order or at given single frames, and
 * returns times together with the judge's verdicts. A sequential run fills the caller's buffer
 * between the start and stop of a RunClock that also spans opening and closing the reader, and the
 * pictures are judged only afterwards. A random run keeps one reader open, times each read by
 * itself and judges between reads, off the clock. Judged pictures are laid out as three full
 * planes, R, G and B, so OpenCV's interleaved pixels are rearranged first.
 */
#include "bench/peer_runs.h"

#include <algorithm>

#include "bench/decode_probe.h"
#include "bench/measure.h"
#include "bench/runs.h"

namespace qfbench {
namespace {

// Three bytes a pixel without row padding: 320x240 gives 230400. The casts come before the
// products so that they are computed in size_t.
std::size_t frameBytes(const PeerFile& file) {
  return 3 * static_cast<std::size_t>(file.width) *
         static_cast<std::size_t>(file.height);
}

// Judges count frames of buffer, numbered from first; returns the wrong ones.
std::int64_t wrongIn(const FrameJudge& judge, const PeerFile& file,
                     const std::uint8_t* buffer, std::int64_t first,
                     std::int64_t count) {
  // Picture i of the buffer is held against frame first + i of the file, so one skipped frame can
  // make all later ones count as wrong.
  std::int64_t wrong = 0;
  for (std::int64_t i = 0; i < count; ++i)
    if (!judge.right(buffer + static_cast<std::size_t>(i) * frameBytes(file),
                     first + i))
      ++wrong;
  return wrong;
}

// Room for every frame of the file, each page touched.
std::uint8_t* wholeFile(const FrameJudge& judge, const PeerFile& file,
                        std::vector<std::uint8_t>& buffer) {
  // assign() writes every byte even when the vector already has this size, which resize() would
  // not. The pointer returned holds until buffer is next resized.
  buffer.assign(static_cast<std::size_t>(judge.frames()) * frameBytes(file), 1);
  return buffer.data();
}

// Wall and CPU time from construction to stop().
class RunClock {
 public:
  void stop(PeerRun& run) const {
    run.seconds = wall.seconds();
    run.cpuSeconds = processCpuSeconds() - cpuAtStart;
  }

 private:
  // Members are initialised in this order, so the CPU reading comes before the wall clock starts;
  // stop() takes them the other way round.
  double cpuAtStart = processCpuSeconds();
  Stopwatch wall;
};

}  // namespace

PeerRun sequentialWithPlugin(PluginHost& host, const PeerFile& file,
                             const FrameJudge& judge,
                             std::vector<std::uint8_t>& buffer) {
  std::uint8_t* out = wholeFile(judge, file, buffer);
  const std::int64_t capacity = judge.frames();
  PeerRun run;
  const RunClock clock;
  auto reader = host.open(file.path);
  // readFrames() takes an inclusive range. With chunks of 32, a file of 70 frames is read as 0-31,
  // 32-63 and 64-69.
  for (std::int64_t first = 0; first < capacity; first += kChunkFrames) {
    const std::int64_t last = std::min(first + kChunkFrames, capacity) - 1;
    const std::int64_t got = hostCall([&] {
      return reader->readFrames(
          first, last,
          out + static_cast<std::size_t>(first) * frameBytes(file));
    });
    // A short chunk ends the run, so the delivered frames lie without gaps from frame 0. Frames
    // that never came lower run.frames but are not counted as wrong.
    run.frames += got;
    if (got < last - first + 1) break;
  }
  // Closes the reader before the clock stops, so that closing is part of the time.
  reader.reset();
  clock.stop(run);
  run.wrong = wrongIn(judge, file, out, 0, run.frames);
  return run;
}

PeerRun sequentialWithOpenCv(const PeerFile& file, OpenCvPeer::Output output,
                             const FrameJudge& judge,
                             std::vector<std::uint8_t>& buffer) {
  std::uint8_t* out = wholeFile(judge, file, buffer);
  PeerRun run;
  std::int64_t extra = 0;
  const RunClock clock;
  {
    OpenCvPeer peer(file.path);
    // Takes pictures beyond the judge's last frame, for which the buffer has no room. Reading goes
    // on to the end so that surplus frames are noticed.
    std::vector<std::uint8_t> beyond(frameBytes(file));
    for (;;) {
      std::uint8_t* slot =
          run.frames < judge.frames()
              ? out + static_cast<std::size_t>(run.frames) * frameBytes(file)
              : beyond.data();
      if (!peer.read(output, slot)) break;
      if (run.frames < judge.frames())
        ++run.frames;
      else
        ++extra;
    }
  }
  clock.stop(run);
  if (output == OpenCvPeer::Output::Bgr) {
    // B, G, R pixels into R, G, B planes, frame by frame, in place.
    std::vector<std::uint8_t> planes(frameBytes(file));
    // Two pixels B0 G0 R0 B1 G1 R1 become R0 R1 G0 G1 B0 B1. The detour through planes is needed
    // because writing straight into the frame would overwrite pixels not yet read.
    const std::size_t plane = frameBytes(file) / 3;
    for (std::int64_t n = 0; n < run.frames; ++n) {
      std::uint8_t* frame =
          out + static_cast<std::size_t>(n) * frameBytes(file);
      for (std::size_t i = 0; i < plane; ++i) {
        planes[i] = frame[3 * i + 2];
        planes[plane + i] = frame[3 * i + 1];
        planes[2 * plane + i] = frame[3 * i];
      }
      std::copy(planes.begin(), planes.end(), frame);
    }
  }
  // Each surplus picture is wrong by definition: 102 delivered for 100 known frames adds 2. They
  // join run.frames only after judging, since the buffer does not hold them.
  run.wrong = wrongIn(judge, file, out, 0, run.frames) + extra;
  run.frames += extra;
  return run;
}

PeerRun sequentialWithBaseline(const PeerFile& file, ConvertPath convert,
                               const FrameJudge& judge,
                               std::vector<std::uint8_t>& buffer) {
  std::uint8_t* out = wholeFile(judge, file, buffer);
  PeerRun run;
  const RunClock clock;
  {
    BaselineReader reader(file.path, convert);
    // Stops at the judge's count, so unlike the OpenCV run this one does not look for surplus
    // frames.
    while (run.frames < judge.frames()) {
      const std::int64_t want =
          std::min<std::int64_t>(kChunkFrames, judge.frames() - run.frames);
      const std::int64_t got = reader.readNext(
          want, out + static_cast<std::size_t>(run.frames) * frameBytes(file));
      run.frames += got;
      if (got < want) break;
    }
  }
  clock.stop(run);
  run.wrong = wrongIn(judge, file, out, 0, run.frames);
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
  // A negative number means the file does not state its count. Otherwise nothing is counted and
  // countSeconds stays 0.
  if (countFirst && reader->getNumFrames() < 0) {
    const Stopwatch counting;
    hostCall([&] { return reader->countFrames(); });
    run.countSeconds = counting.seconds();
  }
  for (const std::int64_t target : targets) {
    const auto n = static_cast<std::size_t>(target);
    // Restarts the probe for this read, with the target's time stamp as limit, before the clock
    // starts.
    probe::reset(index.pts.at(n));
    const Stopwatch clock;
    const std::int64_t got = hostCall(
        [&] { return reader->readFrames(target, target, frame.data()); });
    run.readSeconds.push_back(clock.seconds());
    const probe::Counts counts = probe::read();
    // The bound is the run from the key frame to the target, both included: target 57 with key
    // frame 48 allows 10 frames, and an eleventh puts the read over.
    if (counts.framesUpToLimit > target - index.keyFrameOf.at(n) + 1)
      ++run.readsOverBound;
    run.framesUpToTargets += counts.framesUpToLimit;
    run.framesDecoded += counts.framesOut;
    // The result is checked first because frame is reused, and after a failed read it could still
    // hold an earlier picture.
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
    // No destination is given, so the picture is fetched by lastAsPlanes() after the clock has
    // been read and the rearranging into planes costs the peer nothing.
    const bool got = peer.readAt(target, OpenCvPeer::Output::Bgr, nullptr);
    run.readSeconds.push_back(clock.seconds());
    // The time of a failed read is already recorded, so it still weighs in the mean and lowers the
    // share of right reads.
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
  // Done once before the first read and charged to openSeconds, which keeps the demux pass out of
  // the times per read.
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
