// The request controller's state machine, as tables of cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "engine/media_request_controller.h"

namespace {

using quarryflow::MediaRequestController;
using quarryflow::RequestState;
using Controller = MediaRequestController<std::int64_t>;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// There is no default label, so a compiler can warn when a new state lacks a letter. The final
// return covers values outside the enumeration.
char letter(RequestState state) {
  switch (state) {
    case RequestState::Pending:
      return 'P';
    case RequestState::Active:
      return 'A';
    case RequestState::Complete:
      return 'C';
  }
  return '?';
}

// One entry per frame that passes: its number, the state after it, and '+'
// when it was delivered.
std::string trace(Controller& controller, int frames) {
  std::string result;
  for (int i = 0; i < frames; ++i) {
    // The call comes first because it moves the controller on to the frame; the number and state
    // read afterwards belong to that frame. For the range 2..2 from position 0, three calls give
    // "0P 1P 2C+".
    const bool accepted = controller.acceptFrame();
    if (!result.empty()) {
      result += ' ';
    }
    result += std::to_string(controller.getCurrentFrame());
    result += letter(controller.getState());
    if (accepted) {
      result += '+';
    }
  }
  return result;
}

TEST(RequestController, NewControllerIsPendingAtFrameZero) {
  Controller controller;
  EXPECT_EQ(controller.getState(), RequestState::Pending);
  EXPECT_EQ(controller.getCurrentFrame(), 0);
  // A value the controller would not produce, so the check for 0 proves that nextWanted wrote it.
  std::int64_t wanted = -7;
  EXPECT_TRUE(controller.nextWanted(wanted));
  EXPECT_EQ(wanted, 0);
  EXPECT_FALSE(controller.isComplete());
}

// Here position is the number of the next frame to pass, and frames is how many are passed, which
// may run beyond the end of the range.
struct RangeCase {
  const char* name;
  std::int64_t first;
  std::int64_t last;
  std::int64_t position;
  int frames;
  const char* expected;
};

// Table rows show by name in test output.
void PrintTo(const RangeCase& row, std::ostream* out) { *out << row.name; }

class RangeTrace : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTrace, DeliversExactlyTheRange) {
  const RangeCase& c = GetParam();
  Controller controller;
  controller.setRange(c.first, c.last, c.position);
  EXPECT_EQ(controller.getState(), RequestState::Pending);
  // The current frame is the last one that passed, so positioning at 0 gives -1 and the first
  // acceptFrame brings it to 0.
  EXPECT_EQ(controller.getCurrentFrame(), c.position - 1);
  EXPECT_EQ(trace(controller, c.frames), c.expected);
}

// Delivery begins only when the first frame of the range passes. For 3..5 from 0, frames 0 to 2
// are refused while Pending, 3 turns it Active, 5 is delivered and completes it, and 6 to 8 are
// refused but still numbered. A single-frame range goes from Pending straight to Complete. An
// inverted range stays Pending even when its first number, 5, passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeTrace,
    ::testing::Values(
        RangeCase{"SingleFrame", 2, 2, 0, 4, "0P 1P 2C+ 3C"},
        RangeCase{"SingleFrameAtStart", 0, 0, 0, 2, "0C+ 1C"},
        RangeCase{"ThreeToFiveFromZero", 3, 5, 0, 9,
                  "0P 1P 2P 3A+ 4A+ 5C+ 6C 7C 8C"},
        RangeCase{"FromItsFirstFrame", 4, 6, 4, 4, "4A+ 5A+ 6C+ 7C"},
        // Positioned past rangeFirst: rangeFirst never passes again.
        RangeCase{"PositionedAtFirstPlusOne", 3, 5, 4, 5, "4P 5P 6P 7P 8P"},
        RangeCase{"InvertedRange", 5, 3, 0, 8, "0P 1P 2P 3P 4P 5P 6P 7P"},
        RangeCase{"EntirelyBehindThePosition", 1, 2, 6, 3, "6P 7P 8P"}),
    [](const ::testing::TestParamInfo<RangeCase>& info) {
      return std::string(info.param.name);
    });

