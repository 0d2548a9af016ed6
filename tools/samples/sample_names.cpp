// The names and defaults of containers, apart from the writer: readers of
// samples (also those built without FFmpeg) need them too.
#include "tools/samples/sample_maker.h"

VideoCodec defaultCodec(Container container) {
  switch (container) {
    case Container::Avi:
      return VideoCodec::Mpeg4;
    case Container::Mpeg1:
      return VideoCodec::Mpeg1Video;
    case Container::Wmv:
    case Container::Asf:
    case Container::Asx:
      return VideoCodec::Wmv2;
  }
  return VideoCodec::Mpeg4;
}

const char* fileExtension(Container container) {
  switch (container) {
    case Container::Avi:
      return ".avi";
    case Container::Mpeg1:
      return ".mpg";
    case Container::Wmv:
      return ".wmv";
    case Container::Asf:
      return ".asf";
    case Container::Asx:
      return ".asx";
  }
  return "";
}

const char* containerName(Container container) {
  switch (container) {
    case Container::Avi:
      return "AVI";
    case Container::Mpeg1:
      return "MPEG-1";
    case Container::Wmv:
      return "WMV";
    case Container::Asf:
      return "ASF";
    case Container::Asx:
      return "ASX";
  }
  return "?";
}
