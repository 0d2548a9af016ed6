/*
 * Drives a packet reader through complete scans and through reads by number, reporting trouble as
 * gtest failures. The scan helpers collect pictures and their bytes in parallel vectors, so one
 * index serves both. That list is then the reference: expectReadsAsListed hands its pictures back
 * to the reader and compares each packet's bytes with the scanned ones. A scan therefore has to
 * come before the reads it checks.
 */
#include "packet_reader_checks.h"

#include <algorithm>
#include <numeric>

namespace qf_test::graph {

using Step = zedx::av::PacketReader::Step;

std::shared_ptr<zedx::av::RegularFile> openShared(const std::string& path) {
  std::unique_ptr<zedx::av::RegularFile> file;
  // A failed expectation does not stop here: the function still returns whatever file holds.
  EXPECT_EQ(zedx::av::RegularFile::open(path, file), S_OK) << path;
  return std::shared_ptr<zedx::av::RegularFile>(std::move(file));
}

Listed scanWhileReady(zedx::av::PacketReader& reader, std::size_t batch) {
  Listed listed;
  for (int calls = 0; calls < 1 << 22; ++calls) {
    listed.last = reader.scan(batch, 0,
                              [&](zedx::av::CodedPicture& picture,
                                  const std::uint8_t* data, std::size_t size) {
                                listed.pictures.push_back(picture);
                                // Copies size bytes, zeros included, so the listed data does not
                                // depend on the reader's buffer.
                                listed.data.emplace_back(
                                    reinterpret_cast<const char*>(data), size);
                              });
    if (listed.last != Step::Ready) return listed;
  }
  ADD_FAILURE() << "the scan does not end";
  return listed;
}

Listed scanAll(zedx::av::PacketReader& reader, std::size_t batch) {
  Listed listed = scanWhileReady(reader, batch);
  if (listed.last != Step::End) {
    ADD_FAILURE() << "the scan stopped with step "
                  << static_cast<int>(listed.last) << " after "
                  << listed.pictures.size() << " pictures";
  }
  return listed;
}

Listed scanStoppedEvery(zedx::av::PacketReader& reader, std::atomic<bool>& stop,
                        std::size_t every, int& interruptions) {
  Listed listed;
  interruptions = 0;
  for (int guard = 0; guard < 1000000; ++guard) {
    const Step step = reader.scan(
        100, 0,
        [&](zedx::av::CodedPicture& picture, const std::uint8_t* data,
            std::size_t size) {
          listed.pictures.push_back(picture);
          listed.data.emplace_back(reinterpret_cast<const char*>(data), size);
          // The total runs across scan calls: with every = 3 the flag goes up after pictures 3, 6
          // and 9, from inside the callback, while the scan is still running.
          if (listed.pictures.size() % every == 0) stop = true;
        });
    if (step == Step::End) return listed;
    if (step == Step::Interrupted) {
      ++interruptions;
      // Lowered before the next scan call, which carries on adding to the same list.
      stop = false;
    } else if (step != Step::Ready) {
      ADD_FAILURE() << "the scan failed after " << listed.pictures.size()
                    << " pictures";
      return listed;
    }
  }
  ADD_FAILURE() << "the scan does not end";
  return listed;
}

std::vector<std::int64_t> shuffledThenInOrder(std::int64_t count) {
  std::vector<std::int64_t> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  // The fixed seed makes a failing order repeatable.
  std::mt19937 random(18);
  std::shuffle(order.begin(), order.end(), random);
  for (std::int64_t n = 0; n < count; ++n) order.push_back(n);
  return order;
}

std::string packetData(const AVPacket& packet) {
  return std::string(reinterpret_cast<const char*>(packet.data),
                     static_cast<std::size_t>(packet.size));
}

void expectReadsAsListed(zedx::av::PacketReader& reader, const Listed& listed,
                         const std::vector<std::int64_t>& order) {
  zedx::av::PacketPtr packet = zedx::av::makePacket();
  std::int64_t previous = -1;
  for (const std::int64_t number : order) {
    // Fresh means the number does not follow the one before: 0, 1, 5, 6 gives false, false, true,
    // false. Starting previous at -1 makes an opening read of picture 0 count as following on.
    const bool fresh = number != previous + 1;
    previous = number;
    const Step step = reader.read(listed.pictures, number, fresh, packet.get());
    ASSERT_EQ(step, Step::Ready) << "picture " << number;
    ASSERT_EQ(packetData(*packet),
              listed.data[static_cast<std::size_t>(number)])
        << "picture " << number;
  }
}

}  // namespace qf_test::graph
