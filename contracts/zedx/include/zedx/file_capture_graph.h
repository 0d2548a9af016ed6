// The playback graph of one file, with a sample grabber on its video stream.
//
// Threads: every operation is called on one host thread, one at a time. The
// graph runs its own streaming thread between start() and the return of
// stop(); that thread calls the installed callback's onBuffer and never
// blocks on the host. What the host wrote before start() is visible to that
// run's callbacks; all of them have returned when stop() returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hresult.h"
#include "zedx/media_cb.h"
#include "zedx/media_info.h"

namespace zedx {

// Virtual operations in the wrapper's slot order; of them the plug-in calls
// only the destructor and render, the others are the wrapper's own steps.
class CaptureGraph {
 public:
  CaptureGraph(const CaptureGraph&) = delete;
  CaptureGraph& operator=(const CaptureGraph&) = delete;
  virtual ~CaptureGraph();

  virtual HRESULT render(bool flag);

 protected:
  CaptureGraph() = default;

  // Our graphs are built otherwise: these answer E_NOTIMPL.
  virtual HRESULT initMediaSection();
  virtual HRESULT uninitMediaSection();
  virtual HRESULT renderMediaSection();
  virtual HRESULT unrenderMediaSection();
  virtual HRESULT resetMediaSection();
  virtual HRESULT preStart(bool flag);
  virtual HRESULT deconstruct();
  virtual HRESULT createFoundation();
  virtual HRESULT destroyFoundation();
  virtual HRESULT unrender();
};

class FileCaptureGraph : public CaptureGraph {
 public:
  // Samples of format 0 are packed RGB24, of format 1 packed YCbCr 4:4:4
  // (8 bits each); rows top first, each padded to a multiple of 4 bytes.
  enum VideoFrameFormat { FORMAT_RGB24 = 0, FORMAT_YCBCR444 = 1 };

  // An unrendered graph for the file; touches nothing yet.
  explicit FileCaptureGraph(const std::string& filename);
  // Stops and releases everything; never calls the callback.
  ~FileCaptureGraph() override;

  // Opens the file and prepares decoding and conversion. Returns a negative
  // status on failure; VFW_E_CANNOT_RENDER when no decoder exists (then
  // getMissingCodecName names it). Throws FilterCreationException when a
  // decoder or converter cannot be created. useDecoderThreads true decodes
  // with the decoder's own frame and slice threads, false on the graph's
  // decoding thread alone.
  HRESULT render(bool useDecoderThreads) override;

  // Stops, releases decoder and demuxer, forgets the callback: afterwards
  // the graph never calls the callback again, also while it is destroyed.
  void reset();

  // No ownership: callback must outlive its use (until reset or destruction).
  void setVideoCallback(IMediaCB* callback, VideoFrameFormat format);
  std::string getMissingCodecName() const;

  // Owned by the graph; null when there is no such stream.
  const DXMediaInfo* getVideoInfo() const;
  const DXMediaInfo* getAudioInfo() const;

  // Exact values only; DurationUnsupportedException when unknown.
  double getDurationInSeconds() const;
  std::int64_t getDurationInFrames() const;
  std::int64_t getDurationInSamples() const;

  // Starts the streaming thread from the current position; clears an earlier
  // finished state. Its argument is not used.
  HRESULT start(bool unused);
  // Ends and joins the streaming thread; idempotent. A later start without a
  // position call goes on with the frame after the last one delivered.
  HRESULT stop();
  // True no later than when the final frame is handed to onBuffer, and from
  // start on when nothing is left to deliver. Asked during a run, it also
  // tells the graph that the host waits for more frames.
  bool isStreamFinished() const;

  // On a stopped graph. The next run delivers frame n first.
  void setPositionInFrames(std::int64_t n);
  // On a stopped graph. The next run delivers first the last frame whose
  // time stamp is at or before seconds (the first frame when seconds
  // precedes all), then every frame after it.
  void setPositionInSeconds(double seconds);

  class Impl;

 private:
  std::unique_ptr<Impl> impl;
};

}  // namespace zedx
