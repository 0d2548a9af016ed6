// The sample grabber's callback: converts every sample DirectShow's
// streaming thread hands it into the frame queue, with its time made
// absolute.
#pragma once

#include <windows.h>

#include <qedit.h>

#include <atomic>
#include <optional>

#include "frame_layout.h"
#include "frame_queue.h"

namespace zedx::dshow {

// A COM object whose life belongs to the graph: reference counting is fixed,
// and the graph removes it from the grabber before destroying it.
class GrabberCallback final : public ISampleGrabberCB {
 public:
  explicit GrabberCallback(FrameQueue& queue) : queue(queue) {}

  // Host thread, while no sample flows.
  void setLayout(const FrameLayout& newLayout) { layout = newLayout; }
  // Sample times after a seek count from the seek point; adding it gives
  // every frame the same time in every run. Host thread, while no sample
  // flows.
  void setTimeBase(double seconds) { timeBase = seconds; }

  std::int64_t samplesSeen() const { return seen.load(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SampleCB(double sampleTime,
                                     IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer,
                                     LONG length) override;

 private:
  FrameQueue& queue;
  std::optional<FrameLayout> layout;
  double timeBase = 0.0;
  std::atomic<std::int64_t> seen{0};
};

}  // namespace zedx::dshow
