// A thread-safe queue of events: posted from any thread, serviced on the
// host thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "korvutil/ievent.h"

namespace korvutil {

class EventQueue {
 public:
  class IEventQueueHandler {
   public:
    virtual ~IEventQueueHandler();
    // Called once per post, on the posting thread, after the event is queued
    // and outside the queue's lock.
    virtual void eventPosted(EventQueue* queue) const = 0;
  };

  // Takes ownership of handler (may be null); it is destroyed with the queue.
  explicit EventQueue(const IEventQueueHandler* handler);
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;
  // Destroys every event still queued without executing it.
  ~EventQueue();

  // Appends event (ownership passes to the queue), then tells the handler.
  // With a matcher, queued events it accepts are destroyed first, so the new
  // event replaces them; the merger is accepted for the host API and unused.
  // Any thread. Throws std::invalid_argument for a null event. If the call
  // throws (std::bad_alloc while appending, or the matcher throws) the queue
  // is unchanged, the caller still owns event and the handler is not told.
  // The matcher is called under the queue's lock and must not use the queue;
  // events it removes are destroyed on the posting thread, outside the lock.
  void postEvent(IEvent* event, const IMatchEventFcn* matcher,
                 const IMergeEventInfoFcn* merger);

  // Services the events queued when the call begins, oldest first, on the
  // calling thread: each executable event runs execute() once and is then
  // destroyed; an event that is not executable stays queued. If execute()
  // throws, that event is destroyed, the rest stay queued in order and the
  // exception propagates. isExecutable() is called under the queue's lock;
  // execute() and destruction run outside it, so an event may post. Events
  // posted meanwhile wait for the next call.
  void processEvents();

  // Destroys every queued event the matcher accepts, without executing it
  // unless executeFlushed is true (then each runs execute() once before it
  // is destroyed; if one throws, the events not yet reached are destroyed
  // unexecuted and the exception propagates). The matcher is called under
  // the queue's lock and must not use the queue; destruction happens
  // outside it.
  void flushEvents(const IMatchEventFcn& matcher, bool executeFlushed);

  std::size_t size() const;

 private:
  std::unique_ptr<const IEventQueueHandler> handler;

  struct Entry {
    IEvent* event;
    // Order of posting; lets processEvents tell old events from new ones.
    std::uint64_t sequence;
  };

  // Guarded by mutex.
  mutable std::mutex mutex;
  std::deque<Entry> events;
  std::uint64_t nextSequence = 0;
};

}  // namespace korvutil
