// The matcher that accepts every event: used to empty an event queue.
#pragma once

#include "korvutil/ievent.h"

namespace quarryflow {

// No data; made on the stack wherever a queue is emptied.
class MatchAllEvents : public korvutil::IMatchEventFcn {
 public:
  ~MatchAllEvents() override;
  bool matches(const korvutil::IEvent& event) const override;
};

}  // namespace quarryflow