TEST(RequestController, CountRangeDeliversEveryFrameAndNeverCompletes) {
  Controller controller;
  controller.setRange(0, kMax, 0);
  for (std::int64_t frame = 0; frame < 5000; ++frame) {
    // The fatal checks end the test at the first wrong frame instead of repeating the failure for
    // thousands of later ones.
    ASSERT_TRUE(controller.acceptFrame()) << frame;
    ASSERT_EQ(controller.getCurrentFrame(), frame);
    ASSERT_EQ(controller.getState(), RequestState::Active);
    // Set anew in each pass, so a value left from the previous frame can't satisfy the check.
    std::int64_t wanted = 0;
    ASSERT_TRUE(controller.nextWanted(wanted));
    ASSERT_EQ(wanted, frame + 1);
  }
  EXPECT_FALSE(controller.isComplete());
}

// A range that ends at the largest index: nothing may overflow, also when
// a Complete request goes on numbering refused frames.
TEST(RequestController, RangeEndingAtTheLargestIndex) {
  Controller controller;
  // Positioning here leaves the current frame at kMax - 3, so exactly three frames fit: kMax - 2,
  // kMax - 1 and kMax.
  controller.setRange(kMax - 2, kMax, kMax - 2);
  EXPECT_TRUE(controller.acceptFrame());
  EXPECT_TRUE(controller.acceptFrame());
  std::int64_t wanted = 0;
  ASSERT_TRUE(controller.nextWanted(wanted));
  EXPECT_EQ(wanted, kMax);
  EXPECT_TRUE(controller.acceptFrame());
  EXPECT_TRUE(controller.isComplete());
  EXPECT_EQ(controller.getCurrentFrame(), kMax);
  EXPECT_FALSE(controller.nextWanted(wanted));
  // Another frame passes while the number already stands at kMax. It must be refused and the
  // request must stay Complete; the number it gets is not checked.
  EXPECT_FALSE(controller.acceptFrame());
  EXPECT_TRUE(controller.isComplete());
  // setPosition must not compute kMax + 1 either.
  controller.setRange(0, kMax, 0);
  EXPECT_EQ(controller.getState(), RequestState::Pending);
}

// Names the way prepare brings a controller into a state, apart from RequestState, which the tests
// use for the state they expect.
enum class Prepared { Active, Pending, Complete };

struct PositionCase {
  const char* name;
  Prepared setup;
  std::int64_t position;
  RequestState expected;
};

void PrintTo(const PositionCase& row, std::ostream* out) { *out << row.name; }

// Range 3..8. Active: frames 0..4 have passed. Pending: positioned at 0.
// Complete: frames 0..9 have passed.
Controller& prepare(Controller& controller, Prepared setup) {
  controller.setRange(3, 8, 0);
  // Five frames end at frame 4, inside the range, so the request is Active. Ten end at frame 9:
  // frame 8 completed the request and 9 was refused. With none, the current frame stays at -1. The
  // setRange above starts the request afresh, so a used controller can be prepared again.
  const int frames = setup == Prepared::Active     ? 5
                     : setup == Prepared::Complete ? 10
                                                   : 0;
  for (int i = 0; i < frames; ++i) {
    controller.acceptFrame();
  }
  return controller;
}

class SetPosition : public ::testing::TestWithParam<PositionCase> {};

// Whatever happens to the state, the current frame must always end one below the new position.
TEST_P(SetPosition, KeepsActiveOnlyWhereItWouldGoOnAnyway) {
  const PositionCase& c = GetParam();
  Controller controller;
  prepare(controller, c.setup);
  controller.setPosition(c.position);
  EXPECT_EQ(controller.getState(), c.expected);
  EXPECT_EQ(controller.getCurrentFrame(), c.position - 1);
}

