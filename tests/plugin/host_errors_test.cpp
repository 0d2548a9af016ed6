// The host error table and the two checks that raise its errors.
#include <gtest/gtest.h>

#include <string>

#include "korvbridge/kv_general_exception.h"
#include "plugin/host_errors.h"
#include "zedx/exceptions.h"
#include "zedx/status.h"

namespace {

using korvbridge::KvGeneralException;
using quarryflow::HostError;
namespace hosterrors = quarryflow::hosterrors;

// Pins the error texts and the two functions that turn a status into a KvGeneralException. The
// table test compares each HostError with literals written out here, so a changed text fails even
// where the other tests, which take their inputs from the same constants, would still agree. The
// checkHResult tests then cover success, the not-found case and other failures, mostly through
// raised, which catches the exception and hands back its identifier and message. The last test
// does the same for checkWaitStatus with plain numbers.
struct Row {
  HostError error;
  const char* identifier;
  const char* message;
};

// The texts the user sees, written out in full.
const Row kRows[] = {
    {hosterrors::kDshowError, "ZORBEL:Vorlune:dshowerror",
     "lumbrix requires a Windows system component that is not currently "
     "installed.\n Please install the latest version of Microsoft DirectX and "
     "Windows Media Player and restart ZORBEL.\n\nReason: %s"},
    {hosterrors::kCodecNotFound, "ZORBEL:Vorlune:codecnotfound",
     "The file requires the following codec(s) to be installed on your "
     "system:\n\t%s"},
    {hosterrors::kInitializationError, "ZORBEL:Vorlune:initializationError",
     "Initialization failed."},
    {hosterrors::kDurationNotSupported, "ZORBEL:Vorlune:durationNotSupported:",
     "The duration of this file cannot be determined. The file specified "
     "cannot be read if it has no duration."},
    {hosterrors::kReadFailed, "ZORBEL:read:readFailed",
     "The file could not be read."},
    {hosterrors::kSeekFailed, "ZORBEL:read:seekFailed",
     "Could not seek to frame.  Frame accurate seeking is not supported for "
     "this file on the current platform."},
    {hosterrors::kReadTimedOut, "ZORBEL:read:readTimedOut",
     "ZORBEL:read:readTimedOut"},
    {hosterrors::kReadCancelled, "ZORBEL:read:readCancelled",
     "Read was canceled by the user."},
};

TEST(HostErrors, EveryRowHasItsExactTexts) {
  // The messages are compared unformatted, so a %s placeholder has to be present in the stored
  // text.
  for (const Row& row : kRows) {
    EXPECT_STREQ(row.error.identifier, row.identifier);
    EXPECT_STREQ(row.error.message, row.message);
  }
  // This sentence has no identifier and so no row; checkHResult appends it for VFW_E_NOT_FOUND.
  EXPECT_STREQ(
      hosterrors::kMovedFileSentence,
      "The video file referred to by lumbrix may have been moved or renamed.");
}

// The texts as they reach the user through KvGeneralException.
std::string raised(HRESULT status, const char* identifier, const char* message,
                   std::string* raisedIdentifier) {
  // Only KvGeneralException is caught; another exception type escapes and fails the calling test.
  try {
    quarryflow::checkHResult(status, identifier, message);
  } catch (const KvGeneralException& error) {
    *raisedIdentifier = error.getIdentifier();
    // The text is copied into the returned string before the exception is destroyed.
    return error.getMessage();
  }
  // Reached when the check returns normally. The marker matches no expected message, so a missing
  // exception shows up as a text mismatch.
  return "(nothing raised)";
}

TEST(CheckHResult, SuccessStatusesRaiseNothing) {
  // An HRESULT is a success while its top bit is clear: S_FALSE is 1, and 0x7FFFFFFF is the
  // largest such value.
  for (const HRESULT status :
       {S_OK, S_FALSE, static_cast<HRESULT>(0x7FFFFFFF)}) {
    EXPECT_NO_THROW(quarryflow::checkHResult(status, "ZORBEL:read:readFailed",
                                             "The file could not be read."));
  }
}

TEST(CheckHResult, FileNotFoundAddsTheMovedFileSentenceOnly) {
  std::string identifier;
  // Full equality also proves that no status description in parentheses follows the sentence.
  EXPECT_EQ(raised(VFW_E_NOT_FOUND, hosterrors::kReadFailed.identifier,
                   hosterrors::kReadFailed.message, &identifier),
            "The file could not be read. The video file referred to by "
            "lumbrix may have been moved or renamed.");
  EXPECT_EQ(identifier, "ZORBEL:read:readFailed");
}

TEST(CheckHResult, OtherFailuresAddTheStatusDescription) {
  // The last value has only its top bit and some low bits set, and it too must get a description.
  for (const HRESULT status :
       {E_FAIL, E_UNEXPECTED, VFW_E_CANNOT_RENDER, zedx::ZEDX_E_NOT_MEDIA_FILE,
        static_cast<HRESULT>(0x80001234u)}) {
    std::string identifier;
    const std::string description = zedx::describeStatus(status);
    // The expected text is built from the same description, so an empty one would let a message
    // ending in " ()" pass.
    ASSERT_FALSE(description.empty());
    EXPECT_EQ(raised(status, hosterrors::kSeekFailed.identifier,
                     hosterrors::kSeekFailed.message, &identifier),
              std::string(hosterrors::kSeekFailed.message) + " (" +
                  description + ")");
    EXPECT_EQ(identifier, "ZORBEL:read:seekFailed");
  }
}

// Were the text used as a format, its conversions would consume arguments
// that do not exist.
TEST(CheckHResult, PercentSignsStandUnchanged) {
  std::string identifier;
  // Formatting would also shrink %% to %, so the exact comparison notices it even if the other
  // conversions did no visible harm.
  const char* message = "100% done %s %d %n %%";
  EXPECT_EQ(raised(E_FAIL, "ZORBEL:read:readFailed", message, &identifier),
            std::string(message) + " (" + zedx::describeStatus(E_FAIL) + ")");
}

TEST(CheckWaitStatus, MapsTimeOutAndInterruptOnly) {
  using korvobjsys::fcns::WaitStatus;
  // 0 and 3 must pass silently, which leaves 1 and 2 as the values that raise. Casting from
  // numbers ties the test to the enumeration's values, not its names.
  EXPECT_NO_THROW(quarryflow::checkWaitStatus(static_cast<WaitStatus>(0)));
  EXPECT_NO_THROW(quarryflow::checkWaitStatus(static_cast<WaitStatus>(3)));

  struct Case {
    int status;
    const char* identifier;
    const char* message;
  };
  // For status 1 the message equals the identifier, as in the kReadTimedOut row.
  for (const Case& c :
       {Case{1, "ZORBEL:read:readTimedOut", "ZORBEL:read:readTimedOut"},
        Case{2, "ZORBEL:read:readCancelled",
             "Read was canceled by the user."}}) {
    try {
      quarryflow::checkWaitStatus(static_cast<WaitStatus>(c.status));
      // Records the failure without leaving the loop, so the other status is still tried.
      ADD_FAILURE() << "status " << c.status << " raised nothing";
    } catch (const KvGeneralException& error) {
      EXPECT_STREQ(error.getIdentifier(), c.identifier);
      EXPECT_STREQ(error.getMessage(), c.message);
    }
  }
}

}  // namespace
