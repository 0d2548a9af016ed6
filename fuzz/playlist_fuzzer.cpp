// Fuzzes the ASX reader alone: the input is written as a playlist in a
// private folder that also holds a few media files it may name. Besides
// crashes, hangs and leaks it traps when a resolved source is not an existing
// local file, or when a failure still names one.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "playlist_resolver.h"

namespace {

using qffuzz::finding;

void touch(const std::string& name) {
  qffuzz::writeWhole(qffuzz::privateFolder() + "/" + name, nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The names the seeds' playlists use, and a second playlist they may reach.
  touch("target.asx.wmv");
  touch("clip.wmv");
  touch("clip.avi");
  touch("other.asx");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string path = qffuzz::privateFolder() + "/list.asx";
  qffuzz::writeWhole(path, data, size);
  const zedx::av::ResolvedSource source = zedx::av::resolveSource(path);
  (void)zedx::av::looksLikePlaylist(path);
  if (source.status < 0 && !source.path.empty()) {
    finding("a failed resolution names " + source.path);
  }
  if (source.status >= 0) {
    std::error_code error;
    if (source.path.empty() ||
        !std::filesystem::is_regular_file(source.path, error)) {
      finding("resolved to '" + source.path + "', which is no local file");
    }
    if (source.path.find("://") != std::string::npos) {
      finding("resolved to a URL: " + source.path);
    }
  }
  return 0;
}
