// What every figure needs: the options, the loaded plug-in, the samples and
// where the tables go.
#pragma once

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "bench/baseline_reader.h"
#include "bench/chart_data.h"
#include "bench/plugin_host.h"
#include "bench/report.h"
#include "bench/samples.h"

namespace qfbench {

struct Options {
  std::set<int> figures{1, 2, 3, 4, 5, 6, 7, 8, 9};
  int reps = 5;
  bool quick = false;
  std::string pluginPath;     // default: the loader's (findPlugin)
  std::string samplesFolder;  // default: bench-samples in the build folder
  std::string hostProgram;    // default: quarryflow beside qf_bench
  std::string ffmpeg = "ffmpeg";
  std::string ffprobe = "ffprobe";
  std::uint64_t seed = 20240611;
  int randomReads = 200;
  int growthReads = 10000;
  int processRuns = 21;  // whole-process timings of the info figure
  int memoryRuns = 3;    // child processes per reader and file, figure 4
  ConvertPath convert = ConvertPath::Rgb24Split;
  std::string only;  // measure only files whose label contains this
  // The peer figures (6 to 9).
  std::string film;  // real video the film files are scaled from
  std::string gstLaunch = "gst-launch-1.0";
  std::set<std::string> skipPeers;  // opencv, baseline, ffmpeg, gstreamer
  std::string resultsPath;          // chart data, when not empty
  // Figure 6: the build before a change, measured beside this one.
  std::string comparePlugin;
  std::string compareHost;
};

struct Context {
  Options options;
  std::string self;  // this executable, for child processes
  SampleSet samples;
  PluginHost& plugin;
  std::ostream& out;
  std::vector<ChartPoint> chart = {};  // bars of figures 6 to 9
  int misses = 0;                      // targets missed
  int failures = 0;  // wrong frames or counts: the figures measured a fault

  // Progress goes to standard error; the tables to `out`.
  void progress(const std::string& text) const;
};

// Whether --only keeps the file of this label: the label contains one of
// the texts of only, separated by '|' (every label when only is empty).
inline bool labelWanted(const std::string& only, const std::string& label) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = only.find('|', begin);
    const std::string text = only.substr(begin, end - begin);
    if (label.find(text) != std::string::npos) return true;
    if (end == std::string::npos) return false;
    begin = end + 1;
  }
}

// Calls measure(sample, index) for each sample. A failure (a host error, a
// file that cannot be opened) is noted in the table and counted, and the
// figure goes on with the next file.
template <typename Sample, typename Measure>
void measureEach(Context& context, Table& table,
                 const std::vector<Sample>& samples, Measure&& measure) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!labelWanted(context.options.only, samples[i].label)) continue;
    try {
      measure(samples[i], i);
    } catch (const std::exception& error) {
      ++context.failures;
      table.note(samples[i].label + ": not measured: " + error.what());
    }
  }
}

// Figures, each printing one table to context.out.
void sequentialFigure(Context& context);    // 1: throughput
void randomAccessFigure(Context& context);  // 2: single-frame reads
void countingFigure(Context& context);      // 3: counting
void memoryFigure(Context& context);        // 4: peak memory and growth
void infoFigure(Context& context);          // 5: `quarryflow info`
// Against the peers users pick, on the peer files (bench/peer_files.h).
void peerSequentialFigure(Context& context);  // 6: throughput
void peerRandomFigure(Context& context);      // 7: single-frame reads
void peerCountingFigure(Context& context);    // 8: `quarryflow count`
void peerInfoFigure(Context& context);        // 9: `quarryflow info`

// The child side of figure 4: one job in a fresh process, whose results go
// to standard output as "key value" lines. Returns the exit status.
struct ChildJob {
  std::string kind;  // idle-plugin, idle-baseline, sequential-plugin,
                     // sequential-baseline, whole-read-plugin,
                     // interrupt-plugin, growth-plugin, peer-random-*
  int sample = -1;   // index into SampleSet::large(), growth() for
                     // growth-plugin, PeerFileSet::files() for peer-*
};
int runChild(const ChildJob& job, const Options& options);
// The child side of figure 7: one peer's random reads in a fresh process
// (kinds starting with "peer-").
int runPeerChild(const ChildJob& job, const Options& options);
// The child side of figure 6: one library's sequential read in a fresh
// process (kinds starting with "peer-seq-").
int runSequentialChild(const ChildJob& job, const Options& options);

}  // namespace qfbench
