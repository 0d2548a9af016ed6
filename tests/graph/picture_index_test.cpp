// The picture index on scripted coded pictures: no file, no demuxer, no
// decoder. Each script is a stream in decoding order; each case states the
// frames it must give, which picture each shows, where its decoding must
// start, and its time.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "picture_index.h"

namespace qf_test::graph {
namespace {

using zedx::av::CodedPicture;
using zedx::av::PacketReader;
using zedx::av::PictureIndex;
using zedx::av::PictureKind;
using zedx::av::PictureOrder;

// A stream as words, one per coded picture in decoding order: a kind (I, P,
// B; U unknown; N not coded; E an entry without data), then any of
// ":count" (H.264 picture order count), "^" (starts a period), "~" (the
// decoder drops it), "@stamp" (stated pts), "k"/"-" (key or not, against
// the default: I pictures are keys).
std::vector<CodedPicture> script(const std::string& words) {
  std::vector<CodedPicture> pictures;
  std::istringstream in(words);
  std::string word;
  while (in >> word) {
    CodedPicture picture;
    picture.size = 100;
    picture.pos = static_cast<std::int64_t>(pictures.size()) * 100;
    switch (word[0]) {
      case 'I':
        picture.kind = PictureKind::Intra;
        picture.key = true;
        break;
      case 'P':
        picture.kind = PictureKind::Predicted;
        break;
      case 'B':
        picture.kind = PictureKind::Bidirectional;
        break;
      case 'N':
        picture.kind = PictureKind::NotCoded;
        break;
      case 'E':
        picture.size = 0;
        break;
      default:
        break;
    }
    for (std::size_t i = 1; i < word.size(); ++i) {
      switch (word[i]) {
        case ':':
          picture.order = std::stoi(word.substr(i + 1));
          while (i + 1 < word.size() && std::isdigit(word[i + 1])) ++i;
          break;
        case '@':
          picture.pts = std::stoll(word.substr(i + 1));
          while (i + 1 < word.size() && std::isdigit(word[i + 1])) ++i;
          break;
        case '^':
          picture.startsPeriod = true;
          break;
        case '~':
          picture.dropped = true;
          break;
        case 'k':
          picture.key = true;
          break;
        case '-':
          picture.key = false;
          break;
        default:
          ADD_FAILURE() << "bad word " << word;
      }
    }
    pictures.push_back(picture);
  }
  return pictures;
}

// Hands out a script, a few pictures per call, counting what it handed
// out; optionally interrupted once before a given picture.
class ScriptedReader final : public PacketReader {
 public:
  explicit ScriptedReader(std::vector<CodedPicture> pictures,
                          AVRational base = {1, 1000},
                          std::optional<std::size_t> interruptBefore = {})
      : pictures(std::move(pictures)),
        base(base),
        interruptBefore(interruptBefore) {}

  AVRational timeBase() const override { return base; }
  std::optional<AVRational> frameRate() const override { return {}; }
  Step scan(std::size_t limit, std::size_t, const Found& found) override {
    if (handedOut == pictures.size()) return Step::End;
    // Few at a time, so that laziness shows.
    limit = std::min<std::size_t>(limit, 2);
    for (std::size_t i = 0; i < limit && handedOut < pictures.size(); ++i) {
      if (interruptBefore && *interruptBefore == handedOut) {
        interruptBefore.reset();
        return Step::Interrupted;
      }
      CodedPicture copy = pictures[handedOut++];
      const std::uint8_t none = 0;
      found(copy, &none, 0);
    }
    return Step::Ready;
  }
  Step read(const std::vector<CodedPicture>&, std::int64_t, bool,
            AVPacket*) override {
    return Step::Failed;
  }

  std::size_t handedOut = 0;

