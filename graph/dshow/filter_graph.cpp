/*
 * Builds a graph that pulls uncompressed video frames out of a file, and collects what the file
 * says about itself. build places the source, grabber and renderer, has connectVideo join them,
 * lets learnFacts read the media types, and then asks the graph for its length and seeking
 * abilities. When no connection forms, the same enumeration helpers look for the reason, from a
 * missing codec to a file that is not media. Seeking later depends on the frame duration and
 * frame-seeking flag found during build, so build must succeed before run or either seek call.
 * Outside a frame-based call, the seeking interface is kept in media time.
 */
#include "filter_graph.h"

#include "avi_header.h"

#include <dvdmedia.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "zedx/exceptions.h"
#include "zedx/status.h"

// In libstrmiids, but declared by no header.
EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;

namespace zedx::dshow {

namespace {

// An empty result stands for a null filter, a failed enumeration and a filter without such pins
// alike, so callers only test for empty.
std::vector<ComPtr<IPin>> pinsOf(IBaseFilter* filter, PIN_DIRECTION wanted) {
  std::vector<ComPtr<IPin>> pins;
  IEnumPins* raw = nullptr;
  if (filter == nullptr || FAILED(filter->EnumPins(&raw))) return pins;
  ComPtr<IEnumPins> list(raw);
  IPin* pin = nullptr;
  while (list->Next(1, &pin, nullptr) == S_OK) {
    ComPtr<IPin> owned(pin);
    PIN_DIRECTION direction;
    if (SUCCEEDED(owned->QueryDirection(&direction)) && direction == wanted) {
      pins.push_back(std::move(owned));
    }
  }
  return pins;
}

// Lists the types the pin offers, which need not include the one it is connected with. A pin that
// cannot enumerate yields an empty list.
std::vector<MediaTypePtr> mediaTypesOf(IPin* pin) {
  std::vector<MediaTypePtr> types;
  IEnumMediaTypes* raw = nullptr;
  if (FAILED(pin->EnumMediaTypes(&raw))) return types;
  ComPtr<IEnumMediaTypes> list(raw);
  AM_MEDIA_TYPE* type = nullptr;
  while (list->Next(1, &type, nullptr) == S_OK) types.emplace_back(type);
  return types;
}

std::vector<ComPtr<IBaseFilter>> filtersOf(IGraphBuilder* graph) {
  std::vector<ComPtr<IBaseFilter>> filters;
  IEnumFilters* raw = nullptr;
  if (FAILED(graph->EnumFilters(&raw))) return filters;
  ComPtr<IEnumFilters> list(raw);
  IBaseFilter* filter = nullptr;
  while (list->Next(1, &filter, nullptr) == S_OK) filters.emplace_back(filter);
  return filters;
}

// The result points into the type's own format block, so it is valid only while that type lives.
// The size is checked before the cast because the block's length comes from whichever filter
// filled it in. Null means there is no usable video header.
const BITMAPINFOHEADER* bitmapOf(const AM_MEDIA_TYPE& type) {
  if (type.pbFormat == nullptr) return nullptr;
  if (IsEqualGUID(type.formattype, FORMAT_VideoInfo) &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
  }
  if (IsEqualGUID(type.formattype, FORMAT_VideoInfo2) &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
  }
  return nullptr;
}

// Returns 100-ns units, with 0 for unknown; callers test for a value above 0 before dividing by
// it.
REFERENCE_TIME frameDurationOf(const AM_MEDIA_TYPE& type) {
  if (type.pbFormat == nullptr) return 0;
  if (IsEqualGUID(type.formattype, FORMAT_VideoInfo) &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)
        ->AvgTimePerFrame;
  }
  if (IsEqualGUID(type.formattype, FORMAT_VideoInfo2) &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    return reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)
        ->AvgTimePerFrame;
  }
  return 0;
}

