// A unit of work posted to an EventQueue and serviced on the host thread.
#pragma once

namespace korvutil {

class IEventInfo;
class EventThread;

// Ownership: after postEvent the queue owns the event and destroys it through
// this virtual destructor, after servicing or flushing it.
class IEvent {
 public:
  explicit IEvent(IEventInfo* info);
  IEvent(const IEvent&) = delete;
  IEvent& operator=(const IEvent&) = delete;
  virtual ~IEvent();

  // An event built with a null IEventInfo is executable.
  virtual bool isExecutable() const;
  virtual bool serviceEvent(bool force);
  virtual void postEvent(EventThread& thread);
  virtual bool execute() = 0;

 protected:
  IEventInfo* info;
};

class IMatchEventFcn {
 public:
  virtual ~IMatchEventFcn();
  virtual bool matches(const IEvent& event) const = 0;
};

class IMergeEventInfoFcn {
 public:
  virtual ~IMergeEventInfoFcn();
};

}  // namespace korvutil
