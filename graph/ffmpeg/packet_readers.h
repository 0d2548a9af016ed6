// The packet reader for an opened file's container, and how the picture
// index numbers and times that container's frames.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "demuxer.h"
#include "media_facts.h"
#include "packet_reader.h"
#include "picture_index.h"

namespace zedx::av {

struct StreamReading {
  std::unique_ptr<PacketReader> reader;
  PictureIndex::Config index;
};

// demuxer is the render's, open on the file, with `stream` its video stream;
// the reader shares its file and opens nothing by name. stop (may be null)
// interrupts the reader's scans and reads. Null reader: the container
// cannot be read.
StreamReading openStreamReading(const Demuxer& demuxer, int stream,
                                const std::string& path,
                                const MediaFacts& facts,
                                const std::atomic<bool>* stop);

}  // namespace zedx::av
