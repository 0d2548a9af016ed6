/*
 * Tests how the plug-in library is located and how PluginModule loads, queries and unloads it. The
 * tests share process-wide state: the environment variable, the current folder and the set of
 * loaded libraries. The last test leaves the plug-in loaded for the rest of the process, so a test
 * that needs it unloaded has to run earlier.
 */
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "loader/find_plugin.h"
#include "loader/plugin_module.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qfloader::PluginLoadError;
using qfloader::PluginModule;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// weakly_canonical accepts a path whose tail does not exist, so the made-up folder below can be
// compared without an exception.
std::string canonical(const std::string& path) {
  return fs::weakly_canonical(path).string();
}

// The message of the PluginLoadError that loading path throws.
std::string loadFailure(const std::string& path) {
  try {
    PluginModule module(path);
  } catch (const PluginLoadError& error) {
    return error.what();
  }
  // No expected message starts this way, so an unexpected successful load fails the caller's
  // match.
  return "(loaded)";
}

bool isLoaded(const std::string& path) {
  // RTLD_NOLOAD yields a handle only if the library is already resident. That handle counts as a
  // reference, so without the dlclose the check itself would keep the library loaded.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

TEST(FindPlugin, TakesTheVariableWhenSetAndNotEmpty) {
  const struct {
    const char* value;
    std::string found;
  } cases[] = {
      // Not checked: loading it says why it cannot be loaded.
      {"/no/such/folder/libquarryflow.so", "/no/such/folder/libquarryflow.so"},
      {"", canonical(QF_PLUGIN_PATH)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(setenv(qfloader::kPluginVariable, c.value, 1), 0);
    EXPECT_EQ(canonical(qfloader::findPlugin()), c.found);
  }
}

TEST(FindPlugin, FindsThePluginBesideTheHostKitFirst) {
  unsetenv(qfloader::kPluginVariable);
  const auto candidates = qfloader::pluginCandidates();
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(canonical(candidates.front()), canonical(QF_PLUGIN_PATH));
  EXPECT_EQ(canonical(qfloader::findPlugin()), canonical(QF_PLUGIN_PATH));
}

TEST(PluginModule, RefusesWhatIsNotAPlugin) {
  qf_test::TempDir scratch;
  const std::string text = scratch.file("notes.so");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load.
  std::ofstream(text) << "not a library\n";
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {scratch.file("absent.so"), "cannot load the plug-in " +
                                      scratch.file("absent.so") +
                                      ": cannot open shared object file"},
      {text, "cannot load the plug-in " + text + ": "},
      {QF_HOST_LIBRARY, std::string(QF_HOST_LIBRARY) +
                            " is not a reader plug-in: it exports no "
                            "createPlugin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_THAT(loadFailure(c.path), StartsWith(c.message));
  }
}

TEST(PluginModule, TakesABareNameForAFileInTheCurrentFolder) {
  // This program's RUNPATH names the build folder, where the plug-in is: a
  // search of the library path would find it there.
  qf_test::TempDir scratch;
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back before the result is
  // checked.
  fs::current_path(scratch.path());
  const std::string failure = loadFailure("libquarryflow.so");
  fs::current_path(before);
  EXPECT_THAT(failure,
              StartsWith("cannot load the plug-in libquarryflow.so: "));
}

TEST(PluginModule, ReachesTheFactoryAndTheExportedStrings) {
  PluginModule module(QF_PLUGIN_PATH);
  EXPECT_EQ(module.path(), QF_PLUGIN_PATH);
  ASSERT_NE(module.version(), nullptr);
  EXPECT_STREQ(module.version(), QF_VERSION);
  ASSERT_NE(module.buildDate(), nullptr);
  EXPECT_STRNE(module.buildDate(), "");
  EXPECT_EQ(module.symbol("noSuchSymbol"), nullptr);
  EXPECT_EQ(module.exportedString("noSuchSymbol"), nullptr);
  // Declared after module and so destroyed before it, while the library holding the controller's
  // code is still loaded.
  auto controller = module.createController();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->getFileFormats().size(), 5u);
}

TEST(PluginModule, UnloadsWhenDestroyedUnlessToldNever) {
  // Without this check, a library left over from elsewhere would make the unloading below look
  // broken.
  ASSERT_FALSE(isLoaded(QF_PLUGIN_PATH));
  { PluginModule module(QF_PLUGIN_PATH); }
  EXPECT_FALSE(isLoaded(QF_PLUGIN_PATH));
  { PluginModule module(QF_PLUGIN_PATH, PluginModule::Unload::never); }
  EXPECT_TRUE(isLoaded(QF_PLUGIN_PATH));
}

}  // namespace
