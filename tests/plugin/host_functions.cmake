# What the host's libraries offer the plug-in, as c++filt writes it: the
# functions of their documented interface, and the classes whose type
# information a derived class or a catch may refer to. A name the plug-in
# takes from them beyond these would be missing from the real host's
# libraries, and the plug-in would not load there.
set(QF_HOST_FUNCTIONS
  # korvutil
  "korvutil::KvString::KvString(char const*)"
  "korvutil::KvString::~KvString()"
  "korvutil::KvString::operator+=(char const*)"
  "korvutil::KvString::operator+=(korvutil::KvString const&)"
  "korvutil::KvString::getTerminatedBuffer() const"
  "korvutil::KvException::~KvException()"
  "korvutil::Event::Event(bool, bool)"
  "korvutil::Event::~Event()"
  "korvutil::Event::signal()"
  "korvutil::EventQueue::EventQueue(korvutil::EventQueue::IEventQueueHandler const*)"
  "korvutil::EventQueue::~EventQueue()"
  "korvutil::EventQueue::postEvent(korvutil::IEvent*, korvutil::IMatchEventFcn const*, korvutil::IMergeEventInfoFcn const*)"
  "korvutil::EventQueue::processEvents()"
  "korvutil::EventQueue::flushEvents(korvutil::IMatchEventFcn const&, bool)"
  "korvutil::EventQueue::IEventQueueHandler::~IEventQueueHandler()"
  "korvutil::IMatchEventFcn::~IMatchEventFcn()"
  "korvutil::IMergeEventInfoFcn::~IMergeEventInfoFcn()"
  "korvutil::IEvent::IEvent(korvutil::IEventInfo*)"
  "korvutil::IEvent::~IEvent()"
  "korvutil::IEvent::isExecutable() const"
  "korvutil::IEvent::serviceEvent(bool)"
  "korvutil::IEvent::postEvent(korvutil::EventThread&)"
  # korvobjsys
  "korvobjsys::fcns::waitAndProcessEvents(korvutil::Event&, double, korvobjsys::UDInterface const*)"
  # korvimframe
  "korvimframe::frameFactory(oxframekit::frametypes::FRAMETYPE, int, int)"
  "korvimframe::IFrame::~IFrame()"
  # korvbridge
  "korvbridge::KvGeneralException::KvGeneralException(char const*, char const*, ...)"
  "korvbridge::KvGeneralException::~KvGeneralException()"
  # lumbrixcore, lumbrixplugin
  "lumbrixcore::IFileReader::~IFileReader()"
  "lumbrixcore::FileReader::FileReader(korvutil::KvString const&)"
  "lumbrixcore::FileReader::~FileReader()"
  "lumbrixcore::FileReader::setVideoFormatName(korvutil::KvString const&)"
  "lumbrixcore::FileReader::setAudioFormatName(korvutil::KvString const&)"
  "lumbrixplugin::IControl::~IControl()"
  "lumbrixplugin::FileFormatInfo::FileFormatInfo(korvutil::KvString const&, korvutil::KvString const&)"
  "lumbrixplugin::FileFormatInfo::FileFormatInfo(lumbrixplugin::FileFormatInfo const&)"
  "lumbrixplugin::FileFormatInfo::operator=(lumbrixplugin::FileFormatInfo const&)"
  "lumbrixplugin::FileFormatInfo::~FileFormatInfo()")
foreach(getter
    getFilename hasVideo getFrameRate getWidth getHeight getNumFrames
    getBitDepth getVideoFormat getVideoCodec getNumColorChannels
    isVideoSigned hasAudio getSampleRate getNumBits getDuration
    getNumChannels getNumSamples getAudioFormat getAudioCodec)
  list(APPEND QF_HOST_FUNCTIONS "lumbrixcore::FileReader::${getter}() const")
endforeach()

set(QF_HOST_CLASSES
  korvutil::KvString korvutil::KvException korvutil::Event
  korvutil::EventQueue korvutil::EventQueue::IEventQueueHandler
  korvutil::IMatchEventFcn korvutil::IMergeEventInfoFcn korvutil::IEvent
  korvimframe::IFrame korvbridge::KvGeneralException
  lumbrixcore::IFileReader lumbrixcore::FileReader
  lumbrixplugin::IControl lumbrixplugin::FileFormatInfo)

# The host libraries' namespaces: a name in one of them comes from the host.
set(QF_HOST_NAMESPACES
  korvutil korvobjsys korvimframe oxframekit korvbridge lumbrixcore
  lumbrixplugin)
