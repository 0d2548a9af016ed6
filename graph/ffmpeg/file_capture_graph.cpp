// The graph of one file on FFmpeg: a demuxer, the video decoder, the frame
// source that numbers and positions frames, the converter into the samples'
// layout, and three threads, made by the first run and paused between runs:
// in a run the decoding thread runs the frame source and queues decoded
// pictures; the streaming thread hands them to the
// callback; once the callback looks at pixels, the converting threads
// convert the queued pictures ahead of it. Decoding, conversion and
// delivery overlap.
//
// A callback that says how many frames it takes (qf_ext::IFrameAllowance)
// gets no more, and a run that wants one frame decodes one. When such a
// run is stopped with everything it allowed delivered, only the streaming
// thread stops: decoding and conversion go on into the queue, so that the
// next run, if it starts at the first frame queued, finds it ready; any
// other position, callback or run stops them and positions afresh.
//
// Frames are numbered by the file's picture index (picture_index.h), built
// by a scan of the container's packet reader that never decodes: a run for
// a callback that wants no pictures (counting) hands out the index's frames
// and decodes nothing.
//
// The bool of render selects the decoder's threads: true turns on FFmpeg's
// frame and slice threads (as many as the machine has) for the runs that
// decode pictures, false decodes on the decoding thread alone. Opening
// decodes the first picture without them, and counting decodes nothing, so
// neither starts them. The bool of start is not used.
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "decoder.h"
#include "demuxer.h"
#include "frame_budget.h"
#include "frame_converter.h"
#include "frame_handoff.h"
#include "frame_source.h"
#include "media_facts.h"
#include "media_sample.h"
#include "packet_readers.h"
#include "picture_index.h"
#include "picture_limits.h"
#include "picture_parser.h"
#include "playlist_resolver.h"
#include "qf_ext/graph_statistics.h"
#include "qf_ext/picture_demand.h"
#include "work_counters.h"
#include "worker_thread.h"
#include "zedx/exceptions.h"
#include "zedx/file_capture_graph.h"
#include "zedx/status.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

namespace zedx {
namespace {

// Nothing is printed from the libraries: FFmpeg's log is global, and a
// graph is the first FFmpeg user in the plug-in's process.
void silenceFfmpeg() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// After a run that delivered a single frame, how long the next run's second
// frame waits for a stop: a host that reads single frames at random would
// otherwise pay for decoding the one after each (and for the stop waiting
// on it). A host that asks for more (isStreamFinished after the first
// frame) ends the wait at once; this bounds it for one that never asks, well
// beyond what taking in one frame and stopping needs on a loaded machine.
constexpr std::chrono::microseconds kSingleFramePause{20000};

av::FrameBudget frameBudgetOf(const AVCodecParameters& codec, int cpus) {
  return av::frameBudget(
      codec.width, codec.height,
      av_image_get_buffer_size(static_cast<AVPixelFormat>(codec.format),
                               codec.width, codec.height, 1),
      cpus);
}

// The codec's name as FFmpeg knows it, else its four-character tag.
std::string codecName(const AVCodecParameters& codec) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec.codec_id);
  if (codec.codec_id != AV_CODEC_ID_NONE && descriptor != nullptr) {
    return descriptor->long_name != nullptr ? descriptor->long_name
                                            : descriptor->name;
  }
  if (codec.codec_tag != 0) {
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    av_fourcc_make_string(tag, codec.codec_tag);
    return tag;
  }
  return "unknown video codec";
}

av::SampleLayout layoutOf(FileCaptureGraph::VideoFrameFormat format) {
  return format == FileCaptureGraph::FORMAT_YCBCR444
             ? av::SampleLayout::YCbCr444
             : av::SampleLayout::Rgb;
}

struct Position {
  enum class Kind { None, Frame, Seconds };
  Kind kind = Kind::None;
  std::int64_t frame = 0;
  double seconds = 0.0;
};

}  // namespace

class FileCaptureGraph::Impl {
 public:
  explicit Impl(std::string filename) : filename(std::move(filename)) {}
  ~Impl() { reset(); }

