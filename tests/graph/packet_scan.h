// A packet reader's whole list, for tests: every picture it lists, with all
// its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "coded_picture.h"
#include "packet_reader.h"

namespace qf_test::graph {

struct Scanned {
  std::vector<zedx::av::CodedPicture> pictures;
  std::vector<std::string> data;
  // The step the scan ended with: End when it ran out.
  zedx::av::PacketReader::Step last = zedx::av::PacketReader::Step::End;
};

// Scans `perCall` pictures at a time until the reader says anything but
// Ready (or a scan that cannot end: more calls than a stream has bytes).
inline Scanned scanAll(zedx::av::PacketReader& reader,
                       std::size_t perCall = 7) {
  Scanned scanned;
  for (int calls = 0; calls < 1 << 22; ++calls) {
    scanned.last = reader.scan(perCall, 0,
                               [&](zedx::av::CodedPicture& picture,
                                   const std::uint8_t* data, std::size_t size) {
                                 scanned.pictures.push_back(picture);
                                 scanned.data.emplace_back(
                                     reinterpret_cast<const char*>(data), size);
                               });
    if (scanned.last != zedx::av::PacketReader::Step::Ready) break;
  }
  return scanned;
}

}  // namespace qf_test::graph
