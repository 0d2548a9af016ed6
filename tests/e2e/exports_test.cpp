// What the library exports, looked up by name as a host does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "e2e_environment.h"

namespace qf_test::e2e {
namespace {

using ExportsTest = PluginTest;

TEST_F(ExportsTest, VersionIsFourDotSeparatedNumbers) {
  const char* version = plugin()->exportedString(lumbrixplugin::kVersionSymbol);
  ASSERT_NE(version, nullptr) << "quarryflow_version is not exported";
  EXPECT_TRUE(std::regex_match(version, std::regex(R"([0-9]+(\.[0-9]+){3})")))
      << "quarryflow_version is \"" << version << "\"";
}

TEST_F(ExportsTest, BuildDateHasTheElevenCharacterForm) {
  const char* date = plugin()->exportedString(lumbrixplugin::kBuildDateSymbol);
  ASSERT_NE(date, nullptr) << "quarryflow_build_date is not exported";
  // The form of __DATE__, with a one-digit day padded by a space, as in "Jan  5 2024". The day
  // pattern alone would also let "00" and "39" through, so the number is checked below.
  const std::regex form(
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "([ 0-3][0-9]) ([0-9]{4})");
  std::cmatch parts;
  ASSERT_TRUE(std::regex_match(date, parts, form))
      << "quarryflow_build_date is \"" << date << "\"";
  EXPECT_EQ(std::strlen(date), 11u);
  // atoi skips the padding space, so " 5" gives 5.
  const int day = std::atoi(parts[2].str().c_str());
  EXPECT_GE(day, 1) << date;
  EXPECT_LE(day, 31) << date;
}

TEST_F(ExportsTest, ControllerListsTheFiveFormatsOnEveryCall) {
  auto control = newController();
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->isAvailable());
  const std::vector<std::pair<std::string, std::string>> table = {
      {"avi", "AVI File"},
      {"mpg", "MPEG-1"},
      {"wmv", "Windows Media Video"},
      {"asf", "ASF File"},
      {"asx", "ASX File"}};
  auto first = control->getFileFormats();
  // Fatal, because the loop below indexes the list by the table's size. Comparing record by record
  // fixes the order as well as the content.
  ASSERT_EQ(first.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(first[i].getExtension(), table[i].first) << "record " << i;
    EXPECT_EQ(first[i].getDescription(), table[i].second) << "record " << i;
  }
  // The list is the caller's own: changing it leaves later lists whole.
  first.clear();
  auto second = control->getFileFormats();
  // Had both calls shared one list, the clear above would have emptied this one too.
  ASSERT_EQ(second.size(), table.size());
  EXPECT_EQ(second.front().getExtension(), "avi");
  EXPECT_EQ(second.back().getExtension(), "asx");
}

}  // namespace
}  // namespace qf_test::e2e