  HRESULT render(bool useDecoderThreads);
  void reset();
  void setVideoCallback(IMediaCB* newCallback, VideoFrameFormat newFormat);
  std::string getMissingCodecName() const { return missingCodec; }
  const DXMediaInfo* getVideoInfo() const {
    return videoInfo ? &*videoInfo : nullptr;
  }
  const DXMediaInfo* getAudioInfo() const {
    return facts && facts->audio ? &*facts->audio : nullptr;
  }
  double getDurationInSeconds() const;
  std::int64_t getDurationInFrames() const;
  std::int64_t getDurationInSamples() const;
  HRESULT start();
  HRESULT stop();
  // Asked by a host that waits for more frames: also ends the pause before
  // the second frame, and lets both sides see what the callback allows.
  bool isStreamFinished() {
    handoff.hostGoesOn();
    return !source || finished.load(std::memory_order_acquire) ||
           handoff.givenUp();
  }
  void setPosition(const Position& position);
  qf_ext::GraphStatistics getStatistics() const;
  // Nested, so it reaches the graph's Impl for qf_ext::graphStatistics.
  static qf_ext::GraphStatistics statisticsOf(const FileCaptureGraph& graph) {
    return graph.impl->getStatistics();
  }

 private:
  void release();
  void stopRun();
  bool mayPause() const;
  void pauseRun();
  bool goesOn(const Position& position);
  bool resumeRun();
  void allowFrames(bool ahead);
  void startConverting();
  void applyPosition();
  void decode();
  void stream();
  void convertAhead(std::size_t thread);
  std::uint8_t* convert(const av::FrameHandoff::Item& item);
  void makeConverters(int width, int height);
  av::FrameSource::Step prepare();
  void deliver(const av::FrameHandoff::Item& item);

  const std::string filename;

  // Host thread only; while a run goes the decoding thread uses the source
  // (and through it demuxer and decoder), the streaming thread the callback,
  // and the converters go with the handoff's slots (see there); start and
  // stop order the threads.
  IMediaCB* callback = nullptr;
  VideoFrameFormat format = FORMAT_RGB24;
  std::string missingCodec;
  std::optional<av::MediaFacts> facts;
  std::optional<DXMediaInfo> videoInfo;
  Position pending;
  std::unique_ptr<av::Demuxer> demuxer;
  std::unique_ptr<av::Decoder> decoder;
  // The source uses the index, the reader and the decoder; the index the
  // reader: destroyed in that order.
  std::unique_ptr<av::PacketReader> reader;
  std::unique_ptr<av::PictureIndex> index;
  std::unique_ptr<av::FrameSource> source;
  // A reference to the first picture: what the queue carries for frames
  // without a picture (counted, or failed).
  av::FramePtr placeholder = av::makeFrame();
  // This run's callback wants no pictures: its samples have none.
  bool countRun = false;
  // What this run's callback allows (null: it does not say), and whether
  // the run decodes ahead of it.
  qf_ext::IFrameAllowance* allowance = nullptr;
  bool runsAhead = false;
  // The last run stopped only its streaming thread (see the top).
  bool paused = false;
  // How many of the handoff's slots the runs use, for this file's pictures,
  // how many converting threads they start, and how many converted
  // pictures may be out at once.
  std::size_t handoffDepth = av::kMaxHandoffFrames;
  std::size_t convertingCount = 1;
  std::size_t convertedPictures = av::kMaxHandoffFrames + 4;
  // One per handoff slot in use, so that two frames can be converted at
  // once; their pictures come from one pool, which keeps as many as the
  // pipeline holds, so that a run faults in no new pages per frame.
  std::vector<std::unique_ptr<av::FrameConverter>> converters;
  std::shared_ptr<av::SampleBufferPool> picturePool;

  // Any thread.
  av::WorkCounters counters;
  std::atomic<bool> finished{false};
  av::FrameHandoff handoff{av::kMaxHandoffFrames};
  // Host thread: how many frames the last run delivered.
  std::int64_t lastRunDelivered = 0;

  // Last, so that they are joined before anything they use goes away; each
  // is kept from its first run to the graph's end. The decoding thread's
  // stop flag interrupts the demuxer's reads.
  av::WorkerThread decodingThread{"zedx-decode"};
  std::vector<std::unique_ptr<av::WorkerThread>> convertingThreads = [] {
    std::vector<std::unique_ptr<av::WorkerThread>> made;
    for (std::size_t i = 0; i < av::kMaxConvertingThreads; ++i) {
      made.push_back(std::make_unique<av::WorkerThread>("zedx-convert"));
    }
    return made;
  }();
  av::WorkerThread thread{"zedx-stream"};
};

