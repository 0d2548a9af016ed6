// The contracts' virtual slots, in the order in which the host's libraries
// and the graph wrapper lay them out. Whoever holds one of these objects
// calls slot n of its vtable, so a slot added, removed or moved in one of
// our headers calls another function in the real host, or makes the real
// host call another function of ours.
//
// A slot is read from a member pointer as the Itanium C++ ABI (GCC and
// clang on Linux and mingw-w64) encodes it: 1 + the slot's byte offset in
// the vtable. That ABI gives a virtual destructor two slots (the complete
// and the deleting one). The first virtual that a class derived from the
// interface adds comes after every slot of the interface: a probe class
// shows where the interface ends, so that an added slot shows too.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "korvbridge/kv_general_exception.h"
#include "korvimframe/iframe.h"
#include "korvutil/event.h"
#include "korvutil/event_queue.h"
#include "korvutil/ievent.h"
#include "korvutil/kv_exception.h"
#include "korvutil/kv_string.h"
#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"
#include "platform/imedia_sample.h"
#include "platform/isample_grabber_cb.h"
#include "platform/iunknown.h"
#include "zedx/exceptions.h"
#include "zedx/file_capture_graph.h"
#include "zedx/media_cb.h"
#include "zedx/media_info.h"

// Classes without virtual operations must stay so: a vtable pointer would
// move every member the host's code reaches.
static_assert(!std::is_polymorphic_v<korvutil::KvString>);
static_assert(!std::is_polymorphic_v<korvutil::Event>);
static_assert(!std::is_polymorphic_v<korvutil::EventQueue>);

