/*
 * Answers true without looking at the event, so flushing spares nothing.
 */
#include "reader/match_all_events.h"

namespace quarryflow {

MatchAllEvents::~MatchAllEvents() = default;

bool MatchAllEvents::matches(const korvutil::IEvent& /*event*/) const {
  return true;
}

}  // namespace quarryflow
