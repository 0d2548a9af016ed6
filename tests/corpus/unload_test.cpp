// Loading and unloading the plug-in, as a host that unloads plug-ins does,
// leaves no descriptor behind. The cycles run in a process of their own:
// this one keeps the plug-in mapped.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ffmpeg_program.h"
#include "unload_cycles.h"

namespace qf_test::corpus {
namespace {

TEST(PluginUnloadTest, LeavesNoDescriptorOpen) {
  const ProgramOutcome outcome = qf_test::runProgram(
      {"/proc/self/exe", kUnloadCyclesFlag, "25", QF_PLUGIN_PATH});
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  long before = -1;
  long after = -1;
  ASSERT_EQ(std::sscanf(outcome.output.c_str(), "descriptors %ld %ld", &before,
                        &after),
            2)
      << outcome.output;
  EXPECT_EQ(after, before) << "25 loads and unloads of the plug-in left "
                           << after - before << " descriptors open";
}

}  // namespace
}  // namespace qf_test::corpus
