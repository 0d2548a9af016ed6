// What every packet reader test does with a reader: list all it scans, and
// read pictures back in a given order.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "packet_reader.h"
#include "regular_file.h"

namespace qf_test::graph {

struct Listed {
  std::vector<zedx::av::CodedPicture> pictures;
  std::vector<std::string> data;  // each picture's whole data
  // The step the scan ended with: End when it ran out.
  zedx::av::PacketReader::Step last = zedx::av::PacketReader::Step::End;
};

// The open file at path; fails the test when it cannot be opened.
std::shared_ptr<zedx::av::RegularFile> openShared(const std::string& path);

// Everything reader's scan lists, with all of each picture's data, in calls
// of `batch` pictures, until a call returns anything but Ready (or a scan
// that cannot end: more calls than a stream has bytes).
Listed scanWhileReady(zedx::av::PacketReader& reader, std::size_t batch);
// scanWhileReady, and the scan must end with End.
Listed scanAll(zedx::av::PacketReader& reader, std::size_t batch = 16);

// scanAll with the stop flag raised at every `every`-th picture and cleared
// once the scan has returned Interrupted; interruptions counts those.
Listed scanStoppedEvery(zedx::av::PacketReader& reader, std::atomic<bool>& stop,
                        std::size_t every, int& interruptions);

// 0 .. count - 1 shuffled (the same order every run), then 0 .. count - 1
// in order: reads that seek, then reads that follow each other.
std::vector<std::int64_t> shuffledThenInOrder(std::int64_t count);

// Reads pictures `order` with reader; each must be Ready with the data the
// scan listed for it.
void expectReadsAsListed(zedx::av::PacketReader& reader, const Listed& listed,
                         const std::vector<std::int64_t>& order);

std::string packetData(const AVPacket& packet);

}  // namespace qf_test::graph
