// qf_bench: the plug-in against a plain FFmpeg reader in the same run.
// Tables go to standard output, progress to standard error. Exit status 0
// when every figure ran (missed targets included), 1 on an error, 2 when a
// reader delivered wrong frames or counts.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "bench/chart_data.h"
#include "bench/context.h"
#include "bench/report.h"
#include "loader/find_plugin.h"

namespace qfbench {

void Context::progress(const std::string& text) const {
  std::cerr << "qf_bench: " << text << std::endl;
}

namespace {

// The kernel's link names the running binary whatever argv[0] or the working directory is, so
// child processes start the same program.
std::string executablePath() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Turns "3,1" into the set {1, 3}: repeats collapse and the order is lost. An item without a
// leading number, such as the empty one in "1,,3", makes std::stoi throw, and main reports that
// with exit status 1. An empty list gives an empty set, so no figure runs.
std::set<int> parseFigures(const std::string& list) {
  std::set<int> figures;
  std::istringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    const int figure = std::stoi(item);
    if (figure < 1 || figure > 9)
      throw std::invalid_argument("no figure " + item + " (1 to 9)");
    figures.insert(figure);
  }
  return figures;
}

// Runs the chosen figures one after another on one shared Context. The figures print their tables
// to its stream and leave their bars, missed targets and failures in it, which the closing lines
// and the exit status are then taken from.
int runFigures(Options options, const std::string& self) {
  std::ostream& out = std::cout;
  PluginHost plugin(options.pluginPath);
  // The initialisers follow the order of Context's members; chart, misses and failures keep their
  // defaults. The context holds only a reference to the plug-in, so plugin must be declared before
  // it and outlive it.
  Context context{options, self,
                  SampleSet(options.samplesFolder, options.quick), plugin, out};
  out << "## Benchmark: quarryflow against plain FFmpeg and its peers\n\n"
      << machineDescription() << "- Plug-in: " << options.pluginPath
      << " (version " << plugin.version() << ", built " << plugin.buildDate()
      << ")\n"
      << "- Build type: " << QF_BENCH_BUILD_TYPE << "\n"
      << "- Load average at start: " << loadAverage() << "\n"
      << "- Repetitions: " << options.reps
      << (options.quick ? " (quick: small, short files)" : "") << "\n";
  using Figure = void (*)(Context&);
  const std::pair<int, Figure> figures[] = {
      {1, sequentialFigure}, {2, randomAccessFigure}, {3, countingFigure},
      {4, memoryFigure},     {5, infoFigure},         {6, peerSequentialFigure},
      {7, peerRandomFigure}, {8, peerCountingFigure}, {9, peerInfoFigure}};
  // The order is that of the table above, not that of the command line: "--figure 3,1" runs 1
  // first.
  for (const auto& [number, figure] : figures)
    if (options.figures.count(number) != 0) figure(context);
  // Has to wait until the figures have run, as they fill the chart. If the file cannot be written,
  // the exception ends the run with status 1 although the tables are already printed.
  if (!options.resultsPath.empty())
    writeChartData(options.resultsPath, context.chart);
  out << "\nLoad average at end: " << loadAverage()
      << ". Targets missed: " << context.misses
      << ". Wrong frames or counts: " << context.failures << ".\n";
  // Missed targets are only reported; wrong frames, wrong counts and files that could not be
  // measured change the status.
  return context.failures == 0 ? 0 : 2;
}

}  // namespace
}  // namespace qfbench

