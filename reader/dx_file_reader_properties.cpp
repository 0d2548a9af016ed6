// The stream properties, read once while the file is opened.
#include "korvbridge/kv_general_exception.h"
#include "plugin/host_errors.h"
#include "reader/dx_file_reader.h"
#include "zedx/exceptions.h"

namespace quarryflow {

// A file must state its length in seconds, or opening fails. A missing length in frames is milder:
// loadVideoInfo catches that exception itself, so it never reaches the handler here.
HRESULT DXFileReader::loadProperties() {
  try {
    duration = graph->getDurationInSeconds();
    loadVideoInfo();
    loadAudioInfo();
    return S_OK;
  } catch (const zedx::DurationUnsupportedException&) {
    throw korvbridge::KvGeneralException(
        hosterrors::kDurationNotSupported.identifier, "%s",
        hosterrors::kDurationNotSupported.message);
  }
}

void DXFileReader::loadVideoInfo() {
  const zedx::DXMediaInfo* info = graph->getVideoInfo();
  if (info == nullptr) {
    return;
  }
  std::int64_t frames = -1;
  try {
    frames = graph->getDurationInFrames();
  } catch (const zedx::DurationUnsupportedException&) {
    // Not an error: the count can be found by playing the file, and
    // positioning goes through recorded time stamps instead.
    frames = -1;
    seekByFrames = false;
  }
  const double averageFrameRate = info->getAverageFrameRate();
  const int videoWidth = info->getVideoWidth();
  const int videoHeight = info->getVideoHeight();
  frameRate = averageFrameRate;
  width = static_cast<unsigned int>(videoWidth);
  height = static_cast<unsigned int>(videoHeight);
  // A value of -1 makes countFrames play the file; any other is returned as it stands.
  numFrames = frames;
  setVideoFormatName("RGB24");
  // Three channels of 8 bits, whichever format was rendered, because YCbCr pictures are converted
  // before the host sees them. processFrame also steps through the caller's memory by this depth.
  bitDepth = 24;
  numColorChannels = 3;
  videoPresent = true;
}

void DXFileReader::loadAudioInfo() {
  const zedx::DXMediaInfo* info = graph->getAudioInfo();
  if (info == nullptr) {
    return;
  }
  sampleRate = static_cast<double>(info->getAudioSampleRate());
  numBits = static_cast<unsigned int>(info->getAudioBitDepth());
  numChannels = static_cast<unsigned int>(info->getAudioNumChannels());
  // From the C string: the host's KvString has no constructor from a
  // std::string.
  setAudioFormatName(korvutil::KvString(info->getFormatName().c_str()));
  numSamples = static_cast<std::uint64_t>(graph->getDurationInSamples());
  audioPresent = true;
}

}  // namespace quarryflow