// A subtype made from a four-character code ("XXXX-0000-0010-8000-
// 00AA00389B71") names its codec by that code.
std::string fourccName(DWORD code) {
  // The lowest byte is the first character: 0x34363248 gives 48, 32, 36, 34 in hex, which reads
  // "H264". A byte outside printable ASCII rejects the whole code, so numeric values such as 0
  // give an empty name and the caller tries something else.
  std::string name;
  for (int shift = 0; shift < 32; shift += 8) {
    const char c = static_cast<char>((code >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) return "";
    name.push_back(c);
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Tries the subtype first, then the compression field of the bitmap header, and ends with a fixed
// text. The result is therefore never empty, which connectVideo relies on when it takes a
// non-empty name as proof of a video stream.
std::string codecNameOf(const AM_MEDIA_TYPE& type) {
  static const GUID kFourccBase = {
      0x00000000,
      0x0000,
      0x0010,
      {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  const GUID& subtype = type.subtype;
  // Data1 is left out of the comparison because it carries the code itself; the other fields must
  // match the common base.
  if (subtype.Data2 == kFourccBase.Data2 &&
      subtype.Data3 == kFourccBase.Data3 &&
      std::equal(std::begin(subtype.Data4), std::end(subtype.Data4),
                 std::begin(kFourccBase.Data4))) {
    std::string name = fourccName(subtype.Data1);
    if (!name.empty()) return name;
  }
  if (const BITMAPINFOHEADER* bitmap = bitmapOf(type)) {
    std::string name = fourccName(bitmap->biCompression);
    if (!name.empty()) return name;
  }
  return "unknown video codec";
}

std::string audioFormatName(WORD tag) {
  switch (tag) {
    case WAVE_FORMAT_PCM:
      return "PCM";
    case 0x0050:
      return "MPEG Audio Layer 2";
    case 0x0055:
      return "MPEG Audio Layer 3";
    case 0x0160:
      return "Windows Media Audio 1";
    case 0x0161:
      return "Windows Media Audio 2";
    default:
      break;
  }
  // A WORD prints as exactly four hex digits, so the text takes 19 characters and the terminator:
  // tag 0x2000 gives "audio format 0x2000".
  char text[32];
  std::snprintf(text, sizeof text, "audio format 0x%04X",
                static_cast<unsigned>(tag));
  return text;
}

bool isVideo(const AM_MEDIA_TYPE& type) {
  return IsEqualGUID(type.majortype, MEDIATYPE_Video);
}

bool isFileNotFound(HRESULT status) {
  return status == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         status == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ||
         status == VFW_E_NOT_FOUND;
}

// One adapter shared by every graph in the process, constructed on first use. Access to it is not
// locked.
SeekingAdapter& seekingAdapter() {
  static SeekingAdapter adapter;
  return adapter;
}

// On failure the pointer is null and status keeps the reason, which build puts in its exception.
// COM must already be initialized on the calling thread.
template <typename T>
ComPtr<T> create(REFCLSID clsid, REFIID iid, HRESULT& status) {
  void* object = nullptr;
  status = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &object);
  return SUCCEEDED(status) ? ComPtr<T>(static_cast<T*>(object)) : nullptr;
}

}  // namespace

void setSeekingAdapterForTesting(SeekingAdapter adapter) {
  seekingAdapter() = std::move(adapter);
}

FilterGraph::~FilterGraph() { release(); }

void FilterGraph::release() {
  // Stopping comes first, so that no streaming thread is still inside the filters when the
  // callback and the interfaces go. The null checks let this run on a graph that was never built
  // or only partly built.
  if (control) control->Stop();
  // The grabber lets go of the callback before anything else goes.
  if (grabber) grabber->SetCallback(nullptr, 0);
  events.reset();
  seeking.reset();
  control.reset();
  grabber.reset();
  renderer.reset();
  grabberFilter.reset();
  graph.reset();
}

// Throws when a DirectShow component cannot be created or set up, and returns a failure code when
// the file is the problem. After either, the partly built graph stays until the next build or the
// destructor releases it. missingCodec must come in empty: connectVideo keeps a name that is
// already there and would report it.
HRESULT FilterGraph::build(const std::wstring& path, GrabbedFormat format,
                           ISampleGrabberCB* callback,
                           std::string& missingCodec) {
  release();
  graphFacts = GraphFacts{};
  HRESULT status = S_OK;
  graph = create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder, status);
  if (!graph) throw FilterCreationException(status, "");

  // The source DirectShow picks for the file (by extension and content);
  // also the one whose positioning works for ASF.
  IBaseFilter* rawSource = nullptr;
  status = graph->AddSourceFilter(path.c_str(), L"Source", &rawSource);
  if (FAILED(status)) {
    return isFileNotFound(status) ? VFW_E_NOT_FOUND : ZEDX_E_NOT_MEDIA_FILE;
  }
  ComPtr<IBaseFilter> source(rawSource);

  grabberFilter =
      create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter, status);
  if (!grabberFilter) throw FilterCreationException(status, "");
  grabber =
      queryInterface<ISampleGrabber>(grabberFilter.get(), IID_ISampleGrabber);
  renderer = create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter, status);
  if (!grabber || !renderer) throw FilterCreationException(status, "");

  AM_MEDIA_TYPE wanted{};
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype =
      format == GrabbedFormat::Bgr24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_YUY2;
  wanted.formattype = FORMAT_VideoInfo;
  // The wanted type has to be set before the pins connect, since it steers which decoder or
  // converter DirectShow inserts. Callback method 0 selects SampleCB, and buffering is off because
  // the callback reads the samples directly. The chain stops at the first failure, so status holds
  // that one's code.
  if (FAILED(status = grabber->SetMediaType(&wanted)) ||
      FAILED(status = grabber->SetBufferSamples(FALSE)) ||
      FAILED(status = grabber->SetOneShot(FALSE)) ||
      FAILED(status = grabber->SetCallback(callback, 0)) ||
      FAILED(status = graph->AddFilter(grabberFilter.get(), L"Grabber")) ||
      FAILED(status = graph->AddFilter(renderer.get(), L"Null"))) {
    throw FilterCreationException(status, "");
  }

  std::vector<ComPtr<IPin>> grabberIn =
      pinsOf(grabberFilter.get(), PINDIR_INPUT);
  std::vector<ComPtr<IPin>> grabberOut =
      pinsOf(grabberFilter.get(), PINDIR_OUTPUT);
  std::vector<ComPtr<IPin>> rendererIn = pinsOf(renderer.get(), PINDIR_INPUT);
  if (grabberIn.empty() || grabberOut.empty() || rendererIn.empty()) {
    throw FilterCreationException(E_UNEXPECTED, "");
  }
  status = connectVideo(source.get(), grabberIn.front().get(), missingCodec);
  if (FAILED(status)) return status;
  // A direct connection inserts no filter, so nothing after the grabber can change the format.
  status = graph->ConnectDirect(grabberOut.front().get(),
                                rendererIn.front().get(), nullptr);
  if (FAILED(status)) return VFW_E_CANNOT_CONNECT;

  AM_MEDIA_TYPE connected{};
  status = grabber->GetConnectedMediaType(&connected);
  if (FAILED(status)) return status;
  // learnFacts reads the format block that freeMediaType gives back, so it has to run before it.
  // The subtype is compared before that too.
  learnFacts(source.get(), connected);
  const bool matches = IsEqualGUID(connected.subtype, wanted.subtype);
  freeMediaType(connected);
  if (!matches || graphFacts.width <= 0 || graphFacts.height <= 0) {
    return VFW_E_CANNOT_CONNECT;
  }

  control = queryInterface<IMediaControl>(graph.get(), IID_IMediaControl);
  seeking = queryInterface<IMediaSeeking>(graph.get(), IID_IMediaSeeking);
  if (seeking && seekingAdapter())
    seeking = seekingAdapter()(std::move(seeking));
  events = queryInterface<IMediaEvent>(graph.get(), IID_IMediaEvent);
  auto filter = queryInterface<IMediaFilter>(graph.get(), IID_IMediaFilter);
  if (!control || !seeking || !events || !filter) {
    throw FilterCreationException(E_NOINTERFACE, "");
  }
  // Without a clock nothing waits for presentation times.
  filter->SetSyncSource(nullptr);

  LONGLONG duration = 0;
  // The length is in 100-ns units here, so 50000000 becomes 5.0 seconds. A failed call or a length
  // of 0 leaves seconds unset.
  if (SUCCEEDED(seeking->GetDuration(&duration)) && duration > 0) {
    graphFacts.seconds = static_cast<double>(duration) / 1e7;
  }
  graphFacts.seeksByFrame =
      seeking->IsFormatSupported(&TIME_FORMAT_FRAME) == S_OK;
  if (graphFacts.seeksByFrame &&
      SUCCEEDED(seeking->SetTimeFormat(&TIME_FORMAT_FRAME))) {
    LONGLONG frames = 0;
    if (SUCCEEDED(seeking->GetDuration(&frames)) && frames > 0) {
      graphFacts.frames = frames;
    }
    // Back to media time, since seekToTime passes 100-ns positions and would otherwise have them
    // read as frame numbers.
    seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  }
  // An AVI stream has a constant rate: its length in frames is exact.
  if (!graphFacts.frames && aviSource && graphFacts.frameDuration > 0 &&
      duration > 0) {
    // Adding half a frame rounds to the nearest count. With a length of 999999 and 333667 per
    // frame, plain division gives 2, while (999999 + 166833) / 333667 gives 3.
    graphFacts.frames =
        (duration + graphFacts.frameDuration / 2) / graphFacts.frameDuration;
  }
  if (graphFacts.audio && graphFacts.seconds) {
    // For example, 2.5 seconds at 44100 Hz gives 110250 samples per channel.
    graphFacts.audioSamples = std::llround(
        *graphFacts.seconds * graphFacts.audio->getAudioSampleRate());
  }
  return S_OK;
}

