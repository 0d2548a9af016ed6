// One run of the binary: the corpus files the selected tests need are made,
// then every selected case is checked, several at once, before the tests
// report what was found. The tables go to standard output (and to the file
// QF_CORPUS_TABLE names, if set), so that two runs can be compared.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "report.h"

namespace qf_test::corpus {

class CorpusEnvironment : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// The report of a case checked in this run; null when it was not (it was
// not selected, or the plug-in could not be loaded).
const FileReport* reportOf(const std::string& name);

// Why nothing could be checked ("" when the run went ahead).
const std::string& runError();

}  // namespace qf_test::corpus
