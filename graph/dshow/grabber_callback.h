// The sample grabber's callback: converts every sample DirectShow's
// streaming thread hands it into the frame queue, numbered and with its time
// made absolute.
#pragma once

#include <windows.h>

#include <qedit.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "frame_layout.h"
#include "frame_numbering.h"
#include "frame_queue.h"

namespace zedx::dshow {

// A COM object whose life belongs to the graph: reference counting is fixed,
// and the graph removes it from the grabber before destroying it.
class GrabberCallback final : public ISampleGrabberCB {
 public:
  explicit GrabberCallback(FrameQueue& queue) : queue(queue) {}

  // The set-up calls run on the host thread while no sample flows.
  void setLayout(const FrameLayout& newLayout) { layout = newLayout; }
  // Sample times after a seek count from the seek point; adding it gives
  // every frame the same time in every run.
  void setTimeBase(double seconds) { timeBase = seconds; }
  // After a seek by time DirectShow also delivers frames before the time:
  // of those only the last one stamped at or before it is kept (each one
  // queued tentatively, replacing the one before).
  void setSoughtTime(std::optional<double> seconds) { soughtTime = seconds; }
  FrameNumbering& numbering() { return frameNumbering; }
  // A new stream: no sample before it is repeated.
  void restart() { previous.clear(); }

  std::int64_t samplesSeen() const { return seen.load(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SampleCB(double sampleTime,
                                     IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer,
                                     LONG length) override;

 private:
  void pushCopy(double seconds, std::int64_t index,
                const std::vector<std::uint8_t>& picture,
                bool tentative = false);

  FrameQueue& queue;
  std::optional<FrameLayout> layout;
  double timeBase = 0.0;
  std::optional<double> soughtTime;
  FrameNumbering frameNumbering;
  // DirectShow's thread: this sample converted, and the one before it (for
  // frames that repeat it).
  std::vector<std::uint8_t> current;
  std::vector<std::uint8_t> previous;
  double previousSeconds = 0.0;
  std::atomic<std::int64_t> seen{0};
};

}  // namespace zedx::dshow