// Tries each output pin of the source until one reaches the grabber through
// whatever splitter and decoder DirectShow finds. When none does, the video
// types that were on offer tell whether a codec is missing.
HRESULT FilterGraph::connectVideo(IBaseFilter* source, IPin* grabberIn,
                                  std::string& missingCodec) {
  for (const ComPtr<IPin>& pin : pinsOf(source, PINDIR_OUTPUT)) {
    if (SUCCEEDED(graph->Connect(pin.get(), grabberIn))) return S_OK;
  }
  // A byte-stream source: put in a splitter for it, to see which streams
  // the file has.
  for (const ComPtr<IPin>& pin : pinsOf(source, PINDIR_OUTPUT)) {
    for (const MediaTypePtr& type : mediaTypesOf(pin.get())) {
      if (IsEqualGUID(type->majortype, MEDIATYPE_Stream)) {
        addSplitter(pin.get(), *type);
        // One splitter per pin is enough, and a pin can take only one connection.
        break;
      }
    }
  }
  // Separates a file with streams but no video from one in which no stream was recognized at all.
  bool anyType = false;
  for (const ComPtr<IBaseFilter>& filter : filtersOf(graph.get())) {
    // The grabber and renderer belong to this graph's own set-up; their types say nothing about
    // the file.
    if (filter.get() == grabberFilter.get() || filter.get() == renderer.get()) {
      continue;
    }
    for (const ComPtr<IPin>& pin : pinsOf(filter.get(), PINDIR_OUTPUT)) {
      for (const MediaTypePtr& type : mediaTypesOf(pin.get())) {
        if (IsEqualGUID(type->majortype, MEDIATYPE_Stream)) continue;
        anyType = true;
        // The first video type found names the codec; later ones do not replace it.
        if (isVideo(*type) && missingCodec.empty()) {
          missingCodec = codecNameOf(*type);
        }
      }
    }
  }
  // No splitter took the stream (some refuse a stream of an unknown codec
  // whole): the header names the codec.
  if (missingCodec.empty()) missingCodec = codecFromHeader(source);
  if (!missingCodec.empty()) return VFW_E_CANNOT_RENDER;
  // A file with only audio ends up as ZEDX_E_NO_VIDEO_STREAM. If nothing but the raw byte stream
  // is on offer, it is ZEDX_E_NOT_MEDIA_FILE.
  return anyType ? ZEDX_E_NO_VIDEO_STREAM : ZEDX_E_NOT_MEDIA_FILE;
}

