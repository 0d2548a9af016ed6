/*
 * Turns each delivered sample into queued frames. SampleCB converts it into `current`, lets the
 * numbering decide its index and how many repeats precede it, and has pushCopy queue those from
 * `previous` before the picture itself. The two buffers then trade places, so samples must come
 * one at a time. A dropped sample is still answered with S_OK.
 */
#include "grabber_callback.h"

#include <cstring>

namespace zedx::dshow {

HRESULT STDMETHODCALLTYPE GrabberCallback::QueryInterface(REFIID iid,
                                                          void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISampleGrabberCB)) {
    *object = static_cast<ISampleGrabberCB*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE GrabberCallback::SampleCB(double sampleTime,
                                                    IMediaSample* sample) {
  // Counted before any check, so samplesSeen includes samples that are dropped.
  ++seen;
  if (sample == nullptr || !layout) return S_OK;
  BYTE* bytes = nullptr;
  if (FAILED(sample->GetPointer(&bytes)) || bytes == nullptr) return S_OK;
  const LONG length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  const double seconds = timeBase + sampleTime;
  // Nothing may leave DirectShow's thread; a frame that cannot be kept is
  // dropped.
  try {
    current.resize(layout->outputBytes());
    if (!layout->convert(bytes, static_cast<std::size_t>(length),
                         current.data())) {
      return S_OK;
    }
    // Frames up to the sought time bypass the numbering (index -1) and do not become `previous`;
    // the first later one ends this phase and is numbered normally.
    if (soughtTime) {
      // Within a microsecond, as the times were converted twice.
      if (seconds <= *soughtTime + 1e-6) {
        pushCopy(seconds, -1, current, true);
        return S_OK;
      }
      soughtTime.reset();
    }
    const FrameNumbering::Admitted admitted = frameNumbering.admit();
    if (!previous.empty()) {
      // Spreads the repeats evenly over the gap: with the previous frame at 1.0 s, this one at 1.3
      // s as frame 7 and two repeats, copies go out at 1.1 s as frame 5 and at 1.2 s as frame 6.
      const double step = admitted.repeats > 0 ? (seconds - previousSeconds) /
                                                     (admitted.repeats + 1)
                                               : 0.0;
      for (std::int64_t r = 0; r < admitted.repeats; ++r) {
        pushCopy(previousSeconds + step * (r + 1),
                 admitted.frame - admitted.repeats + r, previous);
      }
    }
    pushCopy(seconds, admitted.frame, current);
    previous.swap(current);
    previousSeconds = seconds;
  } catch (...) {
  }
  return S_OK;
}

void GrabberCallback::pushCopy(double seconds, std::int64_t index,
                               const std::vector<std::uint8_t>& picture,
                               bool tentative) {
  // Copied because later samples overwrite both picture buffers.
  queue.push(
      seconds, index,
      [&](FrameQueue::Frame& frame) {
        frame.bytes.assign(picture.begin(), picture.end());
        return true;
      },
      tentative);
}

HRESULT STDMETHODCALLTYPE GrabberCallback::BufferCB(double /*sampleTime*/,
                                                    BYTE* /*buffer*/,
                                                    LONG /*length*/) {
  return E_NOTIMPL;
}

}  // namespace zedx::dshow
