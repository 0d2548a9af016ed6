// The DirectShow filter graph of one file: its source filter, the decoders
// DirectShow picks, a sample grabber asked for one uncompressed format, and
// a null renderer; no clock, so that it runs as fast as it decodes.
//
// Threads: the host thread builds, runs, halts, seeks and releases it;
// pollEnded runs on the graph's delivery thread while the host thread waits.
#pragma once

#include <windows.h>

#include <dshow.h>
#include <qedit.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "com.h"
#include "frame_layout.h"
#include "zedx/media_info.h"

namespace zedx::dshow {

struct GraphFacts {
  int width = 0;
  int height = 0;
  bool bottomUp = true;
  // 100-ns units per frame; 0 when no stream states it.
  REFERENCE_TIME frameDuration = 0;
  std::string videoFormatName;
  std::optional<double> seconds;
  // Stated by the source: by TIME_FORMAT_FRAME where the graph supports it,
  // else for AVI (constant rate) from the length and the frame duration.
  std::optional<std::int64_t> frames;
  // AVI: the video frames the index lists without data, in order.
  std::vector<std::int64_t> emptyFrames;
  bool seeksByFrame = false;
  std::optional<DXMediaInfo> audio;
  std::optional<std::int64_t> audioSamples;
};

// For tests: build hands the graph's IMediaSeeking to the adapter and uses
// the one it returns (Wine's sources cannot seek by frame; a test's can).
// Set while no graph is being built; an empty adapter uses the graph's own.
using SeekingAdapter =
    std::function<ComPtr<IMediaSeeking>(ComPtr<IMediaSeeking> graphs)>;
void setSeekingAdapterForTesting(SeekingAdapter adapter);

class FilterGraph {
 public:
  FilterGraph() = default;
  FilterGraph(const FilterGraph&) = delete;
  FilterGraph& operator=(const FilterGraph&) = delete;
  // Releases everything; callback is no longer called afterwards.
  ~FilterGraph();

  // Builds the graph for path with the grabber asking for format. callback
  // is not owned and must outlive this graph. On VFW_E_CANNOT_RENDER,
  // missingCodec names the video codec no decoder takes.
  HRESULT build(const std::wstring& path, GrabbedFormat format,
                ISampleGrabberCB* callback, std::string& missingCodec);
  const GraphFacts& facts() const { return graphFacts; }

  HRESULT run();
  // Stops the streams; returns once DirectShow's threads are out of the
  // filters (the callback included).
  HRESULT halt();
  // On a halted graph.
  HRESULT seekToTime(REFERENCE_TIME position);
  // On a halted graph: by frame number where supported, else by the frame's
  // time. position receives the time the next frames count from.
  HRESULT seekToFrame(std::int64_t frame, REFERENCE_TIME& position);

  // Takes the graph's pending events; true when one of them ended the
  // stream (complete or aborted).
  bool pollEnded();

 private:
  HRESULT connectVideo(IBaseFilter* source, IPin* grabberIn,
                       std::string& missingCodec);
  void addSplitter(IPin* pin, const AM_MEDIA_TYPE& type);
  std::string codecFromHeader(IBaseFilter* source);
  void learnFacts(IBaseFilter* source, const AM_MEDIA_TYPE& connected);
  void release();

  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> grabberFilter;
  ComPtr<ISampleGrabber> grabber;
  ComPtr<IBaseFilter> renderer;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaSeeking> seeking;
  ComPtr<IMediaEvent> events;
  GraphFacts graphFacts;
  bool aviSource = false;
};

}  // namespace zedx::dshow