HRESULT FileCaptureGraph::Impl::render(bool useDecoderThreads) {
  release();
  silenceFfmpeg();
  decodingThread.rearm();
  missingCodec.clear();
  av::ResolvedSource resolved = av::resolveSource(filename);
  if (FAILED(resolved.status)) return resolved.status;

  auto newDemuxer =
      std::make_unique<av::Demuxer>(decodingThread.interruptFlag(), &counters);
  HRESULT status = newDemuxer->open(resolved.path);
  if (FAILED(status)) return status;
  AVFormatContext* context = newDemuxer->context();
  const AVCodec* codec = nullptr;
  int streamIndex =
      av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (streamIndex < 0 || codec == nullptr) {
    int any =
        av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (any < 0) return ZEDX_E_NO_VIDEO_STREAM;
    missingCodec = codecName(*context->streams[any]->codecpar);
    return VFW_E_CANNOT_RENDER;
  }
  AVStream& stream = *context->streams[streamIndex];
  av::StreamReading reading = av::openStreamReading(
      *newDemuxer, streamIndex, resolved.path, decodingThread.interruptFlag());
  if (!reading.reader) return ZEDX_E_READ_FAILED;
  av::MediaFacts newFacts = av::describeMedia(
      *newDemuxer, streamIndex, resolved.path, reading.frames,
      reading.index.slots ? reading.index.frameRate : std::nullopt);
  reading.index.nominalRate = newFacts.frameRate;
  const av::FrameBudget budget =
      frameBudgetOf(*stream.codecpar, av::usableCpus());
  auto newDecoder = std::make_unique<av::Decoder>(
      stream, *codec, useDecoderThreads, budget.decoderThreads,
      !reading.reader->headersInPackets());
  auto newIndex = std::make_unique<av::PictureIndex>(
      *reading.reader,
      av::PictureParser::forStream(*stream.codecpar,
                                   reading.reader->unitsArePictures()),
      reading.index);
  auto newSource = std::make_unique<av::FrameSource>(
      *newIndex, *reading.reader, *newDecoder, counters, budget.ringFrames);
  if (!newSource->begin()) return ZEDX_E_NO_PICTURE_DECODES;
  const AVFrame& first = newSource->firstPicture();
  if (first.width <= 0 || first.height <= 0) return ZEDX_E_READ_FAILED;
  if (av::pictureTooLarge(first.width, first.height)) {
    return ZEDX_E_PICTURE_TOO_LARGE;
  }
  if (av_frame_ref(placeholder.get(), &first) < 0) return E_OUTOFMEMORY;
  handoffDepth = budget.handoffFrames;
  convertingCount = budget.convertingThreads;
  convertedPictures = budget.convertedPictures;
  makeConverters(first.width, first.height);
  // A picture the converter cannot take fails here, at the render, and not
  // in every run with samples that come out empty.
  converters.front()->prepare(first);

  DXMediaInfo info;
  info.setVideo(first.width, first.height, av_q2d(newFacts.frameRate));
  info.setFormatName(newFacts.videoFormatName);
  videoInfo = info;
  facts = std::move(newFacts);
  demuxer = std::move(newDemuxer);
  decoder = std::move(newDecoder);
  reader = std::move(reading.reader);
  index = std::move(newIndex);
  source = std::move(newSource);
  pending = Position{};
  finished.store(false, std::memory_order_release);
  return S_OK;
}

// The threads end; the frames queued but not delivered go back to the
// source, so that the next run starts with the frame after the last one the
// callback received.
void FileCaptureGraph::Impl::stopRun() {
  // Called again with no run between (a stop, then a position, then a
  // start), it must not forget what the last run delivered; a paused run
  // counted its frames when it paused.
  const bool ran = thread.running();
  handoff.cancel();
  // A conversion waiting for a picture the host holds gives up.
  if (picturePool) picturePool->cancel();
  decodingThread.stop();
  for (const auto& converting : convertingThreads) converting->stop();
  thread.stop();
  if (picturePool) picturePool->resume();
  paused = false;
  std::optional<av::FrameHandoff::Undelivered> first =
      handoff.firstUndelivered();
  if (ran) lastRunDelivered = handoff.deliveredCount();
  // A host reading single frames and saying nothing of how many it takes:
  // the next run holds its second frame back.
  handoff.arm(lastRunDelivered == 1 ? kSingleFramePause
                                    : std::chrono::microseconds::zero(),
              handoffDepth);
  // The frames queued and not delivered come again; positions are frame
  // numbers, exact whatever the source still holds.
  if (source && first) source->positionAtFrame(first->seq);
}

