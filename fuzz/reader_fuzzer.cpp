// Fuzzes the real plug-in as a host drives it: the input (after its first
// byte, which picks the file's extension) is written to a file in a private
// folder, opened through the controller, asked every property, counted and
// read. Besides crashes, hangs and leaks it traps on a count that disagrees
// with the frames a whole read delivers, on a read that reports more frames
// than asked, on a read that stalls until it times out, on a frame that is
// a different picture when read alone (after a seek, on a fresh reader and
// on the counted one) than in the sequential read, and, for an unchanged
// seed, on any frame that does not carry its stamped index. A reader may
// refuse a damaged file with a host error at any point; it may not
// contradict itself.
//
// Set QF_FUZZ_SEEDS to the seed folder so that unchanged seeds are known;
// each seed's name ends in "-f<frames>".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "korvbridge/kv_general_exception.h"
#include "loader/find_plugin.h"
#include "loader/plugin_module.h"
#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"
#include "tests/support/thumbnail.h"
#include "tools/samples/sample_maker.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using qffuzz::finding;

// The first input byte picks one of these, modulo their number.
constexpr const char* kExtensions[] = {".avi", ".mpg", ".wmv", ".asf", ".asx"};
// Pictures larger than this are not read: the fuzzer looks for faults in the
// reading, not in the machine's memory.
constexpr std::uint64_t kMaxFrameBytes = std::uint64_t{16} << 20;
// Nor whole files of more than this many bytes of frames, so that one input
// takes seconds at most (an index of empty entries can claim many frames).
constexpr std::uint64_t kMaxReadBytes = std::uint64_t{64} << 20;
constexpr std::int64_t kChunkFrames = 4;
// Frames read alone on a fresh reader and on the counted one.
constexpr int kAloneReads = 4;
// The largest distance (mean absolute difference of block means, 0..255)
// between two reads of one picture: the plug-in decodes and converts a
// frame identically on every road, and neighbouring frames of the corpus
// lie 2.9 and more apart.
constexpr double kSamePicture = 1.0;
constexpr const char* kTimedOut = "ZORBEL:read:readTimedOut";

struct Fuzzer {
  std::unique_ptr<lumbrixplugin::IControl> control;
  // Unchanged seeds, by content: the frames each holds.
  std::map<std::string, std::int64_t> seeds;
};

Fuzzer& fuzzer() {
  static Fuzzer instance;
  return instance;
}

// The plug-in stays loaded for the whole run (and mapped at exit, so that
// leak reports can name its code).
void loadPlugin() {
  try {
    static qfloader::PluginModule library(
        qfloader::findPlugin(), qfloader::PluginModule::Unload::never);
    fuzzer().control = library.createController();
  } catch (const std::exception& error) {
    finding(std::string("loading the plug-in: ") + error.what());
  }
  if (!fuzzer().control) finding("createPlugin returned null");
}

void loadSeeds() {
  const char* folder = std::getenv("QF_FUZZ_SEEDS");
  if (folder == nullptr || *folder == '\0') return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const std::size_t mark = name.rfind("-f");
    if (mark == std::string::npos) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)),
                      std::istreambuf_iterator<char>());
    fuzzer().seeds[bytes] = std::atoll(name.c_str() + mark + 2);
  }
  if (error) finding("cannot list QF_FUZZ_SEEDS: " + error.message());
}

// The file an ASX seed names, written once beside the inputs and made as the
// ASX seed's target is (see make_seeds.cpp).
void writePlaylistTarget() {
  SampleSpec recipe;
  recipe.container = Container::Asx;
  recipe.codec = VideoCodec::Wmv2;
  recipe.width = 64;
  recipe.height = 48;
  recipe.frames = 6;
  recipe.gop = 3;
  writeSample(recipe, qffuzz::privateFolder() + "/target.asx");
}

// Calls the reader and passes host errors on; anything else that leaves
// the plug-in breaks its contract.
template <typename Call>
auto hostCall(const char* what, Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const korvbridge::KvGeneralException& e) {
    // A refusal is an answer; waiting 10 s for a frame is a stall.
    if (e.getIdentifier() == kTimedOut) {
      finding(std::string(what) + " stalled: " + e.getMessage());
    }
    throw;
  } catch (const std::exception& e) {
    finding(std::string(what) + " threw a non-host exception: " + e.what());
  } catch (...) {
    finding(std::string(what) + " threw a non-host exception");
  }
}