// The Active controller stands at frame 4, so only position 5 continues it; the same frame, a skip
// or a step back makes it Pending. Being next is not enough by itself: the Complete controller
// stands at 9, and position 10 still returns it to Pending.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetPosition,
    ::testing::Values(PositionCase{"ActiveAtNextFrame", Prepared::Active, 5,
                                   RequestState::Active},
                      PositionCase{"ActiveAtSameFrame", Prepared::Active, 4,
                                   RequestState::Pending},
                      PositionCase{"ActiveSkippingOne", Prepared::Active, 6,
                                   RequestState::Pending},
                      PositionCase{"ActiveBackToFirst", Prepared::Active, 3,
                                   RequestState::Pending},
                      PositionCase{"ActiveToZero", Prepared::Active, 0,
                                   RequestState::Pending},
                      PositionCase{"PendingAtFirst", Prepared::Pending, 3,
                                   RequestState::Pending},
                      PositionCase{"PendingAtZero", Prepared::Pending, 0,
                                   RequestState::Pending},
                      PositionCase{"CompleteAtNextFrame", Prepared::Complete,
                                   10, RequestState::Pending}),
    [](const ::testing::TestParamInfo<PositionCase>& info) {
      return std::string(info.param.name);
    });

TEST(RequestController, ActiveRequestGoesOnAfterPositioningAtTheNextFrame) {
  Controller controller;
  prepare(controller, Prepared::Active);
  controller.setPosition(5);
  // Frame 5 is delivered at once, without waiting for frame 3 again, and the old end at 8 still
  // holds.
  EXPECT_EQ(trace(controller, 5), "5A+ 6A+ 7A+ 8C+ 9C");
}

TEST(RequestController, RestartedRequestWaitsForItsFirstFrameAgain) {
  Controller controller;
  prepare(controller, Prepared::Active);
  controller.setPosition(0);
  // Frames 3 and 4 were delivered before the restart and are delivered a second time.
  EXPECT_EQ(trace(controller, 5), "0P 1P 2P 3A+ 4A+");
}

TEST(RequestController, NextWantedByState) {
  Controller controller;
  std::int64_t wanted = 99;
  prepare(controller, Prepared::Pending);
  EXPECT_TRUE(controller.nextWanted(wanted));
  // While Pending, the wanted frame is the start of the range, not the next to pass, which would
  // be 0.
  EXPECT_EQ(wanted, 3);

  prepare(controller, Prepared::Active);
  EXPECT_TRUE(controller.nextWanted(wanted));
  // While Active, it is the frame after the current one: 4 + 1 = 5.
  EXPECT_EQ(wanted, 5);

  Controller complete;
  prepare(complete, Prepared::Complete);
  // Restores a value that differs from 0, because a Complete request returns false and also sets
  // the output to 0.
  wanted = 99;
  EXPECT_FALSE(complete.nextWanted(wanted));
  EXPECT_EQ(wanted, 0);
}

// What a read does first: the controller's own current frame as position
// leaves it Pending one frame lower, whatever its state.
TEST(RequestController, SetRangeAtTheCurrentFrame) {
  for (const Prepared setup :
       {Prepared::Pending, Prepared::Active, Prepared::Complete}) {
    Controller controller;
    prepare(controller, setup);
    // The three setups stand at -1, 4 and 9, so the call below leaves them at -2, 3 and 8.
    const std::int64_t before = controller.getCurrentFrame();
    controller.setRange(20, 29, controller.getCurrentFrame());
    EXPECT_EQ(controller.getState(), RequestState::Pending);
    EXPECT_EQ(controller.getCurrentFrame(), before - 1);
    std::int64_t wanted = 0;
    EXPECT_TRUE(controller.nextWanted(wanted));
    // The new range takes effect in each case: the wanted frame is its start, even for a request
    // that was Active or Complete before.
    EXPECT_EQ(wanted, 20);
  }
}

}  // namespace