void FileCaptureGraph::Impl::release() {
  stopRun();
  source.reset();
  index.reset();
  reader.reset();
  av_frame_unref(placeholder.get());
  converters.clear();
  picturePool.reset();
  decoder.reset();
  demuxer.reset();
  facts.reset();
  videoInfo.reset();
  pending = Position{};
  finished.store(false, std::memory_order_release);
}

void FileCaptureGraph::Impl::reset() {
  release();
  callback = nullptr;
}

void FileCaptureGraph::Impl::setVideoCallback(IMediaCB* newCallback,
                                              VideoFrameFormat newFormat) {
  stopRun();
  callback = newCallback;
  format = newFormat;
}

double FileCaptureGraph::Impl::getDurationInSeconds() const {
  if (!facts) throw DurationUnsupportedException("The graph is not rendered.");
  if (!facts->seconds) {
    throw DurationUnsupportedException(
        "The length of this file in seconds cannot be determined.");
  }
  return *facts->seconds;
}

std::int64_t FileCaptureGraph::Impl::getDurationInFrames() const {
  if (!facts) throw DurationUnsupportedException("The graph is not rendered.");
  if (!facts->frames) {
    throw DurationUnsupportedException(
        "This file does not state its number of frames.");
  }
  return *facts->frames;
}

std::int64_t FileCaptureGraph::Impl::getDurationInSamples() const {
  if (!facts) throw DurationUnsupportedException("The graph is not rendered.");
  if (!facts->audio) return 0;
  if (!facts->samples) {
    throw DurationUnsupportedException(
        "The length of this file's audio cannot be determined.");
  }
  return *facts->samples;
}

void FileCaptureGraph::Impl::setPosition(const Position& position) {
  if (paused && goesOn(position)) return;
  stopRun();
  pending = position;
}

// Only a run whose host took all it allowed, and which may go on: the
// streaming thread then waits for an allowance and converts nothing.
bool FileCaptureGraph::Impl::mayPause() const {
  return thread.running() && allowance != nullptr && runsAhead && !countRun &&
         !finished.load(std::memory_order_acquire) && !handoff.givenUp() &&
         allowance->framesAllowed() == 0;
}

void FileCaptureGraph::Impl::pauseRun() {
  handoff.pauseConsumer();
  thread.stop();
  lastRunDelivered = handoff.deliveredCount();
  paused = true;
}

// Whether position is the first frame queued (waiting for the decoding
// side to queue one). By time only when the frame after it is queued too,
// with a later time: the position is the last frame at or before it.
bool FileCaptureGraph::Impl::goesOn(const Position& position) {
  if (position.kind == Position::Kind::None) return true;
  const std::optional<av::FrameHandoff::Queued> first = handoff.firstQueued();
  if (!first) return false;
  if (position.kind == Position::Kind::Frame) {
    return position.frame == first->seq;
  }
  return position.seconds == first->seconds && first->later;
}

// The paused run's queue, decoded and converted meanwhile, goes to a new
// streaming run.
bool FileCaptureGraph::Impl::resumeRun() {
  if (!paused || pending.kind != Position::Kind::None || callback == nullptr ||
      !qf_ext::wantsPictures(callback) ||
      qf_ext::frameAllowance(callback) != allowance) {
    return false;
  }
  paused = false;
  finished.store(false, std::memory_order_release);
  handoff.resumeConsumer();
  allowFrames(true);
  thread.start([this] { stream(); });
  return true;
}

void FileCaptureGraph::Impl::allowFrames(bool ahead) {
  if (allowance == nullptr || countRun || allowance->framesAllowed() < 0) {
    runsAhead = false;
    return;
  }
  runsAhead = ahead;
  qf_ext::IFrameAllowance* allowed = allowance;
  handoff.allow([allowed] { return allowed->framesAllowed(); }, ahead);
}

void FileCaptureGraph::Impl::startConverting() {
  for (std::size_t i = 0; i < convertingCount; ++i) {
    convertingThreads[i]->start([this, i] { convertAhead(i); });
  }
}

void FileCaptureGraph::Impl::applyPosition() {
  Position position = pending;
  pending = Position{};
  switch (position.kind) {
    case Position::Kind::Frame:
      source->positionAtFrame(position.frame);
      break;
    case Position::Kind::Seconds:
      source->positionAtSeconds(position.seconds);
      break;
    case Position::Kind::None:
      break;
  }
}