void readProperties(const lumbrixcore::IFileReader& reader) {
  // Each value is used, so that no call is optimised away.
  volatile std::uint64_t sink = 0;
  sink = sink + reader.getFilename().size() + reader.hasVideo() +
         static_cast<std::uint64_t>(reader.getFrameRate() > 0) +
         reader.getWidth() + reader.getHeight() +
         static_cast<std::uint64_t>(reader.getNumFrames()) +
         reader.getBitDepth() + reader.getVideoFormat().size() +
         reader.getVideoCodec().size() + reader.getNumColorChannels() +
         reader.isVideoSigned() + reader.hasAudio() +
         static_cast<std::uint64_t>(reader.getSampleRate() > 0) +
         reader.getNumBits() +
         static_cast<std::uint64_t>(reader.getDuration() > 0) +
         reader.getNumChannels() + reader.getNumSamples() +
         reader.getAudioFormat().size() + reader.getAudioCodec().size();
}

class Reading {
 public:
  Reading(lumbrixcore::IFileReader& reader, std::uint64_t frameBytes,
          std::int64_t seedFrames)
      : reader(reader), frameBytes(frameBytes), seedFrames(seedFrames) {}

  // Reads first..last into memory of exactly the room asked for, so that a
  // write beyond it is AddressSanitizer's finding; returns the pictures
  // delivered.
  std::vector<qf_test::Thumbnail> read(std::int64_t first, std::int64_t last) {
    const std::int64_t room = std::max<std::int64_t>(last - first + 1, 0);
    std::vector<std::uint8_t> memory(
        static_cast<std::size_t>(std::max<std::int64_t>(room, 1) *
                                 static_cast<std::int64_t>(frameBytes)));
    const std::int64_t got = hostCall("readFrames", [&] {
      return reader.readFrames(first, last, memory.data());
    });
    if (got < 0 || got > room) {
      finding("readFrames(" + std::to_string(first) + ", " +
              std::to_string(last) + ") returned " + std::to_string(got));
    }
    const int width = static_cast<int>(reader.getWidth());
    const int height = static_cast<int>(reader.getHeight());
    std::vector<qf_test::Thumbnail> pictures;
    for (std::int64_t i = 0; i < got; ++i) {
      const std::uint8_t* frame =
          memory.data() + static_cast<std::size_t>(i) * frameBytes;
      if (seedFrames >= 0)
        checkStamp(frame, std::max<std::int64_t>(first, 0) + i);
      pictures.emplace_back(frame, width, height);
    }
    return pictures;
  }

 private:
  void checkStamp(const std::uint8_t* frame, std::int64_t number) const {
    const std::int64_t stamp =
        readFrameIndex(frame, static_cast<int>(reader.getWidth()),
                       static_cast<int>(reader.getHeight()));
    if (stamp != number) {
      finding("unchanged seed: frame " + std::to_string(number) +
              " carries index " + std::to_string(stamp));
    }
  }

  lumbrixcore::IFileReader& reader;
  std::uint64_t frameBytes;
  std::int64_t seedFrames;
};

// Frames to read alone, picked from the input's bytes: the same ones every
// time the input runs.
std::vector<std::int64_t> aloneFrames(const std::uint8_t* data,
                                      std::size_t size, std::int64_t count) {
  std::vector<std::int64_t> frames = {count - 1, count / 2};
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; i += 1 + size / 64) {
    hash = (hash ^ data[i]) * 1099511628211ull;
  }
  while (static_cast<int>(frames.size()) < kAloneReads) {
    hash = hash * 6364136223846793005ull + 1442695040888963407ull;
    frames.push_back(static_cast<std::int64_t>(
        (hash >> 33) % static_cast<std::uint64_t>(count)));
  }
  return frames;
}

// The picture a read of frame n alone delivered must be the sequential
// read's frame n.
void compareAlone(Reading& reading, std::int64_t n,
                  const std::vector<qf_test::Thumbnail>& sequence,
                  const char* road) {
  const std::vector<qf_test::Thumbnail> alone = reading.read(n, n);
  if (alone.size() != 1) {
    finding(std::string(road) + ": frame " + std::to_string(n) + " of " +
            std::to_string(sequence.size()) + " read alone delivered " +
            std::to_string(alone.size()) + " frames");
  }
  const double distance =
      alone[0].distance(sequence[static_cast<std::size_t>(n)]);
  if (distance > kSamePicture) {
    finding(std::string(road) + ": frame " + std::to_string(n) +
            " read alone is not the sequential read's frame " +
            std::to_string(n) + " (" + std::to_string(distance) + " apart)");
  }
}

