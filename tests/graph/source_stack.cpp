/*
 * Opens one media file and builds the chain that yields its frames: demuxer, packet reader,
 * decoder, picture index and frame source. Each piece is built from earlier ones, so the steps
 * cannot be reordered freely. ADD_FAILURE records a test failure without leaving the function, so
 * each failed check also returns null, which the caller has to test for.
 */
#include "source_stack.h"

#include <gtest/gtest.h>

#include <chrono>

#include "picture_parser.h"

namespace qf_test::graph {

std::unique_ptr<SourceStack> SourceStack::open(const std::string& path,
                                               Threads threads,
                                               std::size_t ring) {
  auto stack = std::make_unique<SourceStack>();
  // The demuxer is given the addresses of two members, so the stack goes on the heap first:
  // returning the unique_ptr leaves those addresses unchanged.
  stack->demuxer = std::make_unique<zedx::av::Demuxer>(
      &stack->interrupt, &stack->counters, std::chrono::milliseconds(0));
  if (stack->demuxer->open(path) != S_OK) {
    ADD_FAILURE() << "cannot open " << path;
    return nullptr;
  }
  const AVCodec* codec = nullptr;
  stack->stream = av_find_best_stream(stack->demuxer->context(),
                                      AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stack->stream < 0 || codec == nullptr) {
    ADD_FAILURE() << "no video stream in " << path;
    return nullptr;
  }
  const AVStream& video = *stack->demuxer->stream(stack->stream);
  stack->reading = zedx::av::openStreamReading(*stack->demuxer, stack->stream,
                                               path, &stack->interrupt);
  if (!stack->reading.reader) {
    ADD_FAILURE() << "no packet reader for " << path;
    return nullptr;
  }
  stack->decoder = std::make_unique<zedx::av::Decoder>(
      video, *codec, threads != Threads::None, 0,
      !stack->reading.reader->headersInPackets());
  // None was already built without threads above; Later leaves this call to the test.
  if (threads == Threads::AtOnce) stack->decoder->startThreads();
  stack->facts = zedx::av::describeMedia(
      *stack->demuxer, stack->stream, path, stack->reading.frames,
      stack->reading.index.slots ? stack->reading.index.frameRate
                                 : std::nullopt);
  // Filled in from the facts before the PictureIndex below is constructed from reading.index.
  stack->reading.index.nominalRate = stack->facts.frameRate;
  stack->index = std::make_unique<zedx::av::PictureIndex>(
      *stack->reading.reader,
      zedx::av::PictureParser::forStream(
          *video.codecpar, stack->reading.reader->unitsArePictures()),
      stack->reading.index);
  stack->source = std::make_unique<zedx::av::FrameSource>(
      *stack->index, *stack->reading.reader, *stack->decoder, stack->counters,
      ring);
  return stack;
}

}  // namespace qf_test::graph
