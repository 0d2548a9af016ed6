/*
 * Runs single calls on the plug-in's reader and packs what came back, host error included, into
 * plain structs. readFrames lends the reader a sentinel-filled buffer, turns the frames it reports
 * into thumbnails and then looks for writes past them.
 */
#include "host_reads.h"

#include <algorithm>

namespace qf_test::corpus {
namespace {

constexpr std::uint8_t kSentinel = 0x5A;

}  // namespace

std::string Delivery::call() const {
  return "read " + std::to_string(first) + ".." + std::to_string(last);
}

Delivery readFrames(lumbrixcore::IFileReader& reader, std::int64_t first,
                    std::int64_t last) {
  Delivery d;
  d.first = first;
  d.last = last;
  const int width = static_cast<int>(reader.getWidth());
  const int height = static_cast<int>(reader.getHeight());
  const std::size_t frameBytes = std::size_t{3} * width * height;
  // A range that ends before it begins has room 0, yet the buffer still holds the one spare frame.
  const std::int64_t room = std::max<std::int64_t>(last - first + 1, 0);
  std::vector<std::uint8_t> memory(
      frameBytes * static_cast<std::size_t>(room + 1), kSentinel);
  d.error = hostErrorOf(
      [&] { d.returned = reader.readFrames(first, last, memory.data()); });
  if (d.error) return d;
  // The reported count is not used as it stands: asked for 20..22, a return of 5 gives 3
  // thumbnails and -1 gives none, so the loop stays inside memory.
  const std::int64_t written = std::clamp<std::int64_t>(d.returned, 0, room);
  for (std::int64_t i = 0; i < written; ++i) {
    d.frames.emplace_back(
        memory.data() + static_cast<std::size_t>(i) * frameBytes, width,
        height);
  }
  // Checked from the end of the frames reported, not of those asked for: with 2 of 3 reported, the
  // third frame's space must be untouched too.
  d.wroteBeyond = !std::all_of(
      memory.begin() + static_cast<std::ptrdiff_t>(written * frameBytes),
      memory.end(), [](std::uint8_t b) { return b == kSentinel; });
  return d;
}

Counted countFrames(lumbrixcore::IFileReader& reader) {
  Counted c;
  c.error = hostErrorOf([&] { c.frames = reader.countFrames(); });
  return c;
}

Opened openReader(lumbrixplugin::IControl& control, const std::string& path) {
  Opened o;
  o.error = hostErrorOf(
      [&] { o.reader.reset(control.createReader(korvutil::KvString(path))); });
  if (!o.error && !o.reader) {
    o.error = HostError{"null reader", "createReader returned null"};
  }
  return o;
}

}  // namespace qf_test::corpus
