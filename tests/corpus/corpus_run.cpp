/*
 * Does the work of the whole test run ahead of the tests. SetUp() loads the plug-in, makes each
 * needed file once, checks the selected cases on several threads and prints the tables; the tests
 * then only look up their report through reportOf(). All of this shares the one Run object. Making
 * ends before checking starts, and the report map gets its entries before the checking threads do,
 * so the checks need no lock.
 */
#include "corpus_run.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "cases.h"
#include "corpus_files.h"
#include "loader/plugin_module.h"
#include "tests/support/temp_dir.h"

extern "C" {
#include <libavutil/log.h>
}

#ifndef QF_PLUGIN_PATH
#error "QF_PLUGIN_PATH must name the plug-in library built beside the tests"
#endif

namespace qf_test::corpus {
namespace {

// plugin and folder are set in SetUp(); error stays empty unless one of them failed.
struct Run {
  std::unique_ptr<TempDir> folder;
  std::unique_ptr<qfloader::PluginModule> plugin;
  std::map<std::string, FileReport> reports;
  std::string error;
};

Run& run() {
  static Run instance;
  return instance;
}

// The cases whose tests are selected: each test's name ends in its case's.
std::vector<const Case*> selectedCases() {
  std::vector<const Case*> cases;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      if (!info.should_run()) continue;
      const std::string name = info.name();
      // A parameterised test is named "Test/case", so the text after the last slash is the case.
      // Without a slash rfind() gives npos, npos + 1 is 0, and the whole name is looked up.
      const Case* c = findCase(name.substr(name.rfind('/') + 1));
      if (c != nullptr) cases.push_back(c);
    }
  }
  return cases;
}

// Workers: QF_CORPUS_JOBS, else the processors this process may use, at
// most 6 (readers run FFmpeg's threads of their own).
int workerCount() {
  if (const char* jobs = std::getenv("QF_CORPUS_JOBS")) {
    const int n = std::atoi(jobs);
    // Taken without the limit of 6. Text that is no number, zero or a negative one falls through
    // to the processor count.
    if (n > 0) return n;
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int count = 1;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) count = CPU_COUNT(&cpus);
  return std::clamp(count, 1, 6);
}

// Runs job(i) for i in 0..count-1 on workers threads.
template <typename Job>
void parallel(std::size_t count, int workers, Job job) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      // The atomic counter gives each index to one thread, and a free thread takes the next. The
      // job must catch its exceptions: one that leaves a thread ends the program.
      for (std::size_t i = next++; i < count; i = next++) job(i);
    });
  }
  for (std::thread& t : threads) t.join();
}

void printTables(const std::vector<const Case*>& cases) {
  std::string text;
  MatchStats stats;
  const std::pair<CaseKind, const char*> sections[] = {
      {CaseKind::Corpus, "corpus files, judged against FFmpeg's decode"},
      {CaseKind::Damaged, "damaged files, judged by the plug-in's own reads"},
      {CaseKind::ChangedWhileOpen,
       "files changed under an open reader, judged against the original"}};
  for (const auto& [kind, title] : sections) {
    std::vector<const FileReport*> rows;
    for (const Case* c : cases) {
      if (c->kind != kind) continue;
      rows.push_back(&run().reports.at(c->name));
      // Damaged files deliver damaged pictures: only the corpus tells how
      // near a right one comes.
      if (kind == CaseKind::Corpus) stats.merge(rows.back()->stats);
    }
    if (rows.empty()) continue;
    // Sorted by name, so the order of rows does not depend on the order of the tests.
    std::sort(rows.begin(), rows.end(),
              [](const FileReport* a, const FileReport* b) {
                return a->name < b->name;
              });
    text += std::string("\n== ") + title + "\n" + table(rows);
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "\nmatching on the corpus: %lld pictures nearest their frame, "
                "at most %.2f from it; every other frame at least %.2f away, "
                "the gap at least %.2f\n",
                static_cast<long long>(stats.judged), stats.farthestRight,
                stats.nearestOther, stats.smallestGap);
  text += line;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  if (const char* path = std::getenv("QF_CORPUS_TABLE")) {
    std::ofstream out(path);
    out << text << "\n== findings\n";
    for (const Case* c : cases) {
      const FileReport& report = run().reports.at(c->name);
      if (!report.findings.empty() || !report.failure.empty()) {
        // Asks for as many findings as there are, so the file's list is not shortened.
        out << c->name << ":" << report.details(report.findings.size()) << "\n";
      }
    }
  }
}

void checkCase(const Case& c, const std::string& folder, FileReport& report) {
  report.name = c.name;
  try {
    // Each case has its own controller, destroyed when the check ends; the check only borrows the
    // pointer.
    std::unique_ptr<lumbrixplugin::IControl> control =
        run().plugin->createController();
    c.check({folder, control.get()}, report);
  } catch (const std::exception& e) {
    report.failure = e.what();
  }
}

}  // namespace

void CorpusEnvironment::SetUp() {
  Run& r = run();
  // The oracle's decoders and converters would talk; the plug-in quiets
  // FFmpeg itself once it opens a file.
  av_log_set_level(AV_LOG_ERROR);
  try {
    r.plugin = std::make_unique<qfloader::PluginModule>(
        QF_PLUGIN_PATH, qfloader::PluginModule::Unload::never);
    r.folder = std::make_unique<TempDir>("qf_corpus_");
  } catch (const std::exception& e) {
    r.error = e.what();
    return;
  }
  const std::vector<const Case*> cases = selectedCases();
  std::set<std::string> needed;
  // The set drops repeats, so two threads do not write the same file when cases share it.
  for (const Case* c : cases) needed.insert(c->uses.begin(), c->uses.end());
  const std::vector<std::string> files(needed.begin(), needed.end());
  const std::string folder = r.folder->path().string();
  const int workers = workerCount();

  std::mutex lock;
  std::map<std::string, std::string> unmade;
  parallel(files.size(), workers, [&](std::size_t i) {
    try {
      makeCorpusFile(corpusFile(files[i]), folder);
    } catch (const std::exception& e) {
      // Several files may fail at once, and inserting into the map is not thread-safe.
      std::lock_guard<std::mutex> hold(lock);
      unmade[files[i]] = e.what();
    }
  });
  // Entries are created here on one thread; the workers below only call at() and each fills its
  // own case's report.
  for (const Case* c : cases) r.reports[c->name].name = c->name;
  parallel(cases.size(), workers, [&](std::size_t i) {
    const Case& c = *cases[i];
    FileReport& report = r.reports.at(c.name);
    for (const std::string& use : c.uses) {
      const auto missing = unmade.find(use);
      if (missing != unmade.end()) {
        report.failure = "could not make " + use + ": " + missing->second;
        return;
      }
    }
    checkCase(c, folder, report);
  });
  printTables(cases);
}

void CorpusEnvironment::TearDown() {
  // Pointers handed out by reportOf() end here, after the last test has run.
  run().reports.clear();
  run().folder.reset();
  run().plugin.reset();
}

const FileReport* reportOf(const std::string& name) {
  const auto found = run().reports.find(name);
  return found != run().reports.end() ? &found->second : nullptr;
}

const std::string& runError() { return run().error; }

}  // namespace qf_test::corpus
