// Failure statuses of the graph wrapper's own, beside the platform's codes.
// describeStatus (zedx/exceptions.h) has a plain-words text for each.
#pragma once

#include "platform/hresult.h"

namespace zedx {

inline constexpr HRESULT ZEDX_E_NOT_MEDIA_FILE = static_cast<HRESULT>(0x80045001u);
inline constexpr HRESULT ZEDX_E_NO_VIDEO_STREAM = static_cast<HRESULT>(0x80045002u);
inline constexpr HRESULT ZEDX_E_BAD_PLAYLIST = static_cast<HRESULT>(0x80045003u);
inline constexpr HRESULT ZEDX_E_REMOTE_REFERENCE = static_cast<HRESULT>(0x80045004u);
inline constexpr HRESULT ZEDX_E_READ_FAILED = static_cast<HRESULT>(0x80045005u);
inline constexpr HRESULT ZEDX_E_NOT_RENDERED = static_cast<HRESULT>(0x80045006u);
// A folder, a pipe, a device: only regular files are opened.
inline constexpr HRESULT ZEDX_E_NOT_REGULAR_FILE = static_cast<HRESULT>(0x80045007u);
// A media file of a kind the wrapper does not claim (MP4, MPEG-TS, an image, a
// playlist of another format).
inline constexpr HRESULT ZEDX_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x80045008u);
inline constexpr HRESULT ZEDX_E_PLAYLIST_TOO_LARGE = static_cast<HRESULT>(0x80045009u);
// Pictures of more pixels than the wrapper decodes (8192 x 8192).
inline constexpr HRESULT ZEDX_E_PICTURE_TOO_LARGE = static_cast<HRESULT>(0x8004500Au);
// A frame the file lists whose picture the decoder does not return (its data
// is damaged or cannot be read): the sample of that frame has no picture.
inline constexpr HRESULT ZEDX_E_FRAME_NOT_DECODED = static_cast<HRESULT>(0x8004500Bu);
// None of the video's first pictures decodes.
inline constexpr HRESULT ZEDX_E_NO_PICTURE_DECODES = static_cast<HRESULT>(0x8004500Du);
// An ASX playlist under a name that does not end in .asx.
inline constexpr HRESULT ZEDX_E_PLAYLIST_MISNAMED = static_cast<HRESULT>(0x8004500Cu);

}  // namespace zedx