void exercise(lumbrixcore::IFileReader& reader, const std::string& path,
              const std::uint8_t* data, std::size_t size,
              std::int64_t seedFrames) {
  readProperties(reader);
  const std::uint64_t frameBytes = std::uint64_t{reader.getBitDepth() / 8} *
                                   reader.getWidth() * reader.getHeight();
  const std::int64_t count =
      hostCall("countFrames", [&] { return reader.countFrames(); });
  if (count < 0) finding("countFrames returned " + std::to_string(count));
  if (seedFrames >= 0 && count != seedFrames) {
    finding("unchanged seed of " + std::to_string(seedFrames) +
            " frames counted as " + std::to_string(count));
  }
  if (frameBytes == 0 || frameBytes > kMaxFrameBytes ||
      static_cast<std::uint64_t>(count) > kMaxReadBytes / frameBytes) {
    return;
  }

  // The whole file in a host's chunks: the pictures every other road must
  // give again.
  Reading reading(reader, frameBytes, seedFrames);
  std::vector<qf_test::Thumbnail> sequence;
  for (std::int64_t first = 0; first < count; first += kChunkFrames) {
    const std::int64_t last = std::min(first + kChunkFrames, count) - 1;
    const std::vector<qf_test::Thumbnail> got = reading.read(first, last);
    sequence.insert(sequence.end(), got.begin(), got.end());
    if (static_cast<std::int64_t>(got.size()) < last - first + 1) break;
  }
  if (static_cast<std::int64_t>(sequence.size()) != count) {
    finding("countFrames said " + std::to_string(count) + ", reading 0.." +
            std::to_string(count - 1) + " delivered " +
            std::to_string(sequence.size()));
  }
  if (!reading.read(count, count + 2).empty()) {
    finding("frames past the count of " + std::to_string(count) +
            " were delivered");
  }
  if (reading.read(-2, 1).size() !=
      static_cast<std::size_t>(std::min<std::int64_t>(count, 2))) {
    finding("a range reaching below frame 0 did not deliver frames 0 and 1");
  }
  if (count == 0) return;

  // Frames alone: after a seek back on the counted reader, and on a fresh
  // reader that has counted nothing, which must then count the same.
  const std::vector<std::int64_t> picks = aloneFrames(data, size, count);
  for (const std::int64_t n : picks) {
    compareAlone(reading, n, sequence, "after the count");
  }
  std::unique_ptr<lumbrixcore::IFileReader> fresh(hostCall("createReader", [&] {
    return fuzzer().control->createReader(korvutil::KvString(path));
  }));
  if (!fresh) finding("createReader returned null");
  Reading freshReading(*fresh, frameBytes, seedFrames);
  for (auto n = picks.rbegin(); n != picks.rend(); ++n) {
    compareAlone(freshReading, *n, sequence, "on a fresh reader");
  }
  const std::int64_t recount =
      hostCall("countFrames", [&] { return fresh->countFrames(); });
  if (recount != count) {
    finding("a second reader counted " + std::to_string(recount) +
            ", the first " + std::to_string(count));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The sample maker's encoders would talk; the plug-in quiets FFmpeg only
  // once it opens a file.
  av_log_set_level(AV_LOG_QUIET);
  loadPlugin();
  loadSeeds();
  writePlaylistTarget();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 1) return 0;
  const auto found = fuzzer().seeds.find(
      std::string(reinterpret_cast<const char*>(data), size));
  const std::int64_t seedFrames =
      found != fuzzer().seeds.end() ? found->second : -1;
  const std::string path = qffuzz::privateFolder() + "/input" +
                           kExtensions[data[0] % std::size(kExtensions)];
  qffuzz::writeWhole(path, data + 1, size - 1);
  try {
    std::unique_ptr<lumbrixcore::IFileReader> reader(
        hostCall("createReader", [&] {
          return fuzzer().control->createReader(korvutil::KvString(path));
        }));
    if (!reader) finding("createReader returned null");
    exercise(*reader, path, data, size, seedFrames);
  } catch (const korvbridge::KvGeneralException&) {
    // A damaged file is refused or fails to read: the expected outcome.
    if (seedFrames >= 0) finding("an unchanged seed raised a host error");
  }
  std::remove(path.c_str());
  return 0;
}
