// The plug-in's reader driven as a host drives it, each call's outcome kept
// for judging: the frames as thumbnails, the host error it raised.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"
#include "tests/support/host_calls.h"
#include "tests/support/thumbnail.h"

namespace qf_test::corpus {

// The host error's identifier of a read that waited 10 s for a frame: a
// stall, never an acceptable refusal.
inline const char* const kTimedOut = "ZORBEL:read:readTimedOut";

struct Delivery {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t returned = 0;
  std::optional<HostError> error;
  // Memory beyond the frames reported was written to.
  bool wroteBeyond = false;
  // One per frame written (at most the room asked for), from frame
  // max(first, 0) on.
  std::vector<Thumbnail> frames;

  std::int64_t firstFrame() const { return first < 0 ? 0 : first; }
  std::string call() const;  // "read 20..22"
};

// readFrames(first, last) into memory with one frame more than asked for,
// all of it filled with a sentinel first.
Delivery readFrames(lumbrixcore::IFileReader& reader, std::int64_t first,
                    std::int64_t last);

struct Counted {
  std::int64_t frames = 0;
  std::optional<HostError> error;
};

Counted countFrames(lumbrixcore::IFileReader& reader);

struct Opened {
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  std::optional<HostError> error;
};

// createReader(path); a null reader without a host error is reported as one
// (identifier "null reader").
Opened openReader(lumbrixplugin::IControl& control, const std::string& path);

}  // namespace qf_test::corpus