namespace {

// Runs parse over the raw bytes of the source's byte stream, if it has one.
template <typename Result, typename Parse>
Result fromByteStream(IBaseFilter* source, Parse parse) {
  for (const ComPtr<IPin>& pin : pinsOf(source, PINDIR_OUTPUT)) {
    auto reader = queryInterface<IAsyncReader>(pin.get(), IID_IAsyncReader);
    LONGLONG total = 0;
    LONGLONG available = 0;
    if (!reader || FAILED(reader->Length(&total, &available))) continue;
    // The first pin with a readable length decides the result, even if parse finds nothing there.
    // The read function refers to the local reader, so parse must not keep it after returning.
    return parse(available, [&](std::int64_t offset, std::int32_t length,
                                std::uint8_t* target) {
      // SyncRead answers S_FALSE when it reads fewer bytes than asked, so a short read counts as a
      // failure here.
      return reader->SyncRead(offset, length, target) == S_OK;
    });
  }
  return Result{};
}

}  // namespace

std::string FilterGraph::codecFromHeader(IBaseFilter* source) {
  return fromByteStream<std::string>(source, aviVideoCodec);
}

// The first registered filter that takes the stream, connected to pin.
void FilterGraph::addSplitter(IPin* pin, const AM_MEDIA_TYPE& type) {
  HRESULT status = S_OK;
  auto mapper =
      create<IFilterMapper2>(CLSID_FilterMapper2, IID_IFilterMapper2, status);
  // Failing to find a splitter is not reported: the graph stays as it was, and connectVideo falls
  // back on the header.
  if (!mapper) return;
  const GUID types[2] = {type.majortype, type.subtype};
  IEnumMoniker* raw = nullptr;
  // The merit limit admits every filter above MERIT_DO_NOT_USE, including those that automatic
  // connection skips for their low merit. The single type pair asks for filters whose input takes
  // this stream.
  if (mapper->EnumMatchingFilters(&raw, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1,
                                  types, nullptr, nullptr, FALSE, FALSE, 0,
                                  nullptr, nullptr, nullptr) != S_OK ||
      raw == nullptr) {
    return;
  }
  ComPtr<IEnumMoniker> monikers(raw);
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    ComPtr<IMoniker> owned(moniker);
    void* object = nullptr;
    if (FAILED(
            owned->BindToObject(nullptr, nullptr, IID_IBaseFilter, &object))) {
      continue;
    }
    ComPtr<IBaseFilter> splitter(static_cast<IBaseFilter*>(object));
    // A filter must be in the graph before its pins can be connected.
    if (FAILED(graph->AddFilter(splitter.get(), L"Splitter"))) continue;
    std::vector<ComPtr<IPin>> inputs = pinsOf(splitter.get(), PINDIR_INPUT);
    if (!inputs.empty() &&
        SUCCEEDED(graph->ConnectDirect(pin, inputs.front().get(), nullptr))) {
      return;
    }
    // A candidate that refused the stream is taken out again, so that connectVideo does not list
    // its pins as streams of the file.
    graph->RemoveFilter(splitter.get());
  }
}

