// Numbers the frames that pass from the graph to the reader and decides which
// of them belong to the requested range (inclusive at both ends).
//
// A small state machine over frame indices; it knows nothing of time stamps,
// graphs or threads. Used on the host thread only, no lock.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace quarryflow {

enum class RequestState : std::int32_t {
  // Nothing is delivered until frame rangeFirst itself passes.
  Pending = 0,
  // Frames of the range are passing one after the other, each delivered.
  Active = 1,
  // Frame rangeLast has passed in an unbroken run from rangeFirst.
  Complete = 2,
};

template <typename Index>
class MediaRequestController {
  static_assert(std::is_integral_v<Index> && std::is_signed_v<Index>,
                "frame indices are signed integers");

 public:
  // Pending, positioned so that the first frame to pass is frame 0, range
  // 0..0.
  MediaRequestController() = default;
  MediaRequestController(const MediaRequestController&) = delete;
  MediaRequestController& operator=(const MediaRequestController&) = delete;
  virtual ~MediaRequestController() = default;

  // Replaces the range, then positions as setPosition(position).
  void setRange(Index first, Index last, Index position) {
    rangeFirst = first;
    rangeLast = last;
    setPosition(position);
  }

  // The next frame to pass takes the index position. Only an Active request
  // put exactly where it would have gone on anyway stays Active; every real
  // jump restarts it, so it waits again for rangeFirst.
  void setPosition(Index position) {
    Index wanted = 0;
    const bool keepActive =
        nextWanted(wanted) && position == wanted && currentFrame != kMax &&
        position == currentFrame + 1 && position != rangeFirst;
    state = keepActive ? RequestState::Active : RequestState::Pending;
    currentFrame = stepBack(position);
  }

  // True and the next frame the request still needs, or false when it needs
  // none (frame is then 0 when Complete, untouched when Active at the end).
  bool nextWanted(Index& frame) const {
    switch (state) {
      case RequestState::Complete:
        frame = 0;
        return false;
      case RequestState::Pending:
        frame = rangeFirst;
        return true;
      case RequestState::Active:
        break;
    }
    if (currentFrame >= rangeLast) {
      return false;
    }
    frame = currentFrame + 1;
    return true;
  }

  // One frame has passed: number it and update the state.
  void advance() {
    currentFrame = stepOn(currentFrame);
    if (state == RequestState::Complete) {
      return;
    }
    if (currentFrame < rangeFirst || currentFrame > rangeLast) {
      state = RequestState::Pending;
    } else if (currentFrame == rangeFirst && rangeFirst != rangeLast) {
      state = RequestState::Active;
    } else if (state == RequestState::Active && currentFrame == rangeLast) {
      state = RequestState::Complete;
    } else if (state == RequestState::Pending && currentFrame == rangeFirst &&
               currentFrame == rangeLast) {
      state = RequestState::Complete;
    }
  }

  // One frame has passed (as advance); true when it is to be delivered.
  bool acceptFrame() {
    const bool wasComplete = state == RequestState::Complete;
    advance();
    return !wasComplete &&
           (state == RequestState::Active || state == RequestState::Complete);
  }

  Index getCurrentFrame() const { return currentFrame; }
  bool isComplete() const { return state == RequestState::Complete; }
  RequestState getState() const { return state; }

 private:
  static constexpr Index kMax = std::numeric_limits<Index>::max();
  using Unsigned = std::make_unsigned_t<Index>;

  // A Complete request keeps numbering frames it refuses; at the very top of
  // the index range the count wraps instead of overflowing.
  static Index stepOn(Index value) {
    return static_cast<Index>(static_cast<Unsigned>(value) + 1u);
  }
  static Index stepBack(Index value) {
    return static_cast<Index>(static_cast<Unsigned>(value) - 1u);
  }

  RequestState state = RequestState::Pending;
  Index currentFrame = 0;
  Index rangeFirst = 0;
  Index rangeLast = 0;
};

}  // namespace quarryflow
