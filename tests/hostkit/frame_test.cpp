/*
 * Tests picture frames, the routines that split packed three-byte pixels into planes, and the pool
 * that recycles picture memory. Most split tests run the same input through deinterleaveReference
 * and the code under test, then compare whole buffers; the reference itself is held against planes
 * written out by hand. Inputs come from generators with fixed seeds, and outputs land in
 * GuardedBuffers, so one comparison covers the wanted bytes and another the bytes around them.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "korvimframe/iframe.h"
#include "korvimframe/pixel_pool.h"
#include "pixels/deinterleave.h"

namespace {

using korvimframe::frameFactory;
using korvimframe::IFrame;
using oxframekit::frametypes::FRAMETYPE;
using oxframekit::frametypes::RGB_8_3_INTERLEAVED;
using oxframekit::frametypes::YCBCR444_8_3_INTERLEAVED;
using qf_pixels::deinterleave;
using qf_pixels::deinterleaveReference;

// Fills the inside of a buffer as well as its guards, so a byte the code under test failed to
// write differs from the expected one unless that happens to have this value.
constexpr std::uint8_t kSentinel = 0xA5;
// Room on both sides of a destination, so that a stray write shows.
constexpr std::size_t kGuard = 64;

// Takes ownership of the raw pointer from the factory. Exceptions pass through, which the tests
// for refused types and sizes rely on.
std::unique_ptr<IFrame> makeFrame(FRAMETYPE type, int width, int height) {
  return std::unique_ptr<IFrame>(frameFactory(type, width, height));
}

// Draws ints and narrows them, because uniform_int_distribution is not specified for 8-bit types.
// The generator is taken by reference and moves on, so later calls with it continue the sequence.
std::vector<std::uint8_t> randomBytes(std::size_t count, std::mt19937& rng) {
  std::vector<std::uint8_t> bytes(count);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& value : bytes) value = static_cast<std::uint8_t>(byte(rng));
  return bytes;
}

// A destination of `size` bytes between two guard regions, all sentinel.
struct GuardedBuffer {
  // In the initializers, size means the parameter, so the order of the members does not matter.
  // For 18 bytes the vector holds 64 + 18 + 64 = 146, with the inside at 64 to 81 and the rear
  // guard from 82.
  explicit GuardedBuffer(std::size_t size)
      : size(size), bytes(size + 2 * kGuard, kSentinel) {}
  std::uint8_t* data() { return bytes.data() + kGuard; }
  // Returns a copy, so comparing two buffers leaves the guards out.
  std::vector<std::uint8_t> inside() const {
    return {bytes.begin() + kGuard, bytes.begin() + kGuard + size};
  }
  // Checks both guards in one pass: i walks the front one, kGuard + size + i the rear one. Writes
  // further than kGuard bytes outside the destination are beyond its reach.
  bool guardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (bytes[i] != kSentinel || bytes[kGuard + size + i] != kSentinel) {
        return false;
      }
    }
    return true;
  }
  std::size_t size;
  std::vector<std::uint8_t> bytes;
};

TEST(FrameFactory, KnownTypesReportTheirLayoutAndColourSpace) {
  struct Case {
    FRAMETYPE type;
    int colorSpace;
  };
  for (const Case& c :
       {Case{RGB_8_3_INTERLEAVED, korvimframe::kColorSpaceRgb},
        Case{YCBCR444_8_3_INTERLEAVED, korvimframe::kColorSpaceYCbCr}}) {
    SCOPED_TRACE(static_cast<unsigned>(c.type));
    auto frame = makeFrame(c.type, 7, 5);
    EXPECT_EQ(frame->getColorSpace(), c.colorSpace);
    EXPECT_EQ(frame->getBitsPerChannel(), 8);
    const int* dims = frame->getDimensions();
    EXPECT_EQ(dims[0], 7);
    EXPECT_EQ(dims[1], 5);
    EXPECT_EQ(dims[2], 3);
  }
  // Pins the numbers themselves; the comparisons above use the named constants and would still
  // pass if a value changed.
  EXPECT_EQ(korvimframe::kColorSpaceRgb, 1);
  EXPECT_EQ(korvimframe::kColorSpaceYCbCr, 4);
}

TEST(FrameFactory, RefusesUnknownTypesAndNegativeSizes) {
  for (std::uint32_t code : {0u, 0x01030102u, 0x03030001u, 0xFFFFFFFFu}) {
    EXPECT_THROW(makeFrame(static_cast<FRAMETYPE>(code), 4, 4),
                 std::invalid_argument)
        << std::hex << code;
  }
  EXPECT_THROW(makeFrame(RGB_8_3_INTERLEAVED, -1, 4), std::invalid_argument);
  EXPECT_THROW(makeFrame(RGB_8_3_INTERLEAVED, 4, -1), std::invalid_argument);
  // Zero is a valid side; only negative ones are refused.
  EXPECT_NO_THROW(makeFrame(RGB_8_3_INTERLEAVED, 0, 0));
}

TEST(Frame, SetDataCopiesAndGetDataGivesRowsWithoutGaps) {
  std::mt19937 rng(7);
  const int width = 5, height = 3;
  std::vector<std::uint8_t> picture = randomBytes(width * height * 3, rng);
  auto frame = makeFrame(RGB_8_3_INTERLEAVED, width, height);
  frame->setData(picture.data());
  const std::vector<std::uint8_t> expected = picture;
  picture.assign(picture.size(), 0);  // the frame keeps no reference
  EXPECT_EQ(std::vector<std::uint8_t>(frame->getData(),
                                      frame->getData() + expected.size()),
            expected);
  // Writing through getData is what copyTo reads.
  frame->getData()[3 * (width * 2 + 4) + 1] = 0x42;  // row 2, pixel 4, G
  GuardedBuffer out(expected.size());
  frame->copyTo({out.data()});
  // The second plane starts at 5 * 3 = 15 and the pixel lies 2 * 5 + 4 = 14 further on, so packed
  // byte 3 * 14 + 1 = 43 must arrive at planar byte 29.
  EXPECT_EQ(out.data()[width * height + width * 2 + 4], 0x42);
}

TEST(Frame, CopyToWritesThreeChannelFirstPlanes) {
  // 3 x 2 pixels; pixel (x, y) holds R = 10y + x, G = 100 + R, B = 200 + R.
  const int width = 3, height = 2;
  std::vector<std::uint8_t> picture;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int r = 10 * y + x;
      picture.insert(picture.end(), {static_cast<std::uint8_t>(r),
                                     static_cast<std::uint8_t>(100 + r),
                                     static_cast<std::uint8_t>(200 + r)});
    }
  }
  // One line per channel, each holding row 0 and then row 1: pixel (2, 1) has R = 12, so it ends
  // the lines with 12, 112 and 212.
  const std::vector<std::uint8_t> planes = {0,   1,   2,   10,  11,  12,
                                            100, 101, 102, 110, 111, 112,
                                            200, 201, 202, 210, 211, 212};
  // The reference is checked first, since the other tests take its output as the truth. With 6
  // pixels its planes start at 0, 6 and 12.
  GuardedBuffer reference(planes.size());
  deinterleaveReference(picture.data(), width * height, reference.data(),
                        reference.data() + 6, reference.data() + 12);
  EXPECT_EQ(reference.inside(), planes);

  // Both types must give the same planes: copyTo only rearranges bytes and does not convert
  // between colour spaces.
  for (FRAMETYPE type : {RGB_8_3_INTERLEAVED, YCBCR444_8_3_INTERLEAVED}) {
    auto frame = makeFrame(type, width, height);
    frame->setData(picture.data());
    GuardedBuffer out(planes.size());
    frame->copyTo({out.data()});
    EXPECT_EQ(out.inside(), planes);
    EXPECT_TRUE(out.guardsIntact());
  }
}

TEST(Frame, CopyToMatchesTheReferenceForManySizes) {
  std::mt19937 rng(2024);
  // Covers empty pictures, also with just one side zero, pixel counts of 15, 16 and 17, and larger
  // ones that are not round, such as 641 * 3 = 1923.
  std::vector<std::pair<int, int>> sizes = {
      {0, 0},  {1, 1},  {0, 5}, {5, 0},  {1, 15},  {15, 1},
      {16, 1}, {17, 1}, {7, 3}, {33, 5}, {641, 3}, {1280, 2}};
  std::uniform_int_distribution<int> side(1, 97);
  for (int i = 0; i < 20; ++i) sizes.emplace_back(side(rng), side(rng));

  for (auto [width, height] : sizes) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    // The cast comes before the multiplication, so the product is computed as size_t and not as
    // int.
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    const std::vector<std::uint8_t> picture = randomBytes(3 * plane, rng);
    auto frame = makeFrame(RGB_8_3_INTERLEAVED, width, height);
    // An empty vector may return null from data(), so an empty picture is not set at all.
    if (plane) frame->setData(picture.data());

    GuardedBuffer expected(3 * plane);
    deinterleaveReference(picture.data(), plane, expected.data(),
                          expected.data() + plane, expected.data() + 2 * plane);
    GuardedBuffer out(3 * plane);
    // Even for an empty picture out.data() points between the guards and is not null, so copyTo
    // must accept it and write nothing.
    frame->copyTo({out.data()});
    EXPECT_EQ(out.inside(), expected.inside());
    EXPECT_TRUE(out.guardsIntact());
  }
}

// Every split this machine runs (and the one deinterleave picks), at every
// pixel count around the vector widths and every source and destination
// misalignment, into separate guarded planes.
TEST(Deinterleave, FastPathsMatchReferenceAtAnyLengthAndAlignment) {
  std::mt19937 rng(99);
  // The furthest read starts at offset 3 and takes 3 * 70 = 210 bytes, ending at 213 of these 256.
  const std::vector<std::uint8_t> source = randomBytes(3 * 80 + 16, rng);
  std::vector<qf_pixels::DeinterleavePath> paths =
      qf_pixels::deinterleavePaths();
  // The two public entry points join the list, so they go through the same checks as the
  // individual paths.
  paths.push_back({"deinterleave", deinterleave});
  paths.push_back({"deinterleavePastCache", qf_pixels::deinterleavePastCache});
  for (const qf_pixels::DeinterleavePath& path : paths) {
    for (std::size_t pixels = 0; pixels <= 70; ++pixels) {
      for (std::size_t offset = 0; offset < 4; ++offset) {
        SCOPED_TRACE(testing::Message() << path.name << ": " << pixels
                                        << " pixels, offset " << offset);
        // The same offset shifts the source and all three destinations. Starting inside a pixel
        // does no harm, as the split only goes by byte position.
        const std::uint8_t* in = source.data() + offset;
        // The offset bytes in front belong to the inside and stay sentinel in both sets, so a
        // write just before the plane shows up in the comparison. The constructor is explicit,
        // hence the spelled-out elements.
        GuardedBuffer want[3] = {GuardedBuffer(pixels + offset),
                                 GuardedBuffer(pixels + offset),
                                 GuardedBuffer(pixels + offset)};
        GuardedBuffer got[3] = {GuardedBuffer(pixels + offset),
                                GuardedBuffer(pixels + offset),
                                GuardedBuffer(pixels + offset)};
        deinterleaveReference(in, pixels, want[0].data() + offset,
                              want[1].data() + offset, want[2].data() + offset);
        path.split(in, pixels, got[0].data() + offset, got[1].data() + offset,
                   got[2].data() + offset);
        for (int channel = 0; channel < 3; ++channel) {
          EXPECT_EQ(got[channel].inside(), want[channel].inside()) << channel;
          EXPECT_TRUE(got[channel].guardsIntact()) << channel;
        }
      }
    }
  }
}

// The converter's layout: three planes one pitch (a multiple of 64) apart
// in one buffer, each row starting anywhere, so that the stores past the
// cache begin after a head of any length and end with a tail of any length.
TEST(Deinterleave, PastTheCacheMatchesReferenceInPlanesOfOneBuffer) {
  std::mt19937 rng(5);
  // Five times 64. The longest row ends at 39 + 250 = 289, so it stays within its own plane.
  const std::size_t pitch = 320;
  const std::vector<std::uint8_t> source = randomBytes(3 * pitch, rng);
  for (std::size_t start = 0; start < 40; ++start) {
    for (std::size_t pixels :
         {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32},
          std::size_t{33}, std::size_t{95}, std::size_t{250}}) {
      SCOPED_TRACE(testing::Message() << pixels << " pixels from " << start);
      GuardedBuffer want(3 * pitch);
      GuardedBuffer got(3 * pitch);
      deinterleaveReference(source.data(), pixels, want.data() + start,
                            want.data() + pitch + start,
                            want.data() + 2 * pitch + start);
      qf_pixels::deinterleavePastCache(
          source.data(), pixels, got.data() + start, got.data() + pitch + start,
          got.data() + 2 * pitch + start);
      // Compares all 960 bytes, including the gaps before and after each row, which have to remain
      // sentinel.
      EXPECT_TRUE(got.inside() == want.inside());
      EXPECT_TRUE(got.guardsIntact());
    }
  }
}

// interleave undoes the reference split byte for byte, and copyTo of a 1080p
// picture (the vector path over many blocks) matches the reference.
TEST(Deinterleave, InterleaveUndoesTheSplitAndLargePicturesMatch) {
  std::mt19937 rng(7);
  const std::size_t big = 1920 * 1080;
  const std::vector<std::uint8_t> source = randomBytes(3 * big, rng);
  // The round trip uses only the beginning of the large picture. At 17 pixels the planes start at
  // 0, 17 and 34, so they are not aligned alike.
  for (std::size_t pixels :
       {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{1000}}) {
    SCOPED_TRACE(testing::Message() << pixels << " pixels");
    GuardedBuffer planes(3 * pixels);
    deinterleaveReference(source.data(), pixels, planes.data(),
                          planes.data() + pixels, planes.data() + 2 * pixels);
    GuardedBuffer packed(3 * pixels);
    qf_pixels::interleave(planes.data(), planes.data() + pixels,
                          planes.data() + 2 * pixels, pixels, packed.data());
    // inside() returns a temporary, which lives until the end of this full expression, so its
    // iterator remains valid during the comparison.
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 3 * pixels,
                           packed.inside().begin()));
    EXPECT_TRUE(packed.guardsIntact());
  }
  auto frame = makeFrame(RGB_8_3_INTERLEAVED, 1920, 1080);
  frame->setData(source.data());
  GuardedBuffer want(3 * big);
  GuardedBuffer got(3 * big);
  deinterleaveReference(source.data(), big, want.data(), want.data() + big,
                        want.data() + 2 * big);
  frame->copyTo({got.data()});
  EXPECT_TRUE(got.inside() == want.inside());
  EXPECT_TRUE(got.guardsIntact());
}

TEST(Frame, CopyToWithoutADestinationThrows) {
  auto frame = makeFrame(RGB_8_3_INTERLEAVED, 2, 2);
  // An empty list and a list holding a null pointer are separate cases, and both must be refused.
  // No picture has been set, so the refusal cannot depend on one.
  EXPECT_THROW(frame->copyTo({}), std::invalid_argument);
  EXPECT_THROW(frame->copyTo({nullptr}), std::invalid_argument);
}

// Picture memory comes back for the next frame of the same size, instead of
// fresh pages for every frame; the pool stays within its bound.
TEST(PixelPool, ReusesTheMemoryOfADestroyedFrameOfTheSameSize) {
  // Kept only as an address to compare; the memory is not read through it after its frame is gone.
  std::uint8_t* first = nullptr;
  {
    auto frame = makeFrame(RGB_8_3_INTERLEAVED, 640, 480);
    first = frame->getData();
  }
  // The inner scope has destroyed the first frame by now. The type differs, but both need 640 *
  // 480 * 3 = 921600 bytes, and that size is what decides reuse.
  auto again = makeFrame(YCBCR444_8_3_INTERLEAVED, 640, 480);
  EXPECT_EQ(again->getData(), first);
  // The frame called again is still alive and holds the reused block, so this one must get other
  // memory.
  auto other = makeFrame(RGB_8_3_INTERLEAVED, 320, 240);
  EXPECT_NE(other->getData(), first);
}

TEST(PixelPool, KeepsNoMoreThanItsBound) {
  using korvimframe::detail::acquirePixels;
  using korvimframe::detail::kPooledMaximumBytes;
  using korvimframe::detail::pooledBytes;
  const std::size_t bytes = std::size_t{4} << 20;
  {
    std::vector<korvimframe::detail::PixelBlock> blocks;
    // Takes blocks worth about twice the bound and holds them all at once, so none can be handed
    // out again. Leaving the scope releases them together, which offers the pool more than it may
    // keep.
    for (std::size_t i = 0; i < 2 * kPooledMaximumBytes / bytes; ++i) {
      blocks.push_back(acquirePixels(bytes));
    }
  }
  EXPECT_LE(pooledBytes(), kPooledMaximumBytes);
  // The pool must also fill up: less room than one more block may remain, or exactly that much.
  // With a bound of 10 MiB, for example, two 4 MiB blocks would stay, and 8 is at least 10 - 4 =
  // 6.
  EXPECT_GE(pooledBytes(), kPooledMaximumBytes - bytes);
}

}  // namespace