HRESULT FileCaptureGraph::Impl::start() {
  if (!source) return ZEDX_E_NOT_RENDERED;
  if (resumeRun()) return S_OK;
  // A run that reached its end still has its threads; they end here.
  stopRun();
  decodingThread.rearm();
  finished.store(false, std::memory_order_release);
  try {
    if (converters.front()->layout() != layoutOf(format)) {
      makeConverters(converters.front()->width(), converters.front()->height());
    }
    countRun = callback != nullptr && !qf_ext::wantsPictures(callback);
    allowance =
        callback != nullptr ? qf_ext::frameAllowance(callback) : nullptr;
    // A run that wants more than one frame decodes ahead of what it takes.
    allowFrames(allowance != nullptr && allowance->framesAllowed() != 1);
    source->wantPictures(!countRun);
    if (!countRun && decoder->startThreads()) source->decoderRestarted();
    applyPosition();
    // Known before the threads start: a run with nothing to deliver is
    // finished from the start, since no post will ever come.
    if (source->available() != av::FrameSource::Step::Ready) {
      finished.store(true, std::memory_order_release);
    }
  } catch (const std::exception&) {
    finished.store(true, std::memory_order_release);
  }
  thread.start([this] { stream(); });
  startConverting();
  decodingThread.start([this] { decode(); });
  return S_OK;
}

HRESULT FileCaptureGraph::Impl::stop() {
  if (paused) return S_OK;
  if (mayPause()) {
    pauseRun();
  } else {
    stopRun();
  }
  return S_OK;
}

void FileCaptureGraph::Impl::decode() {
  using Step = av::FrameSource::Step;
  // A stop ends the loop as interrupted; only the stream's end finishes it.
  bool ended = false;
  try {
    while (handoff.waitForRoom()) {
      Step step = prepare();
      if (step == Step::Interrupted) break;
      if (step == Step::End) {
        ended = true;
        break;
      }
      // Whether this is the last frame: the host must know before its post
      // arrives. The index tells without decoding anything ahead.
      const Step following = source->following();
      if (following == Step::Interrupted) break;
      const av::FrameEntry& entry = source->current();
      const AVFrame& picture =
          entry.picture->buf[0] != nullptr ? *entry.picture : *placeholder;
      if (!handoff.push(picture, entry.seconds, entry.number,
                        following == Step::End, entry.status)) {
        break;
      }
      source->advance();
    }
  } catch (...) {
    // Nothing may leave the thread; the run ends as an end of stream.
    ended = true;
  }
  if (ended) handoff.finish();
  decodingThread.waitForStop();
}

void FileCaptureGraph::Impl::stream() {
  while (av::FrameHandoff::Item* item = handoff.take()) {
    // Known before the post of the last frame, so that the host never waits
    // for one that will not come.
    if (item->last) finished.store(true, std::memory_order_release);
    deliver(*item);
    handoff.release();
  }
  // A source that ended unexpectedly (a read error, a stream shorter than
  // it stated) ends the run as an end of stream; so does a conversion that
  // failed.
  if (handoff.drained() || handoff.givenUp()) {
    finished.store(true, std::memory_order_release);
  }
  thread.waitForStop();
}

// An interrupted read that no stop asked for (the I/O layer kept an earlier
// interrupt) is retried; the source resynchronises itself. Only a stop ends
// the run as interrupted, so a run never just falls silent.
av::FrameSource::Step FileCaptureGraph::Impl::prepare() {
  using Step = av::FrameSource::Step;
  for (int attempt = 0; attempt < 4; ++attempt) {
    Step step = source->prepare();
    if (step != Step::Interrupted || decodingThread.stopRequested()) {
      return step;
    }
  }
  return Step::End;
}

void FileCaptureGraph::Impl::convertAhead(std::size_t thread) {
  handoff.convertAhead(
      [this](const av::FrameHandoff::Item& item) { return convert(item); });
  convertingThreads[thread]->waitForStop();
}

std::uint8_t* FileCaptureGraph::Impl::convert(
    const av::FrameHandoff::Item& item) {
  std::uint8_t* bytes = converters[item.slot]->convert(*item.picture);
  av::bump(counters.framesConverted);
  return bytes;
}

