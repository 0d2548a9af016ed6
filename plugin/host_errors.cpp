/*
 * Turns failed status codes, lost frames and wait results into KvGeneralException, the one type
 * the host is given. Each function builds the complete text first and passes it as the argument of
 * a "%s" format, so nothing in a system description is read as a placeholder.
 */
#include "plugin/host_errors.h"

#include <cstdio>
#include <string>

#include "korvbridge/kv_general_exception.h"
#include "korvutil/kv_string.h"
#include "zedx/exceptions.h"

namespace quarryflow {

void checkHResult(HRESULT status, const char* identifier, const char* message) {
  if (SUCCEEDED(status)) {
    return;
  }
  // message is copied as it stands, so a "%s" inside it would reach the user unfilled; pass only
  // messages without placeholders.
  korvutil::KvString text(message);
  if (status == VFW_E_NOT_FOUND) {
    text += " ";
    text += hosterrors::kMovedFileSentence;
  } else {
    // Built only to obtain the wrapper's text for the status; it is never thrown.
    const zedx::HRException description(status, "");
    text += " (";
    text += description.getMessage();
    text += ")";
  }
  // The text is a value, never a format: a description may hold '%'.
  throw korvbridge::KvGeneralException(identifier, "%s",
                                       text.getTerminatedBuffer());
}

void raiseFrameDropped(std::int64_t frame, HRESULT reason) {
  const zedx::HRException description(reason, "");
  const std::string text =
      std::string(hosterrors::kReadFailed.message) + " (Frame " +
      std::to_string(frame) +
      " could not be delivered: " + description.getMessage() + ".)";
  throw korvbridge::KvGeneralException(hosterrors::kReadFailed.identifier, "%s",
                                       text.c_str());
}

// For frame 90 of 100 the note reads "ended before frame 90, though it was counted to hold 100
// frames".
void raiseStreamEndedEarly(std::int64_t frame, std::int64_t counted) {
  const std::string text =
      std::string(hosterrors::kReadFailed.message) +
      " (The video ended before frame " + std::to_string(frame) +
      ", though it was counted to hold " + std::to_string(counted) +
      " frames: its time stamps or index are damaged.)";
  throw korvbridge::KvGeneralException(hosterrors::kReadFailed.identifier, "%s",
                                       text.c_str());
}

void checkWaitStatus(korvobjsys::fcns::WaitStatus status) {
  switch (status) {
    case korvobjsys::fcns::WaitTimedOut:
      throw korvbridge::KvGeneralException(hosterrors::kReadTimedOut.identifier,
                                           "%s",
                                           hosterrors::kReadTimedOut.message);
    case korvobjsys::fcns::WaitInterrupted:
      throw korvbridge::KvGeneralException(
          hosterrors::kReadCancelled.identifier, "%s",
          hosterrors::kReadCancelled.message);
    // Any status without a case of its own counts as no error, so a new failing value needs a case
    // above.
    default:
      return;
  }
}

}  // namespace quarryflow
