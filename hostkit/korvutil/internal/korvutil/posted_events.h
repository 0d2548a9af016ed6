// How many events the queues of this process have accepted, for tests that
// check that a call plays nothing (a play posts an event for every frame).
// Internal to this host kit: the host's own has no such count, and the
// plug-in never asks.
#pragma once

#include <cstdint>

namespace korvutil::detail {

std::uint64_t eventsPosted() noexcept;

}  // namespace korvutil::detail
