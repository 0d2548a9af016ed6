/*
 * Holds the properties of one media file and hands them out through plain getters. Nothing here
 * computes or checks a value: a getter returns what its member holds at that moment. This code
 * itself fills in only the file name, at construction, and the two format names, through their
 * setters.
 */
#include "lumbrixcore/file_reader.h"

namespace lumbrixcore {

IFileReader::~IFileReader() = default;

FileReader::FileReader(const korvutil::KvString& filename)
    : filename(filename) {}

FileReader::~FileReader() = default;

const korvutil::KvString& FileReader::getFilename() const { return filename; }
bool FileReader::hasVideo() const { return videoPresent; }
double FileReader::getFrameRate() const { return frameRate; }
unsigned int FileReader::getWidth() const { return width; }
unsigned int FileReader::getHeight() const { return height; }
std::int64_t FileReader::getNumFrames() const { return numFrames; }
unsigned int FileReader::getBitDepth() const { return bitDepth; }
// Returned by reference: a later setVideoFormatName shows through it, and a caller that needs the
// text beyond the reader's life must copy it.
const korvutil::KvString& FileReader::getVideoFormat() const {
  return videoFormat;
}
const korvutil::KvString& FileReader::getVideoCodec() const {
  return videoCodec;
}
unsigned int FileReader::getNumColorChannels() const {
  return numColorChannels;
}
bool FileReader::isVideoSigned() const { return videoSigned; }
bool FileReader::hasAudio() const { return audioPresent; }
double FileReader::getSampleRate() const { return sampleRate; }
unsigned int FileReader::getNumBits() const { return numBits; }
double FileReader::getDuration() const { return duration; }
unsigned int FileReader::getNumChannels() const { return numChannels; }
std::uint64_t FileReader::getNumSamples() const { return numSamples; }
const korvutil::KvString& FileReader::getAudioFormat() const {
  return audioFormat;
}
const korvutil::KvString& FileReader::getAudioCodec() const {
  return audioCodec;
}

void FileReader::setVideoFormatName(const korvutil::KvString& name) {
  videoFormat = name;
}

void FileReader::setAudioFormatName(const korvutil::KvString& name) {
  audioFormat = name;
}

}  // namespace lumbrixcore
