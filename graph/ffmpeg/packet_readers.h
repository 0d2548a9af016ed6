// The packet reader for an opened file's container, and how the picture
// index numbers and times that container's frames.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "demuxer.h"
#include "packet_reader.h"
#include "picture_index.h"

namespace zedx::av {

struct StreamReading {
  std::unique_ptr<PacketReader> reader;
  PictureIndex::Config index;
  // The frames the index will list, where the container's reader knows
  // them before any scan (AVI: its entries from the first with data).
  std::optional<std::int64_t> frames;
};

// demuxer is the render's, open on the file, with `stream` its video stream;
// the reader shares its file and opens nothing by name. stop (may be null)
// interrupts the reader's scans and reads. Null reader: the container
// cannot be read. The index's nominal rate is the stream's; the render
// replaces it with the rate it settles on.
StreamReading openStreamReading(const Demuxer& demuxer, int stream,
                                const std::string& path,
                                const std::atomic<bool>* stop);

}  // namespace zedx::av
