// Turns the name the graph was given into the local media file to open.
// A playlist (.asx, or content starting with "<asx") is resolved to its first
// entry's <ref href="..."/>, relative to the playlist's folder (a relative
// reference is percent-decoded like a file: URL). Only local
// files are ever named: any URL scheme other than file:// is refused, so the
// graph never reaches the network.
#pragma once

#include <string>

#include "platform/hresult.h"

namespace zedx::av {

struct ResolvedSource {
  HRESULT status = S_OK;  // negative: path is empty
  std::string path;       // a local file that exists
};

// VFW_E_NOT_FOUND when the file (or the playlist's target) does not exist,
// ZEDX_E_NOT_REGULAR_FILE when it is a folder, a pipe or a device (nothing
// of it is read), ZEDX_E_BAD_PLAYLIST for a malformed playlist or one
// without a reference, ZEDX_E_PLAYLIST_TOO_LARGE beyond 1 MiB,
// ZEDX_E_REMOTE_REFERENCE when the reference is not a local file,
// ZEDX_E_PLAYLIST_MISNAMED for playlist content under a name not ending in
// .asx.
ResolvedSource resolveSource(const std::string& filename);

// Exposed for tests: is this file read as a playlist? Only by its name: an
// ASX playlist under any other name is refused (ZEDX_E_PLAYLIST_MISNAMED).
bool looksLikePlaylist(const std::string& path);

}  // namespace zedx::av
