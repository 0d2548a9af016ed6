// A scripted stand-in for the graph wrapper's FileCaptureGraph, for tests of
// the plug-in. Link zedx_fake instead of the real zedx (never both).
//
// The test sets a Script before it creates a reader; every FileCaptureGraph
// built afterwards copies it. Between start and stop the graph runs a real
// streaming thread that hands the scripted frames to the installed callback,
// with the real graph's positioning, end-of-stream and stop semantics, and
// the faults the script asks for. Every host-thread call is recorded in
// log(), in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/hresult.h"
#include "zedx/media_info.h"

namespace zedx::fake {

// The value of byte `channel` (0..2) of pixel (x, y) in the sample of frame
// `frame`. Called on the streaming thread; must be thread-safe.
using PixelFunction =
    std::function<std::uint8_t(std::int64_t frame, int x, int y, int channel)>;

// The default picture: every byte depends on the frame number, the position
// and the channel, so a frame written at the wrong place or a wrong frame
// shows. Distinct for frame numbers below 256.
std::uint8_t indexPattern(std::int64_t frame, int x, int y, int channel);

// What padding bytes of a sample row hold, so that a copy of them shows.
inline constexpr std::uint8_t kPaddingByte = 0xEE;

struct Script {
  // --- Opening ---------------------------------------------------------
  // render's status by the video frame format last installed (0 or 1).
  HRESULT renderStatus[2] = {S_OK, S_OK};
  // By render call (0 = first): the message of a FilterCreationException
  // that call throws.
  std::map<int, std::string> filterFailureAt;
  std::string missingCodecName;
  std::optional<DXMediaInfo> videoInfo;
  std::optional<DXMediaInfo> audioInfo;
  // Absent: the length getter throws DurationUnsupportedException.
  std::optional<double> durationInSeconds;
  std::optional<std::int64_t> durationInFrames;
  std::optional<std::int64_t> durationInSamples;

  // --- Running ---------------------------------------------------------
  // By start call (0 = first) / stop call: the status it returns. A failed
  // start starts no run.
  std::map<int, HRESULT> startStatusAt;
  std::map<int, HRESULT> stopStatusAt;
  // The stated time stamp of every frame; their number is the file's.
  std::vector<double> frameTimes;
  PixelFunction pixels = indexPattern;
  // By frame: GetPointer returns this status (with a null address; S_OK
  // means a null address with success).
  std::map<std::int64_t, HRESULT> pointerFailure;
  // By frame: handed over a second time right after the first, with this
  // time stamp.
  std::map<std::int64_t, double> repeatWithTime;
  // setPositionInSeconds starts this many frames before the frame it
  // should start at (allowed: "that time or earlier").
  int earlierOnTimeSeek = 0;
  // By run (0 = first successful start): after this many hand-overs the
  // run delivers nothing more until stop.
  std::map<int, std::int64_t> stallAfter;
  // By run: after this many hand-overs the run raises the user's interrupt,
  // then delivers nothing more until stop.
  std::map<int, std::int64_t> interruptAfter;
  // By run: every time stamp handed over is later by this many seconds
  // (damaged stamps that two runs read differently).
  std::map<int, double> timeShiftInRun;
  // By run: the stream ends after this many hand-overs, the last one
  // announced as the real graph does (a stream that a later run finds
  // shorter).
  std::map<int, std::int64_t> endAfterInRun;
  // Hand over one frame per host batch: the next frame goes only after the
  // host asked isStreamFinished (it does so after servicing a batch), or
  // right away after a sample scripted to fail GetPointer (it posts only its
  // drop).
  bool lockstep = false;
  // When stop is called on a running graph, this many more frames are still
  // handed over before the thread ends (frames decoded ahead).
  int aheadOnStop = 0;
  // The RGB format's samples also share their picture as planar RGB
  // (qf_ext::ISharedPicture), as the FFmpeg graph's do.
  bool sharePlanes = false;
};

// A script for a video of `frames` frames of width x height at fps, time
// stamps i / fps, with a stated duration. framesStated: whether the graph
// states the length in frames.
Script makeScript(int width, int height, std::int64_t frames, double fps = 25.0,
                  bool framesStated = true);

// Graphs created from now on use script. Also clears the log.
void setScript(const Script& script);

// Host-thread calls on every fake graph, in order: "reset",
// "setVideoCallback(F)", "render(format=F,flag=B)", "start", "stop",
// "setPositionInFrames(N)", "setPositionInSeconds(T)" (T with %.17g),
// "destroyed".
std::vector<std::string> log();
void clearLog();
// The log entry setPositionInSeconds(seconds) makes.
std::string positionInSecondsCall(double seconds);
std::string positionInFramesCall(std::int64_t frame);
// How often entry occurs in the log.
std::size_t countInLog(const std::string& entry);

// Streaming threads alive right now, over all fake graphs.
int runningThreads();
// Frames handed to a callback since setScript, over all fake graphs, and
// the frame numbers in hand-over order.
std::vector<std::int64_t> handedOver();

// The bytes of one sample of frame as the graph hands it over: height rows
// of width x 3 bytes, each padded with kPaddingByte to a multiple of 4.
std::vector<std::uint8_t> makeSample(const Script& script, std::int64_t frame);
// Row distance of a sample of width pixels.
std::size_t sampleStride(int width);
// The host's planar layout ([3][height][width]) of frame's picture as the
// pixel function states it, without any conversion.
std::vector<std::uint8_t> planarPicture(const Script& script,
                                        std::int64_t frame);

}  // namespace zedx::fake
