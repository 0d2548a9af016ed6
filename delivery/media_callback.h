// The common part of the sample-grabber callbacks: turns each sample into an
// event and posts it to the reader's queue.
#pragma once

#include <memory>

#include "korvutil/event_queue.h"
#include "korvutil/ievent.h"
#include "platform/imedia_sample.h"
#include "zedx/media_cb.h"
#include "zedx/media_info.h"

namespace quarryflow {

// Threads: onBuffer and createEvent run on the graph's streaming thread, only
// while the graph runs; every setter runs on the host thread while the graph
// is stopped (the graph's start and stop order the two, so no lock). The
// callback never blocks on the host thread.
//
// Ownership: the reader owns the callback and destroys it only after the
// graph was reset; the graph's AddRef and Release never end it.
class DXMediaCallback : public zedx::IMediaCB {
 public:
  ~DXMediaCallback() override;

  // Posts the event that createEvent builds, if any; the queue owns it from
  // then on. A failure to build or post an event leaves toward the graph.
  void onBuffer(double sampleTime, IMediaSample* sample) override;

  // A new event for the sample, or null when the sample yields none.
  virtual std::unique_ptr<korvutil::IEvent> createEvent(
      double sampleTime, IMediaSample* sample) = 0;

  // Keeps its own copy, which outlives the graph's reset and destruction.
  void setMediaInfo(const zedx::DXMediaInfo& info);
  // The kept copy, or null before setMediaInfo; owned by the callback.
  const zedx::DXMediaInfo* getMediaInfo() const;

 protected:
  // queue is not owned and must outlive every run of the graph.
  explicit DXMediaCallback(korvutil::EventQueue* queue);

 private:
  korvutil::EventQueue* queue;
  std::unique_ptr<zedx::DXMediaInfo> mediaInfo;
};

}  // namespace quarryflow
