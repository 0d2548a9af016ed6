#include "plugin/host_errors.h"

#include "korvbridge/kv_general_exception.h"
#include "korvutil/kv_string.h"
#include "zedx/exceptions.h"

namespace quarryflow {

void checkHResult(HRESULT status, const char* identifier, const char* message) {
  if (SUCCEEDED(status)) {
    return;
  }
  korvutil::KvString text(message);
  if (status == VFW_E_NOT_FOUND) {
    text += " ";
    text += hosterrors::kMovedFileSentence;
  } else {
    const zedx::HRException description(status, "");
    text += " (";
    text += description.getMessage();
    text += ")";
  }
  // The text is a value, never a format: a description may hold '%'.
  throw korvbridge::KvGeneralException(identifier, "%s",
                                       text.getTerminatedBuffer());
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
    default:
      return;
  }
}

}  // namespace quarryflow
