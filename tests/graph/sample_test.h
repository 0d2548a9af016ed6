// A fixture parameterised by sample name: fails at once when the sample
// could not be written.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "samples.h"

namespace qf_test::graph {

class SampleTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    current = &sample(GetParam());
    ASSERT_TRUE(current->error.empty())
        << "sample " << current->name << ": " << current->error;
  }
  const Sample& file() const { return *current; }
  const SampleSpec& sampleSpec() const { return current->sampleSpec; }
  bool statesFrameCount() const {
    return current->sampleSpec.container == Container::Avi;
  }

 private:
  const Sample* current = nullptr;
};

inline std::string sampleName(const testing::TestParamInfo<std::string>& info) {
  return info.param;
}

}  // namespace qf_test::graph