int main(int argc, char** argv) {
  using namespace qfbench;
  const std::string self = executablePath();
  const std::filesystem::path folder =
      std::filesystem::path(self).parent_path();

  Options options;
  // Defaults are set before the options are bound to these variables, so that capture_default_str
  // can show them in the help. For /b/bin/qf_bench they become /b/bench-samples and
  // /b/bin/quarryflow.
  options.samplesFolder = (folder.parent_path() / "bench-samples").string();
  options.hostProgram = (folder / "quarryflow").string();
  std::string figures = "1,2,3,4,5,6,7,8,9";
  options.film = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";
  std::vector<std::string> skipPeers;
  std::string convert = "rgb24";
  ChildJob child;

  CLI::App app(
      "Measures the quarryflow plug-in against a plain FFmpeg reader "
      "in the same run and prints Markdown tables.",
      "qf_bench");
  app.add_option("--figure", figures,
                 "Figures to run, e.g. 1,3: 1 sequential, 2 random access, "
                 "3 counting, 4 memory, 5 info; against the peers: "
                 "6 sequential, 7 random access, 8 counting, 9 info")
      ->capture_default_str();
  // The check refuses 0 and negative numbers, so the figures can count on at least one repetition.
  app.add_option("--reps", options.reps, "Repetitions per measurement")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_flag("--quick", options.quick,
               "Small, short files and few repetitions (a smoke run)");
  app.add_option("--plugin", options.pluginPath,
                 "The plug-in library (default: $QUARRYFLOW_PLUGIN, else the "
                 "one beside the host kit libraries)");
  app.add_option("--samples", options.samplesFolder,
                 "Folder of cached sample files (written when missing)")
      ->capture_default_str();
  app.add_option("--host", options.hostProgram,
                 "The quarryflow host program, for figure 5")
      ->capture_default_str();
  app.add_option("--seed", options.seed, "Seed of the random frame numbers")
      ->capture_default_str();
  app.add_option("--random-reads", options.randomReads,
                 "Reads per repetition in figure 2")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--growth-reads", options.growthReads,
                 "Random reads of the memory growth run in figure 4")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--baseline-convert", convert,
                 "How the baseline converts: gbrp or rgb24 (then split)")
      ->check(CLI::IsMember({"gbrp", "rgb24"}))
      ->capture_default_str();
  app.add_option("--only", options.only,
                 "Measure only the files whose label contains TEXT, e.g. "
                 "\"AVI MPEG-4 1280x720\" (several: TEXT|TEXT)");
  app.add_option("--film", options.film,
                 "Real video that the film files of figures 6 to 9 are "
                 "scaled from (left out when missing)")
      ->capture_default_str();
  // The delimiter splits "opencv,ffmpeg" into two values before each is checked against the list.
  app.add_option("--skip-peers", skipPeers,
                 "Peers to leave out of figures 6 to 9: opencv, baseline, "
                 "ffmpeg, gstreamer")
      ->delimiter(',')
      ->check(CLI::IsMember({"opencv", "baseline", "ffmpeg", "gstreamer"}));
  app.add_option("--results", options.resultsPath,
                 "Write the ratios of figures 6 to 9 to this file (tab "
                 "separated, for bench/chart.py)");
  app.add_option("--compare-plugin", options.comparePlugin,
                 "Figure 6: another plug-in build (before a change), "
                 "measured beside this one in the same run");
  app.add_option("--compare-host", options.compareHost,
                 "Figure 6: the host program of that build");
  // An empty group name hides an option from the help: these two are meant for the processes the
  // benchmark starts itself.
  app.add_option("--child", child.kind)->group("");
  app.add_option("--child-sample", child.sample)->group("");
  // The macro returns from main by itself after --help or a bad option, so the code below sees
  // only a valid command line.
  CLI11_PARSE(app, argc, argv);

  // The IsMember check has let through just "gbrp" and "rgb24", so anything but the first is the
  // second.
  options.convert =
      convert == "gbrp" ? ConvertPath::Gbrp : ConvertPath::Rgb24Split;
  options.skipPeers.insert(skipPeers.begin(), skipPeers.end());
  // Comes before the child branches, so that child processes keep quiet as well.
  limitFfmpegLogToErrors();
  try {
    // Also done ahead of the branches, since a child gets its plug-in path from the same options.
    // It sits inside the try so that a failed search ends in a message and status 1.
    if (options.pluginPath.empty()) options.pluginPath = qfloader::findPlugin();
    // rfind with position 0 tests for a prefix. The longer prefix must come first: a "peer-seq-"
    // kind also starts with "peer-" and would otherwise go to runPeerChild.
    if (child.kind.rfind("peer-seq-", 0) == 0)
      return runSequentialChild(child, options);
    if (child.kind.rfind("peer-", 0) == 0) return runPeerChild(child, options);
    if (!child.kind.empty()) return runChild(child, options);
    // Parsed only in the parent; a child has returned by now and ignores --figure.
    options.figures = parseFigures(figures);
    // A count of 0 means the option was not given, so explicit values win: "--quick --reps 3"
    // keeps 3 repetitions and still lowers the reads. processRuns and memoryRuns have no option of
    // their own and are always lowered.
    if (options.quick) {
      if (app.count("--reps") == 0) options.reps = 1;
      if (app.count("--random-reads") == 0) options.randomReads = 20;
      if (app.count("--growth-reads") == 0) options.growthReads = 100;
      options.processRuns = 3;
      options.memoryRuns = 1;
    }
    return runFigures(options, self);
  } catch (const std::exception& error) {
    // Failures that no figure caught end here, such as a plug-in that cannot be loaded; the
    // message goes to standard error, away from the tables.
    std::cerr << "qf_bench: " << error.what() << "\n";
    return 1;
  }
}
