// The video sample-grabber callback: captures each sample into a frame
// event, or, while frames are counted, into a time-stamp-only count event.
#pragma once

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
// picture while counting.
class DXVideoCallback : public DXMediaCallback, public qf_ext::IPictureDemand {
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

 private:
  IVideoFrameProcessor* processor;
  bool countOnly;
  oxframekit::frametypes::FRAMETYPE frameType;
};

}  // namespace quarryflow