void FilterGraph::learnFacts(IBaseFilter* source,
                             const AM_MEDIA_TYPE& connected) {
  if (const BITMAPINFOHEADER* bitmap = bitmapOf(connected)) {
    graphFacts.width = static_cast<int>(bitmap->biWidth);
    // A negative height marks a picture stored top row first: -480 gives a height of 480 and
    // bottomUp false. YUY2 is treated as top first whatever the sign.
    graphFacts.height = static_cast<int>(std::labs(bitmap->biHeight));
    // Uncompressed RGB with a positive height is stored bottom row first.
    graphFacts.bottomUp = bitmap->biHeight > 0 &&
                          IsEqualGUID(connected.subtype, MEDIASUBTYPE_RGB24);
  }
  graphFacts.frameDuration = frameDurationOf(connected);
  bool avi = false;
  for (const ComPtr<IPin>& pin : pinsOf(source, PINDIR_OUTPUT)) {
    for (const MediaTypePtr& type : mediaTypesOf(pin.get())) {
      avi = avi || (IsEqualGUID(type->majortype, MEDIATYPE_Stream) &&
                    IsEqualGUID(type->subtype, MEDIASUBTYPE_Avi));
    }
  }
  // The compressed stream's own description, and the audio stream's.
  for (const ComPtr<IBaseFilter>& filter : filtersOf(graph.get())) {
    for (const ComPtr<IPin>& pin : pinsOf(filter.get(), PINDIR_OUTPUT)) {
      for (const MediaTypePtr& type : mediaTypesOf(pin.get())) {
        // A subtype equal to the grabber's is decoded output, so the first different one is taken
        // as the compressed format. Its frame duration only fills in when the connected type
        // stated none.
        if (isVideo(*type) && graphFacts.videoFormatName.empty() &&
            !IsEqualGUID(type->subtype, connected.subtype)) {
          graphFacts.videoFormatName = codecNameOf(*type);
          if (graphFacts.frameDuration <= 0) {
            graphFacts.frameDuration = frameDurationOf(*type);
          }
        }
        // The first audio type with a complete wave header is used, and later ones are ignored.
        if (IsEqualGUID(type->majortype, MEDIATYPE_Audio) &&
            !graphFacts.audio && type->pbFormat != nullptr &&
            IsEqualGUID(type->formattype, FORMAT_WaveFormatEx) &&
            type->cbFormat >= sizeof(WAVEFORMATEX)) {
          const auto* wave =
              reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
          DXMediaInfo audio;
          // Compressed formats decode to 16-bit samples.
          const int bits =
              wave->wFormatTag == WAVE_FORMAT_PCM && wave->wBitsPerSample != 0
                  ? wave->wBitsPerSample
                  : 16;
          audio.setAudio(static_cast<int>(wave->nSamplesPerSec), bits,
                         wave->nChannels);
          audio.setFormatName(audioFormatName(wave->wFormatTag));
          graphFacts.audio = audio;
        }
      }
    }
  }
  aviSource = avi;
  if (avi) {
    // Only AVI has an index of this kind, so for other sources the list stays empty.
    graphFacts.emptyFrames =
        fromByteStream<std::vector<std::int64_t>>(source, aviEmptyVideoFrames);
  }
}

