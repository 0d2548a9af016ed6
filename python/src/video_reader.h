// One opened video file: the plug-in's reader, its properties and the lock
// that keeps its calls one at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "lumbrixcore/file_reader.h"
#include "src/host_error.h"
#include "src/layout.h"
#include "src/plugin_library.h"

namespace qfpython {

// The nineteen properties, as the reader reported them when it opened.
struct Properties {
  std::string filename;
  bool hasVideo = false;
  double frameRate = 0.0;
  unsigned int width = 0;
  unsigned int height = 0;
  std::int64_t numFrames = -1;
  unsigned int bitDepth = 0;
  std::string videoFormat;
  std::string videoCodec;
  unsigned int numColorChannels = 0;
  bool isVideoSigned = false;
  bool hasAudio = false;
  double sampleRate = 0.0;
  unsigned int numBits = 0;
  double duration = 0.0;
  unsigned int numChannels = 0;
  std::uint64_t numSamples = 0;
  std::string audioFormat;
  std::string audioCodec;
};

// Thread safety: every member may be called from any thread. Reads, counts
// and close take turns on one lock, because the plug-in's reader serves one
// host thread at a time; properties and numFrames never wait for them.
class VideoReader {
 public:
  // Opens file through plugin; throws HostError (about file, like every
  // HostError of the reader).
  VideoReader(std::shared_ptr<PluginLibrary> plugin, const std::string& file);
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;
  ~VideoReader();

  // Still available after close.
  const Properties& properties() const { return opened; }
  // The number of frames, -1 while the file has not stated or been counted.
  std::int64_t numFrames() const { return frames.load(); }
  // Bytes of one delivered frame; throws std::runtime_error when the reader
  // reports a frame this host cannot take (no picture, not 3 x 8 bits).
  std::size_t frameBytes() const;

  // The plug-in's readFrames: frames first..last into destination, which
  // has room for last - first + 1 frames. Returns the number written.
  // Throws HostError, or std::invalid_argument once closed.
  std::int64_t read(std::int64_t first, std::int64_t last,
                    std::uint8_t* destination);
  // The plug-in's countFrames; afterwards numFrames is known.
  std::int64_t count();
  // Destroys the plug-in's reader; later reads and counts throw.
  void close();
  bool closed() const { return isClosed.load(); }
  // The layout of the arrays handed out when a call names none.
  Layout layout() const { return defaultLayout.load(); }
  void setLayout(Layout layout) { defaultLayout.store(layout); }
  // The path the reader was opened with.
  const std::string& file() const { return path; }
  // "the reader of FILE is closed".
  std::string closedText() const;

 private:
  lumbrixcore::IFileReader& openReader();
  template <typename Call>
  auto aboutThisFile(Call&& call) -> decltype(call()) {
    try {
      return translatingHostErrors(call);
    } catch (const HostError& error) {
      throw error.about(path);
    }
  }

  // First, so that the library outlives the reader whose code it holds.
  std::shared_ptr<PluginLibrary> plugin;
  std::string path;
  std::mutex turn;
  std::unique_ptr<lumbrixcore::IFileReader> reader;  // guarded by turn
  Properties opened;
  std::atomic<std::int64_t> frames;
  std::atomic<bool> isClosed{false};
  std::atomic<Layout> defaultLayout{Layout::kPlanes};
};

}  // namespace qfpython
