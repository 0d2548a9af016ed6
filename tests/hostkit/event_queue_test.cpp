/*
 * Checks the order in which an event queue executes its events, how often it destroys them, and
 * what a throw, a flush or a post during processing does to the rest. Tracked events write their
 * execution and destruction into a ledger that outlives the queue, so the tests can still count
 * after an event is gone. The queue's handler signals an Event on each post, which ties posting to
 * the host thread's wait. A stress test at the end runs the same path with several posting
 * threads.
 */
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvobjsys/wait.h"
#include "korvutil/event.h"
#include "korvutil/event_queue.h"

namespace {

using korvobjsys::fcns::waitAndProcessEvents;
using korvobjsys::fcns::WaitSignalled;
using korvutil::Event;
using korvutil::EventQueue;
using korvutil::IEvent;
using korvutil::IMatchEventFcn;

// What happened to each event, by id: executions, destructions, and the order
// of execution.
struct Ledger {
  // Ids index the counters directly, so they must lie in 0 .. count - 1. Counts, not flags, let a
  // second execution show up as 2.
  explicit Ledger(int count) : executed(count), destroyed(count) {}
  std::vector<int> executed;
  std::vector<int> destroyed;
  std::vector<int> order;
};

class TrackedEvent : public IEvent {
 public:
  TrackedEvent(Ledger& ledger, int id)
      : IEvent(nullptr), ledger(ledger), id(id) {}
  ~TrackedEvent() override { ++ledger.destroyed[id]; }

  // The ledger is written before the throw, so a failed execution still counts as one.
  bool execute() override {
    ++ledger.executed[id];
    ledger.order.push_back(id);
    if (throws) throw std::runtime_error("execute failed");
    if (onExecute) onExecute();
    return true;
  }
  bool isExecutable() const override { return executable; }

  int getId() const { return id; }

  bool throws = false;
  bool executable = true;
  std::function<void()> onExecute;

 private:
  Ledger& ledger;
  int id;
};

class SignalHandler : public EventQueue::IEventQueueHandler {
 public:
  SignalHandler(Event* wake, int* destroyed = nullptr)
      : wake(wake), destroyed(destroyed) {}
  ~SignalHandler() override {
    if (destroyed) ++*destroyed;
  }
  // Runs on the posting thread, hence the atomic count; it is mutable because the interface makes
  // this method const.
  void eventPosted(EventQueue* /*queue*/) const override {
    ++posted;
    if (wake) wake->signal();
  }
  mutable std::atomic<int> posted{0};

 private:
  Event* wake;
  int* destroyed;
};

class MatchAll : public IMatchEventFcn {
 public:
  bool matches(const IEvent& /*event*/) const override { return true; }
};

class MatchIds : public IMatchEventFcn {
 public:
  explicit MatchIds(std::vector<int> ids) : ids(std::move(ids)) {}
  bool matches(const IEvent& event) const override {
    // An event of another type has no id to compare and does not match.
    const auto* tracked = dynamic_cast<const TrackedEvent*>(&event);
    return tracked &&
           std::find(ids.begin(), ids.end(), tracked->getId()) != ids.end();
  }

 private:
  std::vector<int> ids;
};

class EventQueueTest : public ::testing::Test {
 protected:
  // The queue owns the event once it is posted. Tests may use the returned pointer to change the
  // event only until it is executed or flushed.
  TrackedEvent* post(int id) {
    auto* event = new TrackedEvent(ledger, id);
    queue->postEvent(event, nullptr, nullptr);
    return event;
  }

