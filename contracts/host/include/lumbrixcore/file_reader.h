// The host's reader interface and the base class that answers its getters.
#pragma once

#include <cstdint>

#include "korvutil/kv_string.h"

namespace lumbrixcore {

// What the host calls on a reader. Slot order is part of the host ABI.
class IFileReader {
 public:
  // Decodes frames first..last (inclusive) into destination, which has room
  // for last - first + 1 frames of 3 x width x height bytes in the host's
  // planar layout. Returns the number of frames written. The caller keeps
  // ownership of destination.
  virtual std::int64_t readFrames(std::int64_t first, std::int64_t last,
                                  std::uint8_t* destination) = 0;

  virtual const korvutil::KvString& getFilename() const = 0;
  virtual bool hasVideo() const = 0;
  virtual double getFrameRate() const = 0;
  virtual unsigned int getWidth() const = 0;
  virtual unsigned int getHeight() const = 0;
  virtual std::int64_t getNumFrames() const = 0;
  virtual unsigned int getBitDepth() const = 0;
  virtual const korvutil::KvString& getVideoFormat() const = 0;
  virtual const korvutil::KvString& getVideoCodec() const = 0;
  virtual unsigned int getNumColorChannels() const = 0;
  virtual bool isVideoSigned() const = 0;
  virtual bool hasAudio() const = 0;
  virtual double getSampleRate() const = 0;
  virtual unsigned int getNumBits() const = 0;
  virtual double getDuration() const = 0;
  virtual unsigned int getNumChannels() const = 0;
  virtual std::uint64_t getNumSamples() const = 0;
  virtual const korvutil::KvString& getAudioFormat() const = 0;
  virtual const korvutil::KvString& getAudioCodec() const = 0;

  // The number of frames of the file, counting them if the file does not
  // state it.
  virtual std::int64_t countFrames() = 0;

  virtual ~IFileReader();
};

// Holds the properties a derived reader assigns; each getter returns one.
class FileReader : public IFileReader {
 public:
  explicit FileReader(const korvutil::KvString& filename);
  ~FileReader() override;

  const korvutil::KvString& getFilename() const override;
  bool hasVideo() const override;
  double getFrameRate() const override;
  unsigned int getWidth() const override;
  unsigned int getHeight() const override;
  std::int64_t getNumFrames() const override;
  unsigned int getBitDepth() const override;
  const korvutil::KvString& getVideoFormat() const override;
  const korvutil::KvString& getVideoCodec() const override;
  unsigned int getNumColorChannels() const override;
  bool isVideoSigned() const override;
  bool hasAudio() const override;
  double getSampleRate() const override;
  unsigned int getNumBits() const override;
  double getDuration() const override;
  unsigned int getNumChannels() const override;
  std::uint64_t getNumSamples() const override;
  const korvutil::KvString& getAudioFormat() const override;
  const korvutil::KvString& getAudioCodec() const override;

 protected:
  void setVideoFormatName(const korvutil::KvString& name);
  void setAudioFormatName(const korvutil::KvString& name);

  bool videoPresent = false;
  double frameRate = 0.0;
  unsigned int width = 0;
  unsigned int height = 0;
  std::int64_t numFrames = 0;
  unsigned int bitDepth = 0;
  unsigned int numColorChannels = 0;
  bool videoSigned = false;
  bool audioPresent = false;
  double sampleRate = 0.0;
  unsigned int numBits = 0;
  double duration = 0.0;
  unsigned int numChannels = 0;
  std::uint64_t numSamples = 0;

 private:
  korvutil::KvString filename;
  korvutil::KvString videoFormat;
  korvutil::KvString videoCodec;
  korvutil::KvString audioFormat;
  korvutil::KvString audioCodec;
};

}  // namespace lumbrixcore
