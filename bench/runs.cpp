/*
 * Runs the benchmark's reads of a sample, through the plug-in or the FFmpeg baseline: whole files
 * in chunks, single frames at random positions, and frame counts. Frames land in a buffer the
 * caller owns and are checked by the index read out of their pixels. Sequential runs take the
 * checking time off the clock; random reads are timed one by one inside the decode probe, which
 * also counts the frames decoded for each.
 */
#include "bench/runs.h"

#include <algorithm>
#include <random>

#include "bench/decode_probe.h"
#include "bench/measure.h"

namespace qfbench {
// Three planes of one byte per pixel: 1920 x 1080 gives 6220800.
std::size_t frameBytes(const BenchSample& sample) {
  return 3 * static_cast<std::size_t>(sample.spec.width) *
         static_cast<std::size_t>(sample.spec.height);
}

// The buffer starts at frame first of the film, so slot i must hold film frame first + i.
std::int64_t wrongFramesIn(const BenchSample& sample,
                           const std::uint8_t* frames, std::int64_t first,
                           std::int64_t count) {
  std::int64_t wrong = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::uint8_t* frame =
        frames + static_cast<std::size_t>(i) * frameBytes(sample);
    if (readFrameIndex(frame, sample.spec.width, sample.spec.height) !=
        expectedIndex(sample.spec, first + i))
      ++wrong;
  }
  return wrong;
}

std::size_t chunkBytes(const BenchSample& sample) {
  return static_cast<std::size_t>(kChunkFrames) * frameBytes(sample);
}

SequentialRun readAllWithPlugin(PluginHost& host, const BenchSample& sample,
                                std::vector<std::uint8_t>& buffer) {
  buffer.resize(chunkBytes(sample));
  SequentialRun run;
  const Stopwatch clock;
  double checking = 0.0;
  auto reader = host.open(sample.path);
  // A host that knows the length asks for no frame past it; otherwise it
  // reads until a chunk comes back short.
  const std::int64_t known = reader->getNumFrames();
  // A negative length means unknown. With a chunk of 32 and 70 known frames the reads are 0-31,
  // 32-63 and 64-69.
  for (std::int64_t first = 0; known < 0 || first < known;
       first += kChunkFrames) {
    std::int64_t last = first + kChunkFrames - 1;
    if (known >= 0) last = std::min(last, known - 1);
    const std::int64_t got = hostCall(
        [&] { return reader->readFrames(first, last, buffer.data()); });
    const Stopwatch check;
    run.wrongFrames += wrongFramesIn(sample, buffer.data(), first, got);
    checking += check.seconds();
    run.frames += got;
    // Fewer frames than asked for mean the end of the film, the only way out when the length is
    // unknown.
    if (got < last - first + 1) break;
  }
  // Closed before the clock is read, so that the cost of closing counts as it does for the
  // baseline.
  reader.reset();
  run.seconds = clock.seconds() - checking;
  return run;
}

SequentialRun readAllWithBaseline(const BenchSample& sample,
                                  ConvertPath convert,
                                  std::vector<std::uint8_t>& buffer) {
  buffer.resize(chunkBytes(sample));
  SequentialRun run;
  const Stopwatch clock;
  double checking = 0.0;
  {
    BaselineReader reader(sample.path, convert);
    for (;;) {
      const std::int64_t got = reader.readNext(kChunkFrames, buffer.data());
      const Stopwatch check;
      // run.frames is still the count before this chunk, and so the film index of its first frame;
      // it must be raised only after the check.
      run.wrongFrames += wrongFramesIn(sample, buffer.data(), run.frames, got);
      checking += check.seconds();
      run.frames += got;
      // A film of an exact multiple of the chunk takes one more read, which returns 0 frames.
      if (got < kChunkFrames) break;
    }
  }
  run.seconds = clock.seconds() - checking;
  return run;
}