namespace {

// The slot of a virtual member function; -1 for one that is not virtual.
template <typename Method>
std::ptrdiff_t slotOf(Method method) {
  struct Words {
    std::ptrdiff_t pointer;
    std::ptrdiff_t adjustment;
  };
  static_assert(sizeof(Method) == sizeof(Words));
  Words words;
  std::memcpy(&words, &method, sizeof words);
  if ((words.pointer & 1) == 0) return -1;
  return (words.pointer - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// One documented virtual operation: its name and the slot the header gives
// it, or a destructor.
struct Slot {
  std::string name;
  std::ptrdiff_t actual = 0;
  bool destructor = false;
};

template <typename Method>
Slot slot(const char* name, Method method) {
  return {name, slotOf(method), false};
}
Slot destructor() { return {"the destructor", 0, true}; }

// The first virtual a derived class adds.
template <typename Interface>
struct Probe : Interface {
  virtual void addedSlot() = 0;
};
template <typename Interface>
std::ptrdiff_t endOf() {
  return slotOf(&Probe<Interface>::addedSlot);
}

struct Layout {
  const char* type;
  std::vector<Slot> slots;
  std::ptrdiff_t end;
};

// Each operation at the slot after the one before it, a destructor taking
// two, and nothing after the last.
void expectLayouts(const std::vector<Layout>& layouts) {
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.type);
    std::ptrdiff_t next = 0;
    for (const Slot& s : layout.slots) {
      if (s.destructor) {
        next += 2;
        continue;
      }
      EXPECT_EQ(s.actual, next)
          << s.name << " is in slot " << s.actual << ", the host's in " << next;
      ++next;
    }
    EXPECT_EQ(layout.end, next)
        << "the header declares " << layout.end << " slots, the host " << next
        << ": one was added or removed";
  }
}

#ifdef _MSC_VER
#define QF_SKIP_WITHOUT_ITANIUM_ABI()                                 \
  GTEST_SKIP() << "slots are read from the Itanium C++ ABI's member " \
                  "pointers; the headers are the same for every compiler"
#else
#define QF_SKIP_WITHOUT_ITANIUM_ABI() (void)0
#endif

TEST(ContractSlots, HostLibrariesKeepTheHostsOrder) {
  QF_SKIP_WITHOUT_ITANIUM_ABI();
  using lumbrixcore::FileReader;
  using lumbrixcore::IFileReader;
  const std::vector<Slot> reader = {
      slot("readFrames", &IFileReader::readFrames),
      slot("getFilename", &IFileReader::getFilename),
      slot("hasVideo", &IFileReader::hasVideo),
      slot("getFrameRate", &IFileReader::getFrameRate),
      slot("getWidth", &IFileReader::getWidth),
      slot("getHeight", &IFileReader::getHeight),
      slot("getNumFrames", &IFileReader::getNumFrames),
      slot("getBitDepth", &IFileReader::getBitDepth),
      slot("getVideoFormat", &IFileReader::getVideoFormat),
      slot("getVideoCodec", &IFileReader::getVideoCodec),
      slot("getNumColorChannels", &IFileReader::getNumColorChannels),
      slot("isVideoSigned", &IFileReader::isVideoSigned),
      slot("hasAudio", &IFileReader::hasAudio),
      slot("getSampleRate", &IFileReader::getSampleRate),
      slot("getNumBits", &IFileReader::getNumBits),
      slot("getDuration", &IFileReader::getDuration),
      slot("getNumChannels", &IFileReader::getNumChannels),
      slot("getNumSamples", &IFileReader::getNumSamples),
      slot("getAudioFormat", &IFileReader::getAudioFormat),
      slot("getAudioCodec", &IFileReader::getAudioCodec),
      slot("countFrames", &IFileReader::countFrames),
      destructor()};
  // FileReader implements the getters and adds no slot of its own.
  std::vector<Slot> fileReader = reader;
  fileReader[1] = slot("getFilename", &FileReader::getFilename);
  fileReader[19] = slot("getAudioCodec", &FileReader::getAudioCodec);

  using korvimframe::IFrame;
  using korvutil::EventQueue;
  using korvutil::IEvent;
  using lumbrixplugin::IControl;
  expectLayouts({
      {"lumbrixcore::IFileReader", reader, endOf<IFileReader>()},
      {"lumbrixcore::FileReader", fileReader, endOf<FileReader>()},
      {"lumbrixplugin::IControl",
       {slot("createReader", &IControl::createReader),
        slot("getFileFormats", &IControl::getFileFormats),
        slot("isAvailable", &IControl::isAvailable), destructor()},
       endOf<IControl>()},
      {"lumbrixplugin::FileFormatInfo",
       {destructor()},
       endOf<lumbrixplugin::FileFormatInfo>()},
      {"korvutil::IEvent",
       {destructor(), slot("isExecutable", &IEvent::isExecutable),
        slot("serviceEvent", &IEvent::serviceEvent),
        slot("postEvent", &IEvent::postEvent),
        slot("execute", &IEvent::execute)},
       endOf<IEvent>()},
      {"korvutil::EventQueue::IEventQueueHandler",
       {destructor(),
        slot("eventPosted", &EventQueue::IEventQueueHandler::eventPosted)},
       endOf<EventQueue::IEventQueueHandler>()},
      {"korvutil::IMatchEventFcn",
       {destructor(), slot("matches", &korvutil::IMatchEventFcn::matches)},
       endOf<korvutil::IMatchEventFcn>()},
      {"korvutil::IMergeEventInfoFcn",
       {destructor()},
       endOf<korvutil::IMergeEventInfoFcn>()},
      // The host's frame may have slots of its own between these; ours has
      // exactly the ones the plug-in uses.
      {"korvimframe::IFrame",
       {destructor(), slot("getData", &IFrame::getData),
        slot("setData", &IFrame::setData), slot("copyTo", &IFrame::copyTo),
        slot("getColorSpace", &IFrame::getColorSpace),
        slot("getBitsPerChannel", &IFrame::getBitsPerChannel),
        slot("getDimensions", &IFrame::getDimensions)},
       endOf<IFrame>()},
      // std::exception's own two: its destructor and what().
      {"korvutil::KvException",
       {destructor(), slot("what", &korvutil::KvException::what)},
       endOf<korvutil::KvException>()},
      {"korvbridge::KvGeneralException",
       {destructor(), slot("what", &korvbridge::KvGeneralException::what)},
       endOf<korvbridge::KvGeneralException>()},
  });
}

// The wrapper's steps are protected: a derived class names them.
struct GraphProbe : zedx::FileCaptureGraph {
  static std::vector<Slot> slots() {
    return {destructor(),
            slot("render", &GraphProbe::render),
            slot("initMediaSection", &GraphProbe::initMediaSection),
            slot("uninitMediaSection", &GraphProbe::uninitMediaSection),
            slot("renderMediaSection", &GraphProbe::renderMediaSection),
            slot("unrenderMediaSection", &GraphProbe::unrenderMediaSection),
            slot("resetMediaSection", &GraphProbe::resetMediaSection),
            slot("preStart", &GraphProbe::preStart),
            slot("deconstruct", &GraphProbe::deconstruct),
            slot("createFoundation", &GraphProbe::createFoundation),
            slot("destroyFoundation", &GraphProbe::destroyFoundation),
            slot("unrender", &GraphProbe::unrender)};
  }
};

TEST(ContractSlots, GraphWrapperKeepsItsOrder) {
  QF_SKIP_WITHOUT_ITANIUM_ABI();
  using zedx::IMediaCB;
  expectLayouts({
      {"zedx::FileCaptureGraph", GraphProbe::slots(),
       endOf<zedx::FileCaptureGraph>()},
      {"zedx::CaptureGraph", GraphProbe::slots(), endOf<zedx::CaptureGraph>()},
      {"zedx::IMediaCB",
       {slot("QueryInterface", &IMediaCB::QueryInterface),
        slot("AddRef", &IMediaCB::AddRef), slot("Release", &IMediaCB::Release),
        slot("SampleCB", &IMediaCB::SampleCB),
        slot("BufferCB", &IMediaCB::BufferCB),
        slot("onBuffer", &IMediaCB::onBuffer),
        slot("destroy", &IMediaCB::destroy), destructor()},
       endOf<IMediaCB>()},
      {"zedx::DXMediaInfo", {destructor()}, endOf<zedx::DXMediaInfo>()},
      {"zedx::HRException",
       {destructor(), slot("what", &zedx::HRException::what)},
       endOf<zedx::HRException>()},
      {"zedx::FilterCreationException",
       {destructor(), slot("what", &zedx::FilterCreationException::what)},
       endOf<zedx::FilterCreationException>()},
      {"zedx::DurationUnsupportedException",
       {destructor(), slot("what", &zedx::DurationUnsupportedException::what)},
       endOf<zedx::DurationUnsupportedException>()},
  });
}

// On Windows these are the SDK's own; elsewhere ours must put the methods
// the plug-in and the wrapper use where the SDK has them.
TEST(ContractSlots, PlatformInterfacesMatchTheSdk) {
  QF_SKIP_WITHOUT_ITANIUM_ABI();
  using QueryInterfaceMethod =
      HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**);
  const std::vector<Slot> unknown = {
      slot("QueryInterface",
           static_cast<QueryInterfaceMethod>(&IUnknown::QueryInterface)),
      slot("AddRef", &IUnknown::AddRef), slot("Release", &IUnknown::Release)};
  std::vector<Slot> grabber = unknown;
  grabber.push_back(slot("SampleCB", &ISampleGrabberCB::SampleCB));
  grabber.push_back(slot("BufferCB", &ISampleGrabberCB::BufferCB));
  expectLayouts({{"IUnknown", unknown, endOf<IUnknown>()},
                 {"ISampleGrabberCB", grabber, endOf<ISampleGrabberCB>()}});
  // The SDK's IMediaSample has more after it.
  EXPECT_EQ(slotOf(&IMediaSample::GetPointer), 3);
}

}  // namespace
