#include "korvutil/event_queue.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>
#include <vector>

#include "korvutil/posted_events.h"

namespace korvutil {

namespace {

std::atomic<std::uint64_t> postedInProcess{0};

// Owns events already taken out of the queue; destroys those not handed on.
class DetachedEvents {
 public:
  explicit DetachedEvents(std::vector<IEvent*> events)
      : events(std::move(events)) {}
  DetachedEvents(const DetachedEvents&) = delete;
  DetachedEvents& operator=(const DetachedEvents&) = delete;
  ~DetachedEvents() {
    for (; next < events.size(); ++next) delete events[next];
  }

  std::unique_ptr<IEvent> take() {
    return next < events.size() ? std::unique_ptr<IEvent>(events[next++])
                                : nullptr;
  }

 private:
  std::vector<IEvent*> events;
  std::size_t next = 0;
};

// Removes the entries of `chosen`, which lists some of the queued events in
// queue order, in one pass and without allocating.
template <typename Entries>
void eraseChosen(Entries& entries, const std::vector<IEvent*>& chosen) {
  std::size_t next = 0;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const auto& entry) {
                                 if (next < chosen.size() &&
                                     entry.event == chosen[next]) {
                                   ++next;
                                   return true;
                                 }
                                 return false;
                               }),
                entries.end());
}

}  // namespace

EventQueue::IEventQueueHandler::~IEventQueueHandler() = default;

EventQueue::EventQueue(const IEventQueueHandler* handler) : handler(handler) {}

EventQueue::~EventQueue() {
  for (const Entry& entry : events) delete entry.event;
}

void EventQueue::postEvent(IEvent* event, const IMatchEventFcn* matcher,
                           const IMergeEventInfoFcn* /*merger*/) {
  if (!event) throw std::invalid_argument("postEvent: the event is null");
  std::vector<IEvent*> replaced;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Everything that can throw comes before the queue changes, so that on
    // failure the caller keeps the event and the queue is untouched.
    if (matcher) {
      for (const Entry& entry : events) {
        if (matcher->matches(*entry.event)) replaced.push_back(entry.event);
      }
    }
    events.push_back(Entry{event, nextSequence});
    ++nextSequence;
    eraseChosen(events, replaced);
  }
  postedInProcess.fetch_add(1, std::memory_order_relaxed);
  for (IEvent* old : replaced) delete old;
  // Outside the lock: the handler typically signals a waiting thread, which
  // then takes the lock at once.
  if (handler) handler->eventPosted(this);
}

void EventQueue::processEvents() {
  std::uint64_t end = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (events.empty()) return;
    end = nextSequence;
  }
  // Events before `from` were serviced or skipped as not executable.
  std::uint64_t from = 0;
  for (;;) {
    std::unique_ptr<IEvent> event;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = std::lower_bound(events.begin(), events.end(), from,
                                 [](const Entry& entry, std::uint64_t value) {
                                   return entry.sequence < value;
                                 });
      while (it != events.end() && it->sequence < end &&
             !it->event->isExecutable()) {
        ++it;
      }
      if (it == events.end() || it->sequence >= end) return;
      from = it->sequence + 1;
      event.reset(it->event);
      events.erase(it);
    }
    event->execute();
  }
}

void EventQueue::flushEvents(const IMatchEventFcn& matcher,
                             bool executeFlushed) {
  std::vector<IEvent*> flushed;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Entry& entry : events) {
      if (matcher.matches(*entry.event)) flushed.push_back(entry.event);
    }
    if (flushed.empty()) return;
    eraseChosen(events, flushed);
  }
  DetachedEvents detached(std::move(flushed));
  while (std::unique_ptr<IEvent> event = detached.take()) {
    if (executeFlushed) event->execute();
  }
}

std::size_t EventQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex);
  return events.size();
}

namespace detail {

std::uint64_t eventsPosted() noexcept {
  return postedInProcess.load(std::memory_order_relaxed);
}

}  // namespace detail
}  // namespace korvutil
