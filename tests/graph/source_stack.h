// The FFmpeg graph's reading pieces for one file, put together as the graph
// puts them, for tests that drive the frame source directly.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "decoder.h"
#include "demuxer.h"
#include "frame_source.h"
#include "media_facts.h"
#include "packet_readers.h"
#include "picture_index.h"
#include "work_counters.h"

namespace qf_test::graph {

struct SourceStack {
  std::atomic<bool> interrupt{false};
  zedx::av::WorkCounters counters;
  std::unique_ptr<zedx::av::Demuxer> demuxer;
  int stream = -1;
  zedx::av::MediaFacts facts;
  std::unique_ptr<zedx::av::Decoder> decoder;
  zedx::av::StreamReading reading;
  std::unique_ptr<zedx::av::PictureIndex> index;
  std::unique_ptr<zedx::av::FrameSource> source;

  enum class Threads { None, AtOnce, Later };
  // Null (and a failed expectation) when the file cannot be opened. Later:
  // the decoder may start its threads, and the test says when
  // (Decoder::startThreads).
  static std::unique_ptr<SourceStack> open(const std::string& path,
                                           Threads threads = Threads::AtOnce,
                                           std::size_t ring = 8);
};

}  // namespace qf_test::graph
