// The video sample-grabber callback: captures each sample into a frame
// event, or, while frames are counted, into a time-stamp-only count event.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "delivery/media_callback.h"
#include "delivery/video_frame_count_event.h"
#include "delivery/video_frame_dropped_event.h"
#include "delivery/video_frame_event.h"
#include "delivery/video_frame_processor.h"
#include "delivery/video_picture_event.h"
#include "oxframekit/frametypes.h"
#include "qf_ext/picture_demand.h"

namespace quarryflow {

// Threads as DXMediaCallback: the create* operations run on the streaming
// thread; setFrameType and setCountOnly only while the graph is stopped.
// It tells our graphs, through qf_ext::IPictureDemand, that it looks at no
// picture while counting, and through qf_ext::IFrameAllowance how many more
// frames the host takes in a run: the frames it posts (streaming thread)
// against those the host allowed (host thread), both atomics.
class DXVideoCallback : public DXMediaCallback,
                        public qf_ext::IPictureDemand,
                        public qf_ext::IFrameAllowance {
 public:
  // Neither queue nor processor is owned; both must outlive every run.
  // Starts with counting off and the RGB frame type.
  DXVideoCallback(korvutil::EventQueue* queue, IVideoFrameProcessor* processor);
  ~DXVideoCallback() override;

  // No event for a null sample; a count event while counting; a picture
  // event when the frame type is RGB and the sample shares its picture as
  // planar RGB; otherwise a frame event, or a dropped-frame event when the
  // sample cannot be captured (so the host still wakes and learns of it).
  std::unique_ptr<korvutil::IEvent> createEvent(double sampleTime,
                                                IMediaSample* sample) override;
  std::unique_ptr<VideoFrameCountEvent> createCountEvent(double sampleTime);
  // Null when the capture fails for any reason; *failure (when given) then
  // says why: E_OUTOFMEMORY, the sample's GetPointer status, E_FAIL.
  std::unique_ptr<VideoFrameEvent> createFrameEvent(double sampleTime,
                                                    IMediaSample* sample,
                                                    HRESULT* failure = nullptr);

  void setFrameType(oxframekit::frametypes::FRAMETYPE type);
  oxframekit::frametypes::FRAMETYPE getFrameType() const { return frameType; }
  void setCountOnly(bool enabled);
  bool isCountOnly() const { return countOnly; }

  // IMediaCB's, also for the IPictureDemand it offers besides.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // While counting, no sample's picture is looked at.
  bool wantsPictures() override { return !countOnly; }
  // Host thread, while the graph is stopped: the coming run ends after
  // `frames` posts (negative: no bound).
  void beginRun(std::int64_t frames);
  // Host thread, during a run: the run ends after `posts` posts in all.
  void allowPosts(std::int64_t posts);
  std::int64_t framesAllowed() override;

 private:
  IVideoFrameProcessor* processor;
  std::atomic<std::int64_t> posted{0};
  std::atomic<std::int64_t> allowed{-1};
  bool countOnly;
  oxframekit::frametypes::FRAMETYPE frameType;
};

}  // namespace quarryflow
