/*
 * Turns each non-null sample into one event on the streaming thread and keeps the numbers that
 * bound a run. createEvent goes from the cheapest form to the last resort: a bare count event, a
 * shared planar picture, a copied frame, then a dropped-frame event with the failure status.
 * beginRun and allowPosts set the bound, and framesAllowed subtracts the samples counted so far
 * from it.
 */
#include "delivery/video_callback.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "delivery/frame_capture.h"
#include "zedx/exceptions.h"

namespace quarryflow {

DXVideoCallback::DXVideoCallback(korvutil::EventQueue* queue,
                                 IVideoFrameProcessor* processor)
    : DXMediaCallback(queue),
      processor(processor),
      countOnly(false),
      frameType(oxframekit::frametypes::RGB_8_3_INTERLEAVED) {}

DXVideoCallback::~DXVideoCallback() = default;

std::unique_ptr<korvutil::IEvent> DXVideoCallback::createEvent(
    double sampleTime, IMediaSample* sample) {
  if (sample == nullptr) {
    return nullptr;
  }
  // Every sample is posted as some event, which the host services.
  posted.fetch_add(1, std::memory_order_relaxed);
  // The sample is already counted in posted, so counting mode uses up the run's allowance as well.
  if (countOnly) {
    return createCountEvent(sampleTime);
  }
  // Other frame types go straight to the copy, as does a sample that offers no shared picture.
  if (frameType == oxframekit::frametypes::RGB_8_3_INTERLEAVED) {
    try {
      if (std::shared_ptr<const qf_ext::PlanarPicture> picture =
              sharedPlanarRgb(sample)) {
        return std::make_unique<VideoPictureEvent>(
            sampleTime, std::move(picture), processor);
      }
    } catch (const std::bad_alloc&) {
      // The event did not fit: the host kit's way below fails alike and
      // posts the loss.
    }
  }
  HRESULT failure = E_FAIL;
  std::unique_ptr<korvutil::IEvent> event =
      createFrameEvent(sampleTime, sample, &failure);
  if (!event) {
    event = std::make_unique<VideoFrameDroppedEvent>(sampleTime, failure,
                                                     processor);
  }
  return event;
}

std::unique_ptr<VideoFrameCountEvent> DXVideoCallback::createCountEvent(
    double sampleTime) {
  return std::make_unique<VideoFrameCountEvent>(sampleTime, processor);
}

std::unique_ptr<VideoFrameEvent> DXVideoCallback::createFrameEvent(
    double sampleTime, IMediaSample* sample, HRESULT* failure) {
  HRESULT reason = E_FAIL;
  std::unique_ptr<korvimframe::IFrame> frame;
  try {
    // Unobtainable pixels come back as null with reason filled in, while missing media info or a
    // failed frame creation throws; the handlers below bring both to one status.
    frame = captureFrame(getMediaInfo(), frameType, sample, &reason);
  } catch (const zedx::HRException& error) {
    // Nothing on this thread may reach the user; the caller reports it.
    reason = error.getStatus();
  } catch (const std::bad_alloc&) {
    reason = E_OUTOFMEMORY;
  } catch (...) {
    reason = E_FAIL;
  }
  if (!frame) {
    if (failure != nullptr) {
      *failure = reason;
    }
    return nullptr;
  }
  return std::make_unique<VideoFrameEvent>(sampleTime, std::move(frame),
                                           processor);
}

void DXVideoCallback::beginRun(std::int64_t frames) {
  // Reset before the release store, so that a thread whose acquire load in framesAllowed sees the
  // new bound cannot still see the previous run's count.
  posted.store(0, std::memory_order_relaxed);
  allowed.store(frames, std::memory_order_release);
}

void DXVideoCallback::allowPosts(std::int64_t posts) {
  if (allowed.load(std::memory_order_relaxed) < 0) return;
  // The new value replaces the run's total and is not added to it: with 9 samples posted, raising
  // the bound from 10 to 12 leaves 12 - 9 = 3.
  allowed.store(posts, std::memory_order_release);
}

std::int64_t DXVideoCallback::framesAllowed() {
  const std::int64_t bound = allowed.load(std::memory_order_acquire);
  if (bound < 0) return -1;
  // The bound can be set below the count. With bound 4 and 5 posted the difference is -1, which
  // would be mistaken for the answer to a negative bound; the clamp makes it 0.
  return std::max<std::int64_t>(bound - posted.load(std::memory_order_relaxed),
                                0);
}

HRESULT STDMETHODCALLTYPE DXVideoCallback::QueryInterface(REFIID iid,
                                                          void** object) {
  // The casts matter: each base interface may sit at its own address within the object, and the
  // caller reads the void pointer as exactly the interface it asked for.
  if (object != nullptr &&
      std::memcmp(&iid, &qf_ext::IID_IPictureDemand, sizeof(GUID)) == 0) {
    *object = static_cast<qf_ext::IPictureDemand*>(this);
    return S_OK;
  }
  if (object != nullptr &&
      std::memcmp(&iid, &qf_ext::IID_IFrameAllowance, sizeof(GUID)) == 0) {
    *object = static_cast<qf_ext::IFrameAllowance*>(this);
    return S_OK;
  }
  return DXMediaCallback::QueryInterface(iid, object);
}

ULONG STDMETHODCALLTYPE DXVideoCallback::AddRef() {
  return DXMediaCallback::AddRef();
}

ULONG STDMETHODCALLTYPE DXVideoCallback::Release() {
  return DXMediaCallback::Release();
}

void DXVideoCallback::setFrameType(oxframekit::frametypes::FRAMETYPE type) {
  frameType = type;
}

void DXVideoCallback::setCountOnly(bool enabled) { countOnly = enabled; }

}  // namespace quarryflow
