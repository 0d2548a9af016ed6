/*
 * Holds what is known of a stream; each setter replaces its whole group of values unchecked, so a
 * frame rate of 0.0 stays 0.0.
 */
#include "zedx/media_info.h"

namespace zedx {

DXMediaInfo::~DXMediaInfo() = default;

void DXMediaInfo::setVideo(int width, int height, double frameRate) {
  videoWidth = width;
  videoHeight = height;
  averageFrameRate = frameRate;
}

void DXMediaInfo::setAudio(int sampleRate, int bitDepth, int numChannels) {
  audioSampleRate = sampleRate;
  audioBitDepth = bitDepth;
  audioNumChannels = numChannels;
}

void DXMediaInfo::setFormatName(const std::string& name) { formatName = name; }

}  // namespace zedx
