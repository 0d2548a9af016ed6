// A callback that records what the graph delivers, and a driver that runs
// the graph the way the plug-in does: check isStreamFinished, otherwise wait
// (here at most 5 s) for the next post.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qf_ext/picture_demand.h"
#include "qf_ext/shared_picture.h"
#include "zedx/file_capture_graph.h"
#include "zedx/media_cb.h"

namespace qf_test::graph {

struct Delivered {
  double seconds = 0.0;
  std::int64_t index = -1;  // the stamp read from the pixels, -1 unread
};

enum class Reading {
  Stamp,      // GetPointer, then read the frame's stamp
  CountOnly,  // never GetPointer, as the plug-in does while counting
};

// Counting, it offers qf_ext::IPictureDemand and wants no pictures; reading,
// it offers nothing, as a callback that knows nothing of our graphs, until
// allowCalls makes it offer qf_ext::IFrameAllowance, as the plug-in does.
class FrameCollector final : public zedx::IMediaCB,
                             public qf_ext::IPictureDemand,
                             public qf_ext::IFrameAllowance {
 public:
  explicit FrameCollector(zedx::FileCaptureGraph::VideoFrameFormat format,
                          Reading reading = Reading::Stamp);
  ~FrameCollector() override;

  // The frame size, from the rendered graph; only while it is stopped.
  void setSize(int width, int height);
  void onBuffer(double sampleTime, IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return IMediaCB::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return IMediaCB::Release(); }
  bool wantsPictures() override { return false; }
  // From now on (asked for at a start) it says how many frames it takes:
  // `calls` onBuffer calls in all, counted from the first.
  void allowCalls(std::int64_t calls);
  std::int64_t framesAllowed() override;

  // Frames delivered since the last take, oldest first.
  std::vector<Delivered> take();
  std::size_t pendingCount();
  // Waits until a post newer than the last wait arrived or the time passes;
  // false on time-out. Like an auto-reset event: a post while nobody waits
  // makes the next wait return at once.
  bool waitForPost(std::chrono::milliseconds limit);
  // Every onBuffer call so far, also after take().
  std::int64_t calls();

  // Makes onBuffer sleep this long per frame (a slow host).
  void setDelay(std::chrono::microseconds delay);
  // Called on the streaming thread as each onBuffer begins, to look at the
  // graph as the host would when the post arrives.
  void setProbe(std::function<void()> probe);
  // Called on the streaming thread as each onBuffer ends, its picture read.
  void setEndProbe(std::function<void()> probe);
  // From the nth onBuffer call after this one on, each call, once its frame
  // is recorded and posted, waits for releaseHold(): the streaming thread
  // cannot deliver further, so the graph decodes no further than its
  // bounded decode-ahead, however late the host stops. 0: no hold.
  void holdAfter(std::int64_t n);
  void releaseHold();
  // The packed sample bytes (height rows of stride bytes) and the planar
  // R, G, B picture of the first frame delivered after this call.
  void keepNextPicture();
  bool pictureKept();
  const std::vector<std::uint8_t>& keptSample() const { return sample; }
  const std::vector<std::uint8_t>& keptPlanarRgb() const { return planar; }
  int stride() const { return rowStride; }
  // From now on each onBuffer that reads its stamp also takes the sample's
  // planar RGB picture as shared (qf_ext::ISharedPicture) and keeps it, as
  // the plug-in's capture does; a sample that does not share keeps a null.
  void keepSharedPictures();
  std::vector<std::shared_ptr<const qf_ext::PlanarPicture>> sharedPictures();

 private:
  const zedx::FileCaptureGraph::VideoFrameFormat format;
  const Reading reading;
  // Set while the graph is stopped; read by the streaming thread.
  int width = 0;
  int height = 0;
  int rowStride = 0;
  std::vector<std::uint8_t> scratchPlanar;
  std::atomic<std::int64_t> allowedCalls{-1};  // -1: it offers none
  std::atomic<std::int64_t> callsBegun{0};

  std::mutex mutex;
  std::condition_variable posted;
  std::condition_variable unheld;
  // Guarded by mutex:
  std::vector<Delivered> frames;
  bool signalled = false;
  std::int64_t callCount = 0;
  std::chrono::microseconds delay{0};
  std::function<void()> probe;
  std::function<void()> endProbe;
  std::int64_t holdFrom = 0;  // the call count from which calls wait; 0 none
  bool released = true;
  bool keepNext = false;
  bool keepShared = false;
  std::vector<std::shared_ptr<const qf_ext::PlanarPicture>> shared;
  bool kept = false;
  std::vector<std::uint8_t> sample;
  std::vector<std::uint8_t> planar;
};

// BT.601 video-range YCbCr to RGB, the integer form the plug-in applies to
// format 1 samples.
void yCbCrToRgb(std::uint8_t y, std::uint8_t cb, std::uint8_t cr,
                std::uint8_t rgb[3]);

// Packed sample rows (stride apart) to planar R, G, B; YCbCr samples are
// turned into RGB on the way.
void samplePlanes(const std::uint8_t* sample, int width, int height, int stride,
                  bool yCbCr, std::uint8_t* planarRgb);

struct HostRun {
  std::vector<Delivered> frames;
  bool finished = false;     // the run ended at the end of the stream
  bool leftWaiting = false;  // no post for 5 s before the end
  bool finishedAtStart = false;
};

enum class Stop {
  Late,    // the graph streams on until the host gets to stop it
  OnTime,  // the streaming thread is held after the wanted frame (holdAfter)
};

// start, then wait like the plug-in until `wanted` frames have arrived or
// the stream is finished, then stop. Frames are those delivered by the stop.
HostRun runLikeHost(
    zedx::FileCaptureGraph& graph, FrameCollector& collector,
    std::int64_t wanted = std::numeric_limits<std::int64_t>::max(),
    Stop stop = Stop::Late);

// A rendered graph for path with the collector installed, or a failure.
struct OpenGraph {
  // The collector outlives the graph that calls it.
  std::unique_ptr<FrameCollector> collector;
  std::unique_ptr<zedx::FileCaptureGraph> graph;
};
OpenGraph openGraph(const std::string& path,
                    zedx::FileCaptureGraph::VideoFrameFormat format =
                        zedx::FileCaptureGraph::FORMAT_RGB24,
                    Reading reading = Reading::Stamp);

}  // namespace qf_test::graph