 private:
  std::vector<CodedPicture> pictures;
  AVRational base;
  std::optional<std::size_t> interruptBefore;
};

// Keeps what the script says.
class ScriptedParser final : public zedx::av::PictureParser {
 public:
  std::size_t headBytes() const override { return 0; }
  void parse(const std::uint8_t*, std::size_t, CodedPicture&) override {}
};

PictureIndex::Config config(PictureOrder::Rule rule, bool slots,
                            std::optional<AVRational> rate = AVRational{25,
                                                                        1}) {
  PictureIndex::Config made;
  made.rule = rule;
  made.slots = slots;
  made.frameRate = rate;
  return made;
}

struct OrderCase {
  const char* name;
  const char* stream;
  PictureOrder::Rule rule;
  bool slots;
  // Per frame: the picture shown ("r" after it: as a repeat) and the
  // picture decoding starts at.
  std::vector<std::string> shows;
  std::vector<std::int64_t> decodeFrom;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class OrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderTest, EveryFrameShowsItsPictureAndStartsAtItsKey) {
  const OrderCase& c = GetParam();
  ScriptedReader reader(script(c.stream));
  PictureIndex index(reader, std::make_unique<ScriptedParser>(),
                     config(c.rule, c.slots));
  ASSERT_EQ(index.complete(), PictureIndex::Step::Ready);
  std::vector<std::string> shows;
  std::vector<std::int64_t> from;
  for (std::int64_t n = 0; n < index.frameCount(); ++n) {
    const zedx::av::IndexedFrame& frame = index.frame(n);
    shows.push_back(std::to_string(frame.picture) + (frame.repeat ? "r" : ""));
    from.push_back(frame.decodeFrom);
    if (!frame.repeat) {
      EXPECT_EQ(index.frameOf(frame.picture), n) << "frame " << n;
    }
  }
  EXPECT_EQ(shows, c.shows);
  EXPECT_EQ(from, c.decodeFrom);
}

using Rule = PictureOrder::Rule;

INSTANTIATE_TEST_SUITE_P(
    Scripts, OrderTest,
    ::testing::Values(
        OrderCase{"IntraAndPredicted",
                  "I P P I P",
                  Rule::Anchors,
                  false,
                  {"0", "1", "2", "3", "4"},
                  {0, 0, 0, 3, 3}},
        // Decoding order I0 P3 B1 B2 I6 B4 B5 P9 B7 B8: the B pictures after
        // I6 show before it and need the P before it, so they start at I0.
        OrderCase{"OpenGroupsStartAKeyEarlier",
                  "I P B B I B B P B B",
                  Rule::Anchors,
                  false,
                  {"0", "2", "3", "1", "5", "6", "4", "8", "9", "7"},
                  {0, 0, 0, 0, 0, 0, 4, 4, 4, 4}},
        OrderCase{"NoKeyDecodesFromTheStart",
                  "P B P B",
                  Rule::Anchors,
                  false,
                  {"1", "0", "3", "2"},
                  {0, 0, 0, 0}},
        // The decoder returns no picture for a dropped one: it is no frame.
        OrderCase{"DroppedPicturesAreNoFrames",
                  "I B~ B~ P B B",
                  Rule::Anchors,
                  false,
                  {"0", "4", "5", "3"},
                  {0, 0, 0, 0}},
        OrderCase{"NotCodedShowsTheFrameBefore",
                  "I P N P",
                  Rule::Anchors,
                  false,
                  {"0", "1", "1r", "3"},
                  {0, 0, 0, 0}},
        // H.264: by picture order count, per period from one IDR to the next.
        OrderCase{"PictureOrderCount",
                  "I:0^ P:6- B:2- B:4- P:12- B:8- B:10- I:0^ B:2- P:4-",
                  Rule::PictureOrderCount,
                  false,
                  {"0", "2", "3", "1", "5", "6", "4", "7", "8", "9"},
                  {0, 0, 0, 0, 0, 0, 0, 7, 7, 7}},
        OrderCase{"PyramidOfBPictures",
                  "I:0^ P:8- B:4- B:2- B:6- P:16- B:12- B:10- B:14-",
                  Rule::PictureOrderCount,
                  false,
                  {"0", "3", "2", "4", "1", "7", "6", "8", "5"},
                  {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // AVI: one frame per entry; an entry without data repeats the frame
        // before; pictures fill the entries with data in presentation order.
        OrderCase{"SlotsWithEntriesWithoutData",
                  "I P E E P",
                  Rule::Anchors,
                  true,
                  {"0", "1", "1r", "1r", "4"},
                  {0, 0, 0, 0, 0}},
        OrderCase{"SlotsBeforeTheFirstPictureAreNoFrames",
                  "E E I P",
                  Rule::Anchors,
                  true,
                  {"2", "3"},
                  {2, 2}},
        OrderCase{"SlotsWithBPictures",
                  "I P B B E P B",
                  Rule::Anchors,
                  true,
                  {"0", "2", "3", "1", "1r", "6", "5"},
                  {0, 0, 0, 0, 0, 0, 0}},
        // Data the decoder returns nothing for, before the first picture:
        // the container counts the entry, so it is a frame (refused when
        // read), unlike an empty one.
        OrderCase{"SlotsWithDataBeforeTheFirstPictureAreFrames",
                  "E U~ I P",
                  Rule::Anchors,
                  true,
                  {"1", "2", "3"},
                  {0, 2, 2}},
        OrderCase{"SlotsWithADroppedPicture",
                  "I P B~ B P",
                  Rule::Anchors,
                  true,
                  {"0", "3", "3r", "1", "4"},
                  {0, 0, 0, 0, 0}}));

TEST(PictureIndexTest, TimesByRateAreTheSameDoubleEveryTime) {
  ScriptedReader reader(script("I P P P P P P P"));
  PictureIndex index(reader, std::make_unique<ScriptedParser>(),
                     config(Rule::Anchors, false, AVRational{24000, 1001}));
  ASSERT_EQ(index.complete(), PictureIndex::Step::Ready);
  for (std::int64_t n = 0; n < index.frameCount(); ++n) {
    EXPECT_EQ(index.frame(n).seconds, static_cast<double>(n * 1001) / 24000.0);
  }
}

TEST(PictureIndexTest, StampedTimesGrowWhereTheStampsDoNot) {
  // Stamps in milliseconds: one missing, then a restart (a file joined to
  // another, a repeated packet): each such frame lasts one frame's length.
  ScriptedReader reader(script("I@1000 P@1040 P@1080 P P@1160 I@1000 P@1040"));
  PictureIndex index(reader, std::make_unique<ScriptedParser>(),
                     config(Rule::Anchors, false, std::nullopt));
  ASSERT_EQ(index.complete(), PictureIndex::Step::Ready);
  std::vector<std::int64_t> times;
  for (std::int64_t n = 0; n < index.frameCount(); ++n) {
    times.push_back(index.frame(n).ts);
  }
  EXPECT_EQ(times, (std::vector<std::int64_t>{0, 40, 80, 120, 160, 200, 240}));
  EXPECT_EQ(index.frame(4).seconds, 0.16);
}

TEST(PictureIndexTest, ATimeFindsTheLastFrameAtOrBeforeIt) {
  ScriptedReader reader(script("I P P P"));
  PictureIndex index(reader, std::make_unique<ScriptedParser>(),
                     config(Rule::Anchors, false));
  struct Case {
    double seconds;
    PictureIndex::Step step;
    std::int64_t frame;
  };
  for (const Case& c : {Case{0.08, PictureIndex::Step::Ready, 2},
                        Case{0.079, PictureIndex::Step::Ready, 1},
                        Case{-1.0, PictureIndex::Step::Ready, 0},
                        Case{0.159, PictureIndex::Step::Ready, 3},
                        Case{0.2, PictureIndex::Step::End, 0}}) {
    std::int64_t frame = 0;
    EXPECT_EQ(index.frameAt(c.seconds, frame), c.step) << c.seconds;
    if (c.step == PictureIndex::Step::Ready) {
      EXPECT_EQ(frame, c.frame) << c.seconds;
    }
  }
}

TEST(PictureIndexTest, ScansOnlyAsFarAsAskedFor) {
  ScriptedReader reader(script("I P P P P P P P P P P P P P P P P P P P"));
  PictureIndex index(reader, std::make_unique<ScriptedParser>(),
                     config(Rule::Anchors, false));
  EXPECT_EQ(reader.handedOut, 0u);
  ASSERT_EQ(index.reach(3), PictureIndex::Step::Ready);
  // Frame 3's anchor is sure once the next one is listed.
  EXPECT_LE(reader.handedOut, 6u);
  EXPECT_FALSE(index.ended());
  EXPECT_EQ(index.reach(25), PictureIndex::Step::End);
  EXPECT_EQ(index.frameCount(), 20);
}

TEST(PictureIndexTest, AnInterruptedScanGoesOnAsIfNothingHappened) {
  const char* stream = "I P B B I B B P B B P";
  ScriptedReader whole(script(stream));
  PictureIndex expected(whole, std::make_unique<ScriptedParser>(),
                        config(Rule::Anchors, false));
  ASSERT_EQ(expected.complete(), PictureIndex::Step::Ready);
  for (std::size_t at = 0; at < 11; ++at) {
    SCOPED_TRACE(at);
    ScriptedReader cut(script(stream), {1, 1000}, at);
    PictureIndex index(cut, std::make_unique<ScriptedParser>(),
                       config(Rule::Anchors, false));
    EXPECT_EQ(index.complete(), PictureIndex::Step::Interrupted);
    ASSERT_EQ(index.complete(), PictureIndex::Step::Ready);
    ASSERT_EQ(index.frameCount(), expected.frameCount());
    for (std::int64_t n = 0; n < index.frameCount(); ++n) {
      EXPECT_EQ(index.frame(n).picture, expected.frame(n).picture);
      EXPECT_EQ(index.frame(n).decodeFrom, expected.frame(n).decodeFrom);
    }
  }
}

}  // namespace
}  // namespace qf_test::graph