// Cheap: the pool allocates a picture only when a conversion asks for one,
// and no more than the budget's converted pictures are ever out: the queued
// ones, those whose events wait in the host's queue and the one being
// written into the caller's memory. Each is kept for reuse.
void FileCaptureGraph::Impl::makeConverters(int width, int height) {
  const av::SampleLayout layout = layoutOf(format);
  std::shared_ptr<av::SampleBufferPool> pool = av::SampleBufferPool::make(
      av::FrameConverter::pictureBytes(width, height, layout),
      convertedPictures, convertedPictures);
  std::vector<std::unique_ptr<av::FrameConverter>> made;
  for (std::size_t slot = 0; slot < handoffDepth; ++slot) {
    made.push_back(
        std::make_unique<av::FrameConverter>(width, height, layout, pool));
  }
  converters = std::move(made);
  picturePool = std::move(pool);
}

void FileCaptureGraph::Impl::deliver(const av::FrameHandoff::Item& item) {
  if (callback == nullptr) return;
  if (FAILED(item.status)) {
    // A frame the file lists whose picture could not be decoded: the
    // callback learns which one, from the sample's failure.
    av::FrameSample failed(item.status);
    try {
      callback->onBuffer(item.seconds, &failed);
    } catch (...) {
      // The callback's failure is its own; the stream goes on.
    }
    av::bump(counters.framesDelivered);
    return;
  }
  // Sharing is safe here: the slot's converter converts again only after
  // the slot is released and refilled, and then into another buffer. A
  // count run's samples carry no picture.
  av::FrameSample sample([this, &item]() -> av::FrameConverter* {
    if (countRun) return nullptr;
    const std::uint8_t* bytes = handoff.convertedPicture(
        item,
        [this](const av::FrameHandoff::Item& slot) { return convert(slot); });
    return bytes != nullptr ? converters[item.slot].get() : nullptr;
  });
  try {
    callback->onBuffer(item.seconds, &sample);
  } catch (...) {
    // The callback's failure is its own; the stream goes on.
  }
  // The picture the callback shared goes back with its last holder.
  if (!countRun) converters[item.slot]->dropShared();
  av::bump(counters.framesDelivered);
}

qf_ext::GraphStatistics FileCaptureGraph::Impl::getStatistics() const {
  qf_ext::GraphStatistics statistics;
  statistics.packetsRead = counters.packetsRead.load();
  statistics.framesDecoded = counters.framesDecoded.load();
  statistics.framesDelivered = counters.framesDelivered.load();
  statistics.framesConverted = counters.framesConverted.load();
  statistics.demuxerSeeks = counters.demuxerSeeks.load();
  return statistics;
}

FileCaptureGraph::FileCaptureGraph(const std::string& filename)
    : impl(std::make_unique<Impl>(filename)) {}

FileCaptureGraph::~FileCaptureGraph() { reset(); }

HRESULT FileCaptureGraph::render(bool useDecoderThreads) {
  return impl->render(useDecoderThreads);
}

void FileCaptureGraph::reset() { impl->reset(); }

void FileCaptureGraph::setVideoCallback(IMediaCB* callback,
                                        VideoFrameFormat format) {
  impl->setVideoCallback(callback, format);
}

std::string FileCaptureGraph::getMissingCodecName() const {
  return impl->getMissingCodecName();
}

const DXMediaInfo* FileCaptureGraph::getVideoInfo() const {
  return impl->getVideoInfo();
}

const DXMediaInfo* FileCaptureGraph::getAudioInfo() const {
  return impl->getAudioInfo();
}

double FileCaptureGraph::getDurationInSeconds() const {
  return impl->getDurationInSeconds();
}

std::int64_t FileCaptureGraph::getDurationInFrames() const {
  return impl->getDurationInFrames();
}

std::int64_t FileCaptureGraph::getDurationInSamples() const {
  return impl->getDurationInSamples();
}

HRESULT FileCaptureGraph::start(bool /*unused*/) { return impl->start(); }

HRESULT FileCaptureGraph::stop() { return impl->stop(); }

bool FileCaptureGraph::isStreamFinished() const {
  return impl->isStreamFinished();
}

void FileCaptureGraph::setPositionInFrames(std::int64_t n) {
  Position position;
  position.kind = Position::Kind::Frame;
  position.frame = n;
  impl->setPosition(position);
}

void FileCaptureGraph::setPositionInSeconds(double seconds) {
  Position position;
  position.kind = Position::Kind::Seconds;
  position.seconds = seconds;
  impl->setPosition(position);
}

}  // namespace zedx

qf_ext::GraphStatistics qf_ext::graphStatistics(
    const zedx::FileCaptureGraph& graph) {
  return zedx::FileCaptureGraph::Impl::statisticsOf(graph);
}
