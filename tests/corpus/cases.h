// Every case the binary checks, by name: the corpus files, the damaged
// files made from them, and the files changed while a reader has them
// open.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lumbrixplugin/control.h"
#include "report.h"

namespace qf_test::corpus {

enum class CaseKind { Corpus, Damaged, ChangedWhileOpen };

struct CaseContext {
  std::string folder;  // where the corpus files are, and the case's own
  lumbrixplugin::IControl* control = nullptr;
};

struct Case {
  std::string name;
  CaseKind kind;
  // The corpus files it is made from.
  std::vector<std::string> uses;
  // Makes what the case needs beyond the corpus files and checks it.
  std::function<void(const CaseContext&, FileReport&)> check;
};

const std::vector<Case>& allCases();
std::vector<std::string> caseNames(CaseKind kind);
// Null for a name no case has.
const Case* findCase(const std::string& name);

// The corpus file's path in the folder.
std::string corpusPath(const std::string& folder, const std::string& name);

}  // namespace qf_test::corpus