HRESULT FilterGraph::run() { return control ? control->Run() : E_UNEXPECTED; }

// With no graph there is nothing to stop, which counts as success, whereas run without a graph is
// an error.
HRESULT FilterGraph::halt() { return control ? control->Stop() : S_OK; }

HRESULT FilterGraph::seekToTime(REFERENCE_TIME position) {
  if (!seeking) return E_UNEXPECTED;
  // SetPositions takes a pointer it may write through, so it gets a copy.
  LONGLONG current = position;
  return seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning,
                               nullptr, AM_SEEKING_NoPositioning);
}

HRESULT FilterGraph::seekToFrame(std::int64_t frame, REFERENCE_TIME& position) {
  if (!seeking) return E_UNEXPECTED;
  // Set before either way of seeking is tried, so the caller gets the same time from both. Frame
  // 10 at 400000 units per frame gives 4000000, or 0.4 seconds.
  position = frame * graphFacts.frameDuration;
  if (graphFacts.seeksByFrame &&
      SUCCEEDED(seeking->SetTimeFormat(&TIME_FORMAT_FRAME))) {
    LONGLONG current = frame;
    const HRESULT status =
        seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr,
                              AM_SEEKING_NoPositioning);
    // Restored before the result is looked at, because the fallback below seeks in media time.
    seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    if (SUCCEEDED(status)) return status;
  }
  return seekToTime(position);
}

bool FilterGraph::pollEnded() {
  if (!events) return false;
  bool ended = false;
  long code = 0;
  LONG_PTR first = 0;
  LONG_PTR second = 0;
  // A timeout of 0 makes this return at once when no event is waiting. The loop goes on after an
  // ending event, so the queue is emptied and a later poll does not see old events.
  while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
    // GetEvent may hand out parameters that hold resources, so each event's are freed; only its
    // code is used afterwards.
    events->FreeEventParams(code, first, second);
    ended = ended || code == EC_COMPLETE || code == EC_ERRORABORT ||
            code == EC_USERABORT || code == EC_STREAM_ERROR_STOPPED;
  }
  return ended;
}

}  // namespace zedx::dshow
