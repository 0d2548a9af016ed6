/*
 * Opens a file through the plug-in, takes a snapshot of its properties, then serves reads and
 * counts until close. The lock turn guards the reader during these calls, while the snapshot and
 * the atomics are read without it. Host errors from opening, reading or counting are rethrown with
 * the file named.
 */
#include "src/video_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "src/host_error.h"

namespace qfpython {
namespace {

Properties propertiesOf(const lumbrixcore::IFileReader& reader) {
  Properties p;
  p.filename = reader.getFilename();
  p.hasVideo = reader.hasVideo();
  p.frameRate = reader.getFrameRate();
  p.width = reader.getWidth();
  p.height = reader.getHeight();
  p.numFrames = reader.getNumFrames();
  p.bitDepth = reader.getBitDepth();
  p.videoFormat = reader.getVideoFormat();
  p.videoCodec = reader.getVideoCodec();
  p.numColorChannels = reader.getNumColorChannels();
  p.isVideoSigned = reader.isVideoSigned();
  p.hasAudio = reader.hasAudio();
  p.sampleRate = reader.getSampleRate();
  p.numBits = reader.getNumBits();
  p.duration = reader.getDuration();
  p.numChannels = reader.getNumChannels();
  p.numSamples = reader.getNumSamples();
  p.audioFormat = reader.getAudioFormat();
  p.audioCodec = reader.getAudioCodec();
  return p;
}

// Asked only after the plug-in failed to open the file, so that its own
// answer comes first and nothing else is opened.
bool noSuchFile(const std::string& file) {
  // Only ENOENT counts as missing; a path that stat may not search gives EACCES and stays an
  // ordinary host error.
  struct stat status {};
  return ::stat(file.c_str(), &status) != 0 && errno == ENOENT;
}

std::unique_ptr<lumbrixcore::IFileReader> openFile(PluginLibrary& plugin,
                                                   const std::string& file) {
  try {
    return plugin.createReader(file);
  } catch (const HostError& error) {
    throw error.about(file, noSuchFile(file));
  }
}

}  // namespace

// Members are initialized in declaration order, so plugin is already set when openFile uses it;
// library has been moved from by then.
VideoReader::VideoReader(std::shared_ptr<PluginLibrary> library,
                         const std::string& file)
    : plugin(std::move(library)), path(file), reader(openFile(*plugin, file)) {
  opened = aboutThisFile([&] { return propertiesOf(*reader); });
  frames.store(opened.numFrames);
}

VideoReader::~VideoReader() = default;

std::size_t VideoReader::frameBytes() const {
  const std::size_t width = opened.width;
  const std::size_t height = opened.height;
  // With both sides capped at 65536, the product below is at most 12884901888, which fits a 64-bit
  // std::size_t. A 1920 x 1080 frame takes 6220800 bytes.
  if (width == 0 || height == 0 || width > (1u << 16) || height > (1u << 16)) {
    throw std::runtime_error("the reader reports an unusable frame size of " +
                             std::to_string(width) + "x" +
                             std::to_string(height) + " for " +
                             opened.filename);
  }
  if (opened.bitDepth != 24 || opened.numColorChannels != 3) {
    throw std::runtime_error("the reader delivers " +
                             std::to_string(opened.numColorChannels) +
                             " channels of " + std::to_string(opened.bitDepth) +
                             " bits a pixel for " + opened.filename +
                             "; only 3 channels of 8 bits are supported");
  }
  return 3 * width * height;
}

// The caller must hold turn for as long as it uses the reference, because close destroys the
// reader under that lock.
lumbrixcore::IFileReader& VideoReader::openReader() {
  if (!reader) throw std::invalid_argument(closedText());
  return *reader;
}

// Frames 10 to 14 leave room for 5, so an answer of 7 becomes 5 and -1 becomes 0. last must be at
// least first - 1, since std::clamp needs ordered bounds.
std::int64_t VideoReader::read(std::int64_t first, std::int64_t last,
                               std::uint8_t* destination) {
  const std::lock_guard<std::mutex> lock(turn);
  lumbrixcore::IFileReader& open = openReader();
  const std::int64_t got =
      aboutThisFile([&] { return open.readFrames(first, last, destination); });
  // The plug-in's answer, bounded by the room it was given.
  return std::clamp<std::int64_t>(got, 0, last - first + 1);
}

std::int64_t VideoReader::count() {
  const std::lock_guard<std::mutex> lock(turn);
  lumbrixcore::IFileReader& open = openReader();
  const std::int64_t counted =
      aboutThisFile([&] { return open.countFrames(); });
  // The reader's own number wins when it has one; if it still says -1 and 250 were counted, 250 is
  // stored. opened.numFrames keeps its value from opening.
  frames.store(open.getNumFrames() >= 0 ? open.getNumFrames() : counted);
  return counted;
}

std::string VideoReader::closedText() const {
  return "the reader of " + path + " is closed";
}

// Waits for a running read or count. The flag is set once the reader is gone, and a second close
// changes nothing.
void VideoReader::close() {
  const std::lock_guard<std::mutex> lock(turn);
  reader.reset();
  isClosed.store(true);
}

}  // namespace qfpython
