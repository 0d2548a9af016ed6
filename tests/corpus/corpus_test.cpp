// One test per case of the run (see corpus_run.h): it fails with what was
// found when a read delivered a wrong frame or number, or raised a host
// error the case does not allow.
#include <gtest/gtest.h>

#include "cases.h"
#include "corpus_run.h"

namespace qf_test::corpus {
namespace {

// Findings a failure lists; the rest are counted (QF_CORPUS_TABLE's file has
// them all).
constexpr std::size_t kListed = 16;

void expectPassed(const std::string& name) {
  ASSERT_TRUE(runError().empty()) << runError();
  const FileReport* report = reportOf(name);
  ASSERT_NE(report, nullptr) << name << " was not checked";
  EXPECT_TRUE(report->passed())
      << table({report}) << "findings:" << report->details(kListed);
}

std::string caseName(const testing::TestParamInfo<std::string>& info) {
  return info.param;
}

class CorpusFileTest : public testing::TestWithParam<std::string> {};

TEST_P(CorpusFileTest, EveryReadDeliversFfmpegsFrames) {
  expectPassed(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFileTest,
                         testing::ValuesIn(caseNames(CaseKind::Corpus)),
                         caseName);

class DamagedFileTest : public testing::TestWithParam<std::string> {};

TEST_P(DamagedFileTest, SamePictureByEveryRoadOrRefused) {
  expectPassed(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Damaged, DamagedFileTest,
                         testing::ValuesIn(caseNames(CaseKind::Damaged)),
                         caseName);

class ChangedWhileOpenTest : public testing::TestWithParam<std::string> {};

TEST_P(ChangedWhileOpenTest, ReadsTheFileItOpened) { expectPassed(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Changed, ChangedWhileOpenTest,
    testing::ValuesIn(caseNames(CaseKind::ChangedWhileOpen)), caseName);

}  // namespace
}  // namespace qf_test::corpus