std::vector<std::int64_t> randomTargets(std::int64_t frames, int count,
                                        std::uint64_t seed) {
  // The same seed gives the same targets, so different readers can be asked for the same frames.
  // Targets may repeat, and frames must be at least 1 for the range to be valid.
  std::mt19937_64 generator(seed);
  std::uniform_int_distribution<std::int64_t> pick(0, frames - 1);
  std::vector<std::int64_t> targets(static_cast<std::size_t>(count));
  for (auto& t : targets) t = pick(generator);
  return targets;
}

namespace {

// Wraps each read in the probe and keeps what it saw.
class ProbedReads {
 public:
  ProbedReads(const StreamIndex& index, RandomRun& run)
      : index(index), run(run) {}

  template <typename Read>
  void read(std::int64_t target, Read&& readOne) {
    const auto n = static_cast<std::size_t>(target);
    // at() throws for a target outside the index, before keyFrameOf is read unchecked. The
    // target's timestamp becomes the probe's limit.
    probe::reset(index.pts.at(n));
    const Stopwatch clock;
    readOne();
    run.seconds.push_back(clock.seconds());
    const probe::Counts counts = probe::read();
    // Decoding from the key frame up to the target, both included: target 100 with key frame 96
    // allows 5 frames.
    const std::int64_t bound = target - index.keyFrameOf[n] + 1;
    if (counts.framesUpToLimit > bound) ++run.readsOverBound;
    run.framesDecodedUpToTargets += counts.framesUpToLimit;
    run.framesDecoded += counts.framesOut;
    run.seeks += counts.seeks;
  }

 private:
  const StreamIndex& index;
  RandomRun& run;
};

}  // namespace

RandomRun readRandomWithPlugin(PluginHost& host, const BenchSample& sample,
                               const StreamIndex& index,
                               const std::vector<std::int64_t>& targets,
                               std::vector<std::uint8_t>& buffer) {
  buffer.resize(frameBytes(sample));
  RandomRun run;
  auto reader = host.open(sample.path);
  // Counted before the probed reads, so that this work shows in none of their times.
  if (reader->getNumFrames() < 0)
    hostCall([&] { return reader->countFrames(); });
  ProbedReads probed(index, run);
  for (const std::int64_t target : targets) {
    std::int64_t got = 0;
    probed.read(target, [&] {
      got = hostCall(
          [&] { return reader->readFrames(target, target, buffer.data()); });
    });
    if (got != 1 || wrongFramesIn(sample, buffer.data(), target, 1) != 0)
      ++run.wrongFrames;
  }
  return run;
}

RandomRun readRandomWithBaseline(const BenchSample& sample, ConvertPath convert,
                                 const std::vector<std::int64_t>& targets,
                                 std::vector<std::uint8_t>& buffer) {
  buffer.resize(frameBytes(sample));
  RandomRun run;
  BaselineReader reader(sample.path, convert);
  // Built ahead of the reads, outside their times and probe counts.
  const StreamIndex& index = reader.buildIndex();
  ProbedReads probed(index, run);
  for (const std::int64_t target : targets) {
    bool got = false;
    probed.read(target,
                [&] { got = reader.readFrameAt(target, buffer.data()); });
    if (!got || wrongFramesIn(sample, buffer.data(), target, 1) != 0)
      ++run.wrongFrames;
  }
  return run;
}

CountRun countWithPlugin(PluginHost& host, const BenchSample& sample) {
  CountRun run;
  const Stopwatch clock;
  auto reader = host.open(sample.path);
  run.frames = hostCall([&] { return reader->countFrames(); });
  // The time covers opening, counting and closing.
  reader.reset();
  run.seconds = clock.seconds();
  return run;
}

CountRun decodeWithBaseline(const BenchSample& sample) {
  CountRun run;
  const Stopwatch clock;
  {
    BaselineReader reader(sample.path, ConvertPath::Gbrp);
    run.frames = reader.decodeAll();
  }
  run.seconds = clock.seconds();
  return run;
}

}  // namespace qfbench
