// Description of one stream. A copy is independent of the graph: it stays
// valid after the graph is reset or destroyed.
#pragma once

#include <string>

namespace zedx {

class DXMediaInfo {
 public:
  DXMediaInfo() = default;
  DXMediaInfo(const DXMediaInfo&) = default;
  DXMediaInfo& operator=(const DXMediaInfo&) = default;
  virtual ~DXMediaInfo();

  // Width and height are those of the delivered frames.
  int getVideoWidth() const { return videoWidth; }
  int getVideoHeight() const { return videoHeight; }
  double getAverageFrameRate() const { return averageFrameRate; }
  int getAudioSampleRate() const { return audioSampleRate; }
  int getAudioBitDepth() const { return audioBitDepth; }
  int getAudioNumChannels() const { return audioNumChannels; }
  const std::string& getFormatName() const { return formatName; }

  // For the wrapper that builds the description.
  void setVideo(int width, int height, double frameRate);
  void setAudio(int sampleRate, int bitDepth, int numChannels);
  void setFormatName(const std::string& name);

 private:
  int videoWidth = 0;
  int videoHeight = 0;
  double averageFrameRate = 0.0;
  int audioSampleRate = 0;
  int audioBitDepth = 0;
  int audioNumChannels = 0;
  std::string formatName;
};

}  // namespace zedx
