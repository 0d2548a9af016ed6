// A reader's file changed by someone else while the reader has it open:
// replaced under its name, or cut short.
#pragma once

#include <string>

#include "lumbrixplugin/control.h"
#include "oracle.h"
#include "report.h"

namespace qf_test::corpus {

// Opens a copy of original at work, then puts another file in its place
// (written beside it and renamed over it, as programs save files) before
// anything is read: the first `fraction` of original, a shorter cut of the
// same video. The count and every read after it must still be the opened
// file's, the oracle's.
void checkReplacedWhileOpen(lumbrixplugin::IControl& control,
                            const std::string& original, const Oracle& oracle,
                            double fraction, const std::string& work,
                            FileReport& report);

enum class CutWhen { BeforeTheRead, DuringTheRead };

// Opens a copy of original at work, reads a frame, then cuts the copy to
// fraction of its size, before a read of the whole file or while it runs.
// The read may end early with a host error or deliver fewer frames, but
// every frame it delivers must be the oracle's: never a copy of the last
// picture for frames that are gone.
void checkCutWhileOpen(lumbrixplugin::IControl& control,
                       const std::string& original, const Oracle& oracle,
                       const std::string& work, double fraction, CutWhen when,
                       FileReport& report);

}  // namespace qf_test::corpus