  // The order of these members matters: the queue is destroyed first, while the ledger its events
  // write to and the Event its handler signals still exist. The handler belongs to the queue and
  // must not be used after a reset.
  Ledger ledger{16};
  Event wake{false, false};
  SignalHandler* handler = new SignalHandler(&wake);
  std::unique_ptr<EventQueue> queue = std::make_unique<EventQueue>(handler);
};

TEST_F(EventQueueTest, ServicesOldestFirstEachOnceThenDestroys) {
  for (int id = 0; id < 4; ++id) post(id);
  EXPECT_EQ(handler->posted, 4);
  queue->processEvents();
  EXPECT_EQ(ledger.order, (std::vector<int>{0, 1, 2, 3}));
  for (int id = 0; id < 4; ++id) {
    EXPECT_EQ(ledger.executed[id], 1) << id;
    EXPECT_EQ(ledger.destroyed[id], 1) << id;
  }
  EXPECT_EQ(queue->size(), 0u);
}

TEST_F(EventQueueTest, EmptyQueueProcessAndFlushReturnAtOnce) {
  queue->processEvents();
  queue->flushEvents(MatchAll(), false);
  queue->flushEvents(MatchAll(), true);
  EXPECT_EQ(queue->size(), 0u);
  EXPECT_EQ(handler->posted, 0);
}

TEST_F(EventQueueTest, PostFromAnotherThreadDuringProcessingWakesNextWait) {
  TrackedEvent* first = post(0);
  // This wait must leave event 0 in the queue, because its hook is set only afterwards and has to
  // run inside processEvents.
  ASSERT_EQ(waitAndProcessEvents(wake, 10.0, nullptr), WaitSignalled);
  // The streaming thread posts while the host thread is inside processEvents.
  first->onExecute = [this] { std::thread([this] { post(1); }).join(); };
  queue->processEvents();
  EXPECT_EQ(ledger.executed[1], 0) << "posted during the call: next call";
  EXPECT_EQ(queue->size(), 1u);
  // The post's signal was kept, so this wait returns without its time-out.
  EXPECT_EQ(waitAndProcessEvents(wake, 30.0, nullptr), WaitSignalled);
  queue->processEvents();
  EXPECT_EQ(ledger.order, (std::vector<int>{0, 1}));
  EXPECT_EQ(ledger.destroyed[1], 1);
}

// The same rule for a post from the servicing thread itself. Without it, an event that posts a
// successor each time could keep one call going forever.
TEST_F(EventQueueTest, EventPostedByExecuteWaitsForNextCall) {
  TrackedEvent* first = post(0);
  first->onExecute = [this] { post(1); };
  queue->processEvents();
  EXPECT_EQ(ledger.order, std::vector<int>{0});
  queue->processEvents();
  EXPECT_EQ(ledger.order, (std::vector<int>{0, 1}));
}

TEST_F(EventQueueTest, ThrowingExecuteDestroysItAndLeavesRestInOrder) {
  post(0);
  post(1)->throws = true;
  post(2);
  post(3);
  // The throw reaches the caller. Event 1 is used up by it and not tried again, while 2 and 3 stay
  // for the next call.
  EXPECT_THROW(queue->processEvents(), std::runtime_error);
  EXPECT_EQ(ledger.order, (std::vector<int>{0, 1}));
  EXPECT_EQ(ledger.destroyed[1], 1);
  EXPECT_EQ(ledger.destroyed[2], 0);
  EXPECT_EQ(queue->size(), 2u);
  queue->processEvents();
  EXPECT_EQ(ledger.order, (std::vector<int>{0, 1, 2, 3}));
  for (int id = 0; id < 4; ++id) {
    EXPECT_EQ(ledger.executed[id], 1) << id;
    EXPECT_EQ(ledger.destroyed[id], 1) << id;
  }
}

TEST_F(EventQueueTest, FlushedEventsAreDestroyedOnceAndNeverExecuted) {
  for (int id = 0; id < 3; ++id) post(id);
  queue->flushEvents(MatchAll(), false);
  EXPECT_EQ(queue->size(), 0u);
  queue->processEvents();
  // Destroying the queue before counting lets a second deletion by its destructor show in the
  // ledger.
  queue.reset();
  for (int id = 0; id < 3; ++id) {
    EXPECT_EQ(ledger.executed[id], 0) << id;
    EXPECT_EQ(ledger.destroyed[id], 1) << id;
  }
}

TEST_F(EventQueueTest, FlushWithMatcherKeepsTheOthersInOrder) {
  for (int id = 0; id < 5; ++id) post(id);
  queue->flushEvents(MatchIds({1, 3}), false);
  EXPECT_EQ(ledger.destroyed[1], 1);
  EXPECT_EQ(ledger.destroyed[3], 1);
  queue->processEvents();
  EXPECT_EQ(ledger.order, (std::vector<int>{0, 2, 4}));
}

TEST_F(EventQueueTest, FlushCanExecuteAndAThrowStillDestroysEveryEvent) {
  post(0);
  post(1)->throws = true;
  post(2);
  // Unlike processEvents, a flush leaves nothing behind after a throw: event 2 is destroyed
  // without having been executed.
  EXPECT_THROW(queue->flushEvents(MatchAll(), true), std::runtime_error);
  EXPECT_EQ(ledger.order, (std::vector<int>{0, 1}));
  EXPECT_EQ(queue->size(), 0u);
  for (int id = 0; id < 3; ++id) EXPECT_EQ(ledger.destroyed[id], 1) << id;
}

TEST_F(EventQueueTest, NonExecutableEventStaysQueuedInPlace) {
  post(0);
  TrackedEvent* held = post(1);
  held->executable = false;
  post(2);
  queue->processEvents();
  EXPECT_EQ(ledger.order, (std::vector<int>{0, 2}));
  ASSERT_EQ(queue->size(), 1u);
  // Event 3 is posted while 1 is held back, so the final order 0, 2, 1, 3 shows that 1 kept its
  // place ahead of later posts.
  post(3);
  held->executable = true;
  queue->processEvents();
  EXPECT_EQ(ledger.order, (std::vector<int>{0, 2, 1, 3}));
}

TEST_F(EventQueueTest, PostWithMatcherReplacesMatchingEvents) {
  post(0);
  post(1);
  post(2);
  // The matcher also accepts id 3, the new event's own, which shows that the replacement removes
  // only events queued earlier. Event 1 does not match and stays in front.
  const MatchIds matcher({0, 2, 3});
  queue->postEvent(new TrackedEvent(ledger, 3), &matcher, nullptr);
  EXPECT_EQ(ledger.destroyed[0], 1);
  EXPECT_EQ(ledger.destroyed[2], 1);
  queue->processEvents();
  EXPECT_EQ(ledger.order, (std::vector<int>{1, 3}));
}

TEST_F(EventQueueTest, NullEventIsRefusedWithoutTellingTheHandler) {
  EXPECT_THROW(queue->postEvent(nullptr, nullptr, nullptr),
               std::invalid_argument);
  EXPECT_EQ(handler->posted, 0);
}

TEST(EventQueueLifetime, DestructorDestroysQueuedEventsAndHandlerOnce) {
  Ledger ledger(2);
  int handlersDestroyed = 0;
  {
    // The inner scope ends the queue's life before the counts are read.
    EventQueue queue(new SignalHandler(nullptr, &handlersDestroyed));
    queue.postEvent(new TrackedEvent(ledger, 0), nullptr, nullptr);
    queue.postEvent(new TrackedEvent(ledger, 1), nullptr, nullptr);
  }
  EXPECT_EQ(ledger.executed, (std::vector<int>{0, 0}));
  EXPECT_EQ(ledger.destroyed, (std::vector<int>{1, 1}));
  EXPECT_EQ(handlersDestroyed, 1);
  // A queue may have no handler; posting then signals nobody, and the events wait for
  // processEvents. Id 0 is used a second time here, so only its execution count is checked.
  EventQueue withoutHandler(nullptr);
  withoutHandler.postEvent(new TrackedEvent(ledger, 0), nullptr, nullptr);
  withoutHandler.processEvents();
  EXPECT_EQ(ledger.executed[0], 1);
}

// Several streaming threads post while one host thread waits and services,
// as during a read; every event must be executed once, destroyed once, and
// each producer's events must come in the order posted.
TEST(EventQueueStress, ManyPostersOneServicerLoseAndDuplicateNothing) {
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 5000;
  constexpr int kTotal = kPosters * kPerPoster;

  struct Counts {
    // Atomics can be neither copied nor moved, so the vectors are built at full size and never
    // grow.
    std::vector<std::atomic<int>> executed =
        std::vector<std::atomic<int>>(kTotal);
    std::vector<std::atomic<int>> destroyed =
        std::vector<std::atomic<int>>(kTotal);
    std::atomic<int> total{0};
    // Touched only by the servicing thread.
    std::vector<int> lastSeen = std::vector<int>(kPosters, -1);
    bool inOrder = true;
  } counts;

  class StressEvent : public IEvent {
   public:
    StressEvent(Counts& counts, int poster, int index)
        : IEvent(nullptr), counts(counts), poster(poster), index(index) {}
    ~StressEvent() override { ++counts.destroyed[id()]; }
    bool execute() override {
      ++counts.executed[id()];
      ++counts.total;
      // Indexes of one poster must rise, so both a repeat and a step back fail here; starting from
      // -1 lets index 0 pass. A gap is left to the executed counts.
      if (index <= counts.lastSeen[poster]) counts.inOrder = false;
      counts.lastSeen[poster] = index;
      return true;
    }

   private:
    // Gives each poster its own block of ids: poster 2 with index 7 has id 10007.
    int id() const { return poster * kPerPoster + index; }
    Counts& counts;
    int poster;
    int index;
  };

  Event wake(false, false);
  // Declared after the counts and the Event, so events still queued when a failed assertion leaves
  // the test are destroyed while both exist.
  EventQueue queue(new SignalHandler(&wake));
  std::vector<std::thread> posters;
  for (int poster = 0; poster < kPosters; ++poster) {
    posters.emplace_back([&, poster] {
      for (int index = 0; index < kPerPoster; ++index) {
        queue.postEvent(new StressEvent(counts, poster, index), nullptr,
                        nullptr);
        // Yielding now and then mixes the posters' events instead of letting each thread post its
        // whole block in one go.
        if (index % 512 == 0) std::this_thread::yield();
      }
    });
  }
  bool wakeUpLost = false;
  // The loop counts executed events, not wake-ups, because several posts may be covered by one
  // signal.
  while (counts.total < kTotal) {
    // A lost wake-up would show as a 30-second wait that times out.
    if (waitAndProcessEvents(wake, 30.0, nullptr) != WaitSignalled) {
      // Only noted here: the threads must be joined before the test can return, since destroying a
      // joinable std::thread ends the program.
      wakeUpLost = true;
      break;
    }
    queue.processEvents();
  }
  for (std::thread& thread : posters) thread.join();
  ASSERT_FALSE(wakeUpLost) << counts.total << " of " << kTotal << " serviced";
  for (int id = 0; id < kTotal; ++id) {
    ASSERT_EQ(counts.executed[id], 1) << id;
    ASSERT_EQ(counts.destroyed[id], 1) << id;
  }
  EXPECT_TRUE(counts.inOrder);
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
