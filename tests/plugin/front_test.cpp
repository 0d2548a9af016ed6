// The exported entry points and the controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "fakes/fake_graph.h"
#include "korvobjsys/wait.h"
#include "plugin/controller.h"
#include "plugin/entry_points.h"

namespace {

using quarryflow::Controller;

// Checks the plugin's outer surface: the format list, the factory function, the two exported
// strings, and readers created through a controller. The static assertions settle copying and
// inheritance at compile time, before a test runs. Format lists pass through asFormats into plain
// values and are compared with kFormats, whether the controller was built directly or by
// createPlugin. The last test runs real reads against a scripted fake graph, after the controller
// that made the readers is gone.
static_assert(!std::is_copy_constructible_v<Controller>,
              "the controller is not copyable");
static_assert(!std::is_copy_assignable_v<Controller>,
              "the controller is not assignable");
static_assert(std::is_base_of_v<lumbrixplugin::IControl, Controller>);

struct Format {
  std::string extension;
  std::string description;
  bool operator==(const Format& other) const {
    return extension == other.extension && description == other.description;
  }
};

std::vector<Format> asFormats(
    const std::vector<lumbrixplugin::FileFormatInfo>& infos) {
  std::vector<Format> formats;
  for (const auto& info : infos) {
    formats.push_back({info.getExtension(), info.getDescription()});
  }
  return formats;
}

// Vector equality goes by position, so a reordered list fails just as a missing entry does.
const std::vector<Format> kFormats = {{"avi", "AVI File"},
                                      {"mpg", "MPEG-1"},
                                      {"wmv", "Windows Media Video"},
                                      {"asf", "ASF File"},
                                      {"asx", "ASX File"}};

TEST(Controller, ListsTheFiveFormatsInOrder) {
  const Controller controller;
  EXPECT_EQ(asFormats(controller.getFileFormats()), kFormats);
  EXPECT_TRUE(controller.isAvailable());
}

TEST(Controller, EachCallGivesAnIndependentList) {
  const Controller controller;
  std::vector<lumbrixplugin::FileFormatInfo> first =
      controller.getFileFormats();
  // One entry is replaced and another removed, so both content and length differ from kFormats
  // before the second call.
  first[0] = lumbrixplugin::FileFormatInfo("mov", "Changed");
  first.pop_back();
  EXPECT_EQ(asFormats(controller.getFileFormats()), kFormats);
}

TEST(EntryPoints, CreatePluginGivesAController) {
  // The unique_ptr takes ownership of the raw pointer and deletes it through IControl.
  const std::unique_ptr<lumbrixplugin::IControl> control(createPlugin());
  ASSERT_NE(control, nullptr);
  EXPECT_NE(dynamic_cast<Controller*>(control.get()), nullptr);
  EXPECT_TRUE(control->isAvailable());
  EXPECT_EQ(asFormats(control->getFileFormats()), kFormats);
}

// all_of is true for an empty range, hence the separate empty test. The unsigned char parameter
// keeps negative char values away from isdigit, where they are undefined.
bool isDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

TEST(EntryPoints, VersionIsFourNumbers) {
  ASSERT_NE(quarryflow_version, nullptr);
  const std::string version = quarryflow_version;
  // Starting with one empty part makes three dots yield four parts. A doubled or trailing dot
  // leaves an empty part, which isDigits rejects.
  std::vector<std::string> parts(1);
  for (const char c : version) {
    if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  EXPECT_EQ(parts.size(), 4u) << version;
  EXPECT_TRUE(std::all_of(parts.begin(), parts.end(), isDigits)) << version;
}

TEST(EntryPoints, BuildDateIsMonthDayYear) {
  ASSERT_NE(quarryflow_build_date, nullptr);
  const std::string date = quarryflow_build_date;
  ASSERT_EQ(date.size(), 11u) << date;
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::string month = date.substr(0, 3);
  EXPECT_EQ(months.find(month) % 3, 0u) << date;
  // npos is divisible by 3, so an unknown month passes the modulo check above and only this one
  // catches it. "Mar" is found at 6 and passes both; "anF" at 1 fails the modulo.
  EXPECT_NE(months.find(month), std::string::npos) << date;
  EXPECT_EQ(date[3], ' ') << date;
  // A one-digit day is padded with a space here.
  EXPECT_TRUE(date[4] == ' ' ||
              std::isdigit(static_cast<unsigned char>(date[4])))
      << date;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(date[5]))) << date;
  EXPECT_EQ(date[6], ' ') << date;
  EXPECT_TRUE(isDigits(date.substr(7))) << date;
}

TEST(Controller, ReadersOutliveTheirController) {
  zedx::fake::setScript(zedx::fake::makeScript(8, 4, 6));
  korvobjsys::fcns::setTimeoutScaleForTesting(1.0);
  std::unique_ptr<lumbrixplugin::IControl> control(createPlugin());
  std::unique_ptr<lumbrixcore::IFileReader> first(
      control->createReader("a.avi"));
  std::unique_ptr<lumbrixcore::IFileReader> second(
      control->createReader("b.avi"));
  // Destroyed before either reader is used, so a reader that depended on its controller would fail
  // below.
  control.reset();

  EXPECT_EQ(first->getFilename(), "a.avi");
  EXPECT_EQ(second->getFilename(), "b.avi");
  // Two pictures of 3 * 8 * 4 = 96 bytes each, 192 in all. Frame ranges include both ends, so 0 to
  // 1 fills the buffer exactly.
  std::vector<std::uint8_t> memory(3 * 8 * 4 * 2);
  EXPECT_EQ(first->readFrames(0, 1, memory.data()), 2);
  EXPECT_EQ(memory, [] {
    const zedx::fake::Script script = zedx::fake::makeScript(8, 4, 6);
    std::vector<std::uint8_t> both = zedx::fake::planarPicture(script, 0);
    const std::vector<std::uint8_t> next = zedx::fake::planarPicture(script, 1);
    both.insert(both.end(), next.begin(), next.end());
    return both;
  }());
  // Overwrites the shared buffer, which is fine because the first reader's bytes have already been
  // compared.
  EXPECT_EQ(second->readFrames(3, 3, memory.data()), 1);
  EXPECT_EQ(second->countFrames(), 6);
}

}  // namespace
