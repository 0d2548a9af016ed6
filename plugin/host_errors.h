// The plug-in's host errors and the two checks that raise them from a
// status. Every failure the user sees leaves the plug-in as a
// korvbridge::KvGeneralException with one of these identifiers, thrown by
// value on the host thread.
#pragma once

#include <cstdint>

#include "korvobjsys/wait.h"
#include "platform/hresult.h"

namespace quarryflow {

// identifier: "ZORBEL", then "Vorlune" (opening) or "read" (reading,
// counting), then the error's name. message: a printf format whose
// placeholders, if any, are "%s".
struct HostError {
  const char* identifier;
  const char* message;
};

namespace hosterrors {

// A decoder or converter cannot be created; %s: the wrapper's reason.
inline constexpr HostError kDshowError = {
    "ZORBEL:Vorlune:dshowerror",
    "lumbrix requires a Windows system component that is not currently "
    "installed.\n Please install the latest version of Microsoft DirectX and "
    "Windows Media Player and restart ZORBEL.\n\nReason: %s"};
// %s: the names of the missing codecs.
inline constexpr HostError kCodecNotFound = {
    "ZORBEL:Vorlune:codecnotfound",
    "The file requires the following codec(s) to be installed on your "
    "system:\n\t%s"};
inline constexpr HostError kInitializationError = {
    "ZORBEL:Vorlune:initializationError", "Initialization failed."};
inline constexpr HostError kDurationNotSupported = {
    "ZORBEL:Vorlune:durationNotSupported:",
    "The duration of this file cannot be determined. The file specified "
    "cannot be read if it has no duration."};
inline constexpr HostError kReadFailed = {"ZORBEL:read:readFailed",
                                          "The file could not be read."};
inline constexpr HostError kSeekFailed = {
    "ZORBEL:read:seekFailed",
    "Could not seek to frame.  Frame accurate seeking is not supported for "
    "this file on the current platform."};
inline constexpr HostError kReadTimedOut = {"ZORBEL:read:readTimedOut",
                                            "ZORBEL:read:readTimedOut"};
inline constexpr HostError kReadCancelled = {"ZORBEL:read:readCancelled",
                                             "Read was canceled by the user."};

// Added by checkHResult for a file that is not found.
inline constexpr const char* kMovedFileSentence =
    "The video file referred to by lumbrix may have been moved or renamed.";

}  // namespace hosterrors

// Returns for a status that is not negative. Otherwise raises identifier
// with message followed by " " and the moved-file sentence (file not
// found) or by " (" + the wrapper's description of the status + ")". The
// text reaches the user unchanged, percent signs included.
void checkHResult(HRESULT status, const char* identifier, const char* message);

// Raises kReadFailed for frame `frame`, which was decoded but could not be
// delivered: its message, then " (Frame N could not be delivered: " + the
// wrapper's description of reason + ".)".
[[noreturn]] void raiseFrameDropped(std::int64_t frame, HRESULT reason);

// Raises kReadFailed for a run that ended before frame `frame` of a file
// counted to hold `counted` frames.
[[noreturn]] void raiseStreamEndedEarly(std::int64_t frame,
                                        std::int64_t counted);

// Raises kReadTimedOut for WaitTimedOut and kReadCancelled for
// WaitInterrupted; returns for every other value.
void checkWaitStatus(korvobjsys::fcns::WaitStatus status);

}  // namespace quarryflow
