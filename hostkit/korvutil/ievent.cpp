#include "korvutil/ievent.h"

namespace korvutil {

IEvent::IEvent(IEventInfo* info) : info(info) {}

IEvent::~IEvent() = default;

bool IEvent::isExecutable() const { return true; }

bool IEvent::serviceEvent(bool force) {
  if (!force && !isExecutable()) return false;
  return execute();
}

// This kit has no event threads; the queue is the only way to post.
void IEvent::postEvent(EventThread& /*thread*/) {}

IMatchEventFcn::~IMatchEventFcn() = default;

IMergeEventInfoFcn::~IMergeEventInfoFcn() = default;

}  // namespace korvutil
