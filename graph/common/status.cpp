/*
 * Maps a status code to a fixed English sentence, covering general COM results, DirectShow
 * failures and the project's own ZEDX_E codes. A value without a sentence is shown as hexadecimal,
 * so the text is never empty.
 */
#include <cstdint>
#include <cstdio>

#include "platform/hresult.h"
#include "zedx/exceptions.h"
#include "zedx/status.h"

namespace zedx {

// Matches the whole 32-bit value, not just its severity or facility, so a failure code not listed
// here reaches the hexadecimal text.
std::string describeStatus(HRESULT status) {
  switch (status) {
    case S_OK:
      return "The operation succeeded";
    // S_FALSE passes SUCCEEDED, so its text reads as a success too.
    case S_FALSE:
      return "The operation succeeded with nothing to do";
    case E_NOTIMPL:
      return "The operation is not implemented";
    case E_NOINTERFACE:
      return "The requested interface is not supported";
    case E_POINTER:
      return "A required pointer was null";
    case E_FAIL:
      return "The operation failed";
    case E_UNEXPECTED:
      return "The operation was called at an unexpected time";
    case E_OUTOFMEMORY:
      return "There is not enough memory to complete the operation";
    case E_INVALIDARG:
      return "An argument is not valid";
    case VFW_E_NOT_FOUND:
      return "The file was not found";
    case VFW_E_CANNOT_CONNECT:
      return "No decoder could be connected to the video stream";
    case VFW_E_CANNOT_RENDER:
      return "No decoder exists for the video stream";
    case ZEDX_E_NOT_MEDIA_FILE:
      return "The file is not a media file that can be read";
    case ZEDX_E_NO_VIDEO_STREAM:
      return "The file has no video stream";
    case ZEDX_E_BAD_PLAYLIST:
      return "The playlist is malformed or names no entry";
    case ZEDX_E_REMOTE_REFERENCE:
      return "The playlist refers to a remote location, which is not opened";
    case ZEDX_E_READ_FAILED:
      return "The file could not be read";
    case ZEDX_E_NOT_RENDERED:
      return "The graph has not been rendered";
    case ZEDX_E_NOT_REGULAR_FILE:
      return "The name refers to a folder, a pipe or a device, not a regular "
             "file";
    case ZEDX_E_UNSUPPORTED_FORMAT:
      return "The file is in a format this reader does not open; it opens "
             "AVI, MPEG, WMV, ASF and ASX files";
    case ZEDX_E_PLAYLIST_TOO_LARGE:
      return "The playlist is larger than 1 MiB, far more than a playlist "
             "needs, and is not read";
    case ZEDX_E_PICTURE_TOO_LARGE:
      // Both limits are literal text and must be kept in step with the check that returns this
      // code. As worded, 16384 x 4096 just fits, being 8192 x 8192 pixels in all.
      return "The video's pictures are too large: this reader decodes at most "
             "8192 x 8192 pixels, and 16384 on a side";
    case ZEDX_E_NO_PICTURE_DECODES:
      return "None of the video's first pictures could be decoded: its data "
             "is damaged";
    case ZEDX_E_PLAYLIST_MISNAMED:
      return "The file is an ASX playlist, but its name does not end in "
             ".asx: only a file named so is read as a playlist";
    case ZEDX_E_FRAME_NOT_DECODED:
      // "It" and "there" need a frame named by the caller's surrounding message.
      return "The decoder returned no picture for it: the file's data is "
             "damaged or missing there";
    default:
      break;
  }
  // The longest text takes 25 bytes: 16 of prefix, 8 digits and the terminator.
  char text[32];
  // HRESULT is signed, so it is made unsigned for %08X: -2147024891 prints as 0x80070005.
  std::snprintf(text, sizeof text, "Unknown error 0x%08X",
                static_cast<unsigned>(static_cast<std::uint32_t>(status)));
  return text;
}

}  // namespace zedx
