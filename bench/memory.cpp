// Figure 4: the memory a reader holds, and how soon an interrupt ends a
// read. Each measurement runs in a fresh child process (this program,
// re-executed), so that the plug-in and the baseline never share a
// high-water mark; each child reports its own VmHWM.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "korvbridge/kv_general_exception.h"
#include "korvobjsys/wait.h"

#include "bench/context.h"
#include "bench/measure.h"
#include "bench/report.h"
#include "bench/runs.h"

namespace qfbench {
namespace {

using Values = std::map<std::string, std::int64_t>;

// A double, so that byte counts divided by it keep their fraction.
constexpr double kMiB = 1024.0 * 1024.0;

// What a std::map node of a 64-bit key and an 8-byte value costs in glibc's
// allocator (48 bytes asked, 64 taken), for each of the reader's two maps.
constexpr std::int64_t kTimeStampBytesPerFrame = 2 * 64;

// Stops at the first pair that does not parse and drops the rest without an error; a repeated key
// keeps its last value. Empty text gives an empty map, which runJob then rejects for its missing
// peak_kib.
Values parseValues(const std::string& text) {
  Values values;
  std::istringstream lines(text);
  std::string key;
  std::int64_t value = 0;
  while (lines >> key >> value) values[key] = value;
  return values;
}

// The peak is values["peak_kib"] over 1024, so 51200 KiB becomes 50.0. Which other keys exist
// depends on the child's kind, and at() throws std::out_of_range for one that its job does not
// report.
struct ChildResult {
  double peakMiB = 0.0;
  Values values;
};

// Starts this program again for one job and turns its printed lines into values. The sample
// travels as an index, so the child must build the same sample list as the parent: that is why the
// folder and the quick flag are passed on. Throws when the child exits with anything but 0 or
// reports no peak.
ChildResult runJob(const Context& context, const std::string& kind,
                   int sample) {
  const Options& options = context.options;
  std::vector<std::string> argv = {
      context.self,
      "--child",
      kind,
      "--child-sample",
      std::to_string(sample),
      "--plugin",
      options.pluginPath,
      "--samples",
      options.samplesFolder,
      "--seed",
      std::to_string(options.seed),
      "--growth-reads",
      std::to_string(options.growthReads),
      "--baseline-convert",
      options.convert == ConvertPath::Gbrp ? "gbrp" : "rgb24"};
  if (options.quick) argv.push_back("--quick");
  // Standard output is captured because it carries the values; standard error is kept, so the
  // child's own message appears beside the exception thrown here.
  const ProcessResult result = runProcess(argv, true, true);
  if (result.exitStatus != 0)
    throw std::runtime_error("the " + kind + " child failed with status " +
                             std::to_string(result.exitStatus));
  Values values = parseValues(result.output);
  // Checked before the lookup below, because operator[] would insert a missing key with 0 and pass
  // that off as a peak.
  if (values.count("peak_kib") == 0)
    throw std::runtime_error("the " + kind + " child reported no peak");
  return {static_cast<double>(values["peak_kib"]) / 1024.0, values};
}

// The median peak of memoryRuns children; when checked is given, each child
// must have read all of that sample's frames right.
double medianPeak(Context& context, const std::string& kind, int sample,
                  Table& table, const BenchSample* checked) {
  std::vector<double> peaks;
  for (int run = 0; run < context.options.memoryRuns; ++run) {
    const ChildResult child = runJob(context, kind, sample);
    peaks.push_back(child.peakMiB);
    // The idle kinds report no frames or wrong count, so at() would throw for them: their callers
    // pass null for checked.
    if (checked != nullptr && (child.values.at("frames") != checked->frames() ||
                               child.values.at("wrong") != 0)) {
      // Counted once for each bad child. Its peak still goes into the median, so one bad run does
      // not stop the figure.
      ++context.failures;
      table.note(kind + " on " + checked->label + ": " +
                 std::to_string(child.values.at("frames")) + " frames, " +
                 std::to_string(child.values.at("wrong")) + " wrong");
    }
  }
  return median(peaks);
}

// Writes the form that parseValues reads back, so a key must not contain white space.
void print(std::ostream& out, const Values& values) {
  for (const auto& [key, value] : values) out << key << " " << value << "\n";
}

// Memory for every frame of the file, not yet touched, as a host's new
// array is (numpy's empty): the host's copies fault its pages in, which
// makes the host the slower side.
std::unique_ptr<std::uint8_t[]> untouchedFrames(const BenchSample& sample) {
  // A plain new[] leaves the bytes uninitialised. std::make_unique would zero them and so touch
  // the pages here, before the read that is being measured.
  return std::unique_ptr<std::uint8_t[]>(
      new std::uint8_t[frameBytes(sample) *
                       static_cast<std::size_t>(sample.frames())]);
}

// One call for every frame of the file, as a host that wants the whole file
// in one array makes (the Python host's read(0, n - 1)).
void wholeRead(PluginHost& host, const BenchSample& sample, Values& values) {
  const std::unique_ptr<std::uint8_t[]> frames = untouchedFrames(sample);
  auto reader = host.open(sample.path);
  // Both ends of the range are included, hence frames() - 1 for the last one.
  const std::int64_t got = hostCall(
      [&] { return reader->readFrames(0, sample.frames() - 1, frames.get()); });
  // Only the frames delivered are checked. A short read shows in the frames value instead, which
  // medianPeak compares with the sample's count.
  values = {{"frames", got},
            {"wrong", wrongFramesIn(sample, frames.get(), 0, got)}};
}

// Reads of the whole file in one call, each interrupted (as Ctrl-C does,
// from another thread) at another moment of it: the time from the
// interrupt to the read's return, and whether the reader reads right after.
void interruptedReads(PluginHost& host, const BenchSample& sample,
                      Values& values) {
  namespace wait = korvobjsys::fcns;
  using Clock = std::chrono::steady_clock;
  // One reader serves all the reads below, so each one also shows whether the reader survived the
  // interrupts before it.
  auto reader = host.open(sample.path);
  const std::int64_t last = sample.frames() - 1;
  // One uninterrupted read gives the time scale from which the delays are taken.
  const Stopwatch whole;
  // The temporary array lives until readFrames has returned, and is then freed with its frames
  // unchecked.
  hostCall([&] {
    return reader->readFrames(0, last, untouchedFrames(sample).get());
  });
  const double seconds = whole.seconds();
  std::int64_t worst = 0;
  std::int64_t cancelled = 0;
  std::int64_t wrong = 0;
  constexpr int kReads = 8;
  // The delays are 1/18 to 8/18 of the uninterrupted time: for a read of 1.8 s, interrupts come
  // after 0.1 s, 0.2 s and so on up to 0.8 s.
  for (int i = 0; i < kReads; ++i) {
    // Within the first half of the read: later reads may run faster.
    const auto delay =
        std::chrono::duration<double>(seconds * (i + 1) / (2 * kReads + 2));
    // Atomic because the interrupter thread writes it and this thread reads it.
    std::atomic<Clock::rep> raisedAt{0};
    std::thread interrupter([&] {
      std::this_thread::sleep_for(delay);
      // Stored before the interrupt is raised, so that the cost of raising it is part of the
      // measured time and the read cannot return before the time is set.
      raisedAt = Clock::now().time_since_epoch().count();
      wait::raiseUserInterrupt();
    });
    const std::unique_ptr<std::uint8_t[]> frames = untouchedFrames(sample);
    bool wasCancelled = false;
    // Called without hostCall, since here the exception is the expected result. An error with
    // another identifier leaves wasCancelled false and counts as a read that was not cancelled.
    try {
      reader->readFrames(0, last, frames.get());
    } catch (const korvbridge::KvGeneralException& error) {
      wasCancelled =
          std::string(error.getIdentifier()) == "ZORBEL:read:readCancelled";
    }
    // Taken before the join, which may wait for a thread that is still asleep.
    const Clock::rep returnedAt = Clock::now().time_since_epoch().count();
    // A read may end before its interrupt is raised. Joining first and clearing second makes sure
    // that a late interrupt is cleared too and does not hit the check below or the next read.
    interrupter.join();
    wait::clearUserInterrupt();
    // A read that was not cancelled has no delay to measure; it shows as cancelled staying below
    // reads, which memoryFigure rejects.
    if (!wasCancelled) continue;
    ++cancelled;
    worst = std::max<std::int64_t>(
        worst, std::chrono::duration_cast<std::chrono::microseconds>(
                   Clock::duration(returnedAt - raisedAt.load()))
                   .count());
    // Usable after it: a few frames from the middle, right.
    const std::int64_t at = sample.frames() / 2;
    const std::int64_t got =
        hostCall([&] { return reader->readFrames(at, at + 2, frames.get()); });
    // Any count other than the three frames asked for is booked as three wrong ones, without
    // looking at the buffer.
    wrong += got == 3 ? wrongFramesIn(sample, frames.get(), at, got) : 3;
  }
  values = {{"reads", kReads},
            {"cancelled", cancelled},
            {"worst_us", worst},
            {"wrong", wrong}};
}

}  // namespace

// Measures in child processes and judges here. The idle peaks come first because the sequential
// and whole-read figures subtract them. Wrong frames go to context.failures at once, while missed
// bounds collect in the table and reach context.misses at the end.
void memoryFigure(Context& context) {
  Table table("Figure 4: reader memory (MiB, KiB for growth)", "plug-in",
              "baseline");
  context.progress("figure 4: idle processes");
  // The index 0 is only a filler: runChild finishes the idle kinds without picking a sample.
  const double idlePlugin =
      medianPeak(context, "idle-plugin", 0, table, nullptr);
  const double idleBaseline =
      medianPeak(context, "idle-baseline", 0, table, nullptr);
  measureEach(
      context, table, context.samples.large(),
      [&](const BenchSample& sample, std::size_t index) {
        const int i = static_cast<int>(index);
        // runChild does not call ensure itself, so this has to come before the first child is
        // started.
        context.samples.ensure(sample);
        context.progress("figure 4: peak memory, " + sample.label);
        const double plugin =
            medianPeak(context, "sequential-plugin", i, table, &sample) -
            idlePlugin;
        const double baseline =
            medianPeak(context, "sequential-baseline", i, table, &sample) -
            idleBaseline;
        const double buffer = static_cast<double>(chunkBytes(sample)) / kMiB;
        // The caller's chunk is part of the child's peak and so part of the bound: a chunk of 100
        // MiB allows 164 MiB. The ratio is left out when the baseline does not rise above its idle
        // peak, where a quotient would mean nothing.
        table.addCheck(sample.label, "peak RSS during figure 1, above idle",
                       fixed(plugin, 1), fixed(baseline, 1),
                       baseline > 0.0 ? fixed(plugin / baseline, 2) : "—",
                       "≤ buffer " + fixed(buffer, 1) + " + 64",
                       plugin <= buffer + 64.0);
        // The whole file in one call: what the reader holds beyond the
        // frames it returns must not grow with their number.
        const double frames = static_cast<double>(frameBytes(sample)) *
                              static_cast<double>(sample.frames()) / kMiB;
        // A median peak of 500 MiB with 40 idle and 400 of frames leaves 60, within the 96
        // allowed. The subtraction relies on the read having filled the whole array, which
        // medianPeak checks through the frame count.
        const double whole =
            medianPeak(context, "whole-read-plugin", i, table, &sample) -
            idlePlugin - frames;
        table.addCheck(sample.label,
                       "one read of all " + std::to_string(sample.frames()) +
                           " frames: peak RSS beyond them and idle",
                       fixed(whole, 1), "—", "—", "≤ 96", whole <= 96.0);
        context.progress("figure 4: interrupted reads, " + sample.label);
        // One child is enough here: it makes eight reads itself and reports the worst, and its
        // peak is not used.
        const Values v = runJob(context, "interrupt-plugin", i).values;
        if (v.at("wrong") != 0) {
          ++context.failures;
          table.note("after an interrupt on " + sample.label + ": " +
                     std::to_string(v.at("wrong")) + " wrong frames");
        }
        const double worstMs = static_cast<double>(v.at("worst_us")) / 1000.0;
        // Both conditions are needed. If no read were cancelled, worst_us would stay 0 and the
        // time alone would pass.
        table.addCheck(sample.label,
                       "interrupt to return, worst of " +
                           std::to_string(v.at("cancelled")) + " of " +
                           std::to_string(v.at("reads")) +
                           " whole-file reads cancelled (ms)",
                       fixed(worstMs, 1), "—", "—", "≤ 100",
                       v.at("cancelled") == v.at("reads") && worstMs <= 100.0);
      });
  const std::string reads = std::to_string(context.options.growthReads);
  measureEach(
      context, table, context.samples.growth(),
      [&](const BenchSample& sample, std::size_t index) {
        context.samples.ensure(sample);
        context.progress("figure 4: growth over " + reads + " random reads, " +
                         sample.label);
        // The index counts into growth(), the list that runChild picks for this kind, and not into
        // large().
        const Values v =
            runJob(context, "growth-plugin", static_cast<int>(index)).values;
        // Bytes to KiB, negative when the later reading is the smaller one.
        auto kib = [&v](const char* from, const char* to) {
          return static_cast<double>(v.at(to) - v.at(from)) / 1024.0;
        };
        // A leak grows in both halves; a buffer pool that reaches its
        // high-water mark late grows once.
        const double heapKiB = kib("heap_before", "heap_after");
        const double laterKiB = kib("heap_middle", "heap_after");
        // Already in KiB, unlike the heap readings, so it is not divided.
        const double rssKiB =
            static_cast<double>(v.at("rss_after") - v.at("rss_before"));
        // With 128 bytes a frame, 270 frames allow 34560 bytes, or 33.75 KiB. For other files the
        // allowance is 0, so any net growth in the second half is a miss.
        const double allowedKiB =
            sample.timePositioned()
                ? static_cast<double>(kTimeStampBytesPerFrame *
                                      sample.frames()) /
                      1024.0
                : 0.0;
        table.addCheck(
            sample.label,
            "heap growth over " + reads + " random reads (in the second half)",
            fixed(heapKiB, 1) + " (" + fixed(laterKiB, 1) + ")", "—", "—",
            "second half ≤ " + fixed(allowedKiB, 1) + " (time stamps)",
            laterKiB <= allowedKiB);
        // Shown for information only: it passes whatever the value, and the heap row above is the
        // one that judges.
        table.addCheck(sample.label, "RSS growth, same reads", fixed(rssKiB, 0),
                       "—", "—", "—", true);
        if (v.at("wrong") != 0) {
          ++context.failures;
          table.note("growth run on " + sample.label + ": " +
                     std::to_string(v.at("wrong")) + " wrong reads");
        }
      });
  table.note("peak = the child's own VmHWM, median of " +
             std::to_string(context.options.memoryRuns) +
             " children, minus an idle child that loaded the same libraries "
             "(plug-in " +
             fixed(idlePlugin, 1) + ", baseline " + fixed(idleBaseline, 1) +
             " MiB); the buffer is the caller's 32-frame chunk");
  table.note(
      "one read of all frames: the peak less the frames' own memory and the "
      "idle child; interrupts: raised from another thread (as the host "
      "program's and the Python module's Ctrl-C handlers do) at 8 moments "
      "spread over the first half of one uninterrupted read's time; every "
      "read must end cancelled (one that runs to its end ignored the "
      "interrupt), and three frames are read right after each");
  table.note(
      "growth: bytes the allocator holds (mallinfo2) after the reads "
      "minus before them, on one reader, after a warm-up of 10% of the "
      "reads and, for time-positioned files, one count; judged on the "
      "second half of the reads, where a leak still grows and a pool that "
      "reached its high-water mark late does not; the allowance is what "
      "the reader's two time-stamp maps may hold for every frame");
#if defined(__SANITIZE_ADDRESS__)
  table.note(
      "this build uses AddressSanitizer, whose allocator replaces "
      "glibc's: none of these figures means anything here");
#endif
  table.print(context.out);
  context.misses += table.misses();
}

// The order of the steps decides what each peak contains: each kind returns before anything is
// loaded that it should not be charged for. Standard output must carry nothing but the values,
// since the parent parses all of it; errors go to standard error with status 1, which runJob turns
// into an exception.
int runChild(const ChildJob& job, const Options& options) {
  Values values;
  // Every job ends by reporting its own high-water mark.
  auto finish = [&values] {
    // Read last, so that the high-water mark covers the whole job.
    values["peak_kib"] = peakRssKiB();
    print(std::cout, values);
    return 0;
  };
  // Returns before the sample set and the plug-in host exist, so this peak is that of the bare
  // program.
  if (job.kind == "idle-baseline") return finish();
  const SampleSet set(options.samplesFolder, options.quick);
  // Must match the list that memoryFigure walks for the same kind, or the index would name another
  // sample.
  const std::vector<BenchSample> samples =
      job.kind == "growth-plugin" ? set.growth() : set.large();
  // Guards the indexing below; idle-plugin is let through because it uses no sample.
  if (job.kind != "idle-plugin" &&
      (job.sample < 0 || job.sample >= static_cast<int>(samples.size()))) {
    std::cerr << "qf_bench: no sample " << job.sample << "\n";
    return 1;
  }
  std::vector<std::uint8_t> buffer;
  // Handled before the host is created, so that the plug-in adds nothing to the baseline's peak.
  if (job.kind == "sequential-baseline") {
    const SequentialRun run = readAllWithBaseline(
        samples[static_cast<std::size_t>(job.sample)], options.convert, buffer);
    values = {{"frames", run.frames}, {"wrong", run.wrongFrames}};
    return finish();
  }
  PluginHost host(options.pluginPath);
  // Stops once the host is constructed, which makes this peak the cost of having the plug-in
  // loaded but opening no file.
  if (job.kind == "idle-plugin") return finish();
  const BenchSample& sample = samples[static_cast<std::size_t>(job.sample)];
  if (job.kind == "sequential-plugin") {
    const SequentialRun run = readAllWithPlugin(host, sample, buffer);
    values = {{"frames", run.frames}, {"wrong", run.wrongFrames}};
  } else if (job.kind == "whole-read-plugin") {
    wholeRead(host, sample, values);
  } else if (job.kind == "interrupt-plugin") {
    interruptedReads(host, sample, values);
  } else if (job.kind == "growth-plugin") {
    // A tenth of the reads, but at least one: 1000 gives 100, and 5 gives 1 instead of 0.
    const int warmUp = std::max(1, options.growthReads / 10);
    // Warm-up and measured targets are drawn together before the first heap reading, so their
    // storage is in every reading and cancels out.
    const auto targets = randomTargets(
        sample.frames(), warmUp + options.growthReads, options.seed);
    // One frame of three bytes per pixel, allocated before the first reading and reused by every
    // read.
    buffer.resize(3 * static_cast<std::size_t>(sample.spec.width) *
                  static_cast<std::size_t>(sample.spec.height));
    auto reader = host.open(sample.path);
    // A negative number means that the count is not known yet. Counting now keeps whatever it
    // allocates out of the measured growth.
    if (reader->getNumFrames() < 0)
      hostCall([&] { return reader->countFrames(); });
    std::int64_t wrong = 0;
    auto readAt = [&](std::int64_t target) {
      const std::int64_t got = hostCall(
          [&] { return reader->readFrames(target, target, buffer.data()); });
      // The frame's index is read from the picture only when exactly one frame came back;
      // otherwise the buffer may still hold the previous one.
      if (got != 1 || readFrameIndex(buffer.data(), sample.spec.width,
                                     sample.spec.height) !=
                          expectedIndex(sample.spec, target))
        ++wrong;
    };
    for (int i = 0; i < warmUp; ++i)
      readAt(targets[static_cast<std::size_t>(i)]);
    values["heap_before"] = heapInUseBytes();
    values["rss_before"] = currentRssKiB();
    // With 100 warm-up and 1000 measured reads this is 600: the loop runs from 100 to 1099, and
    // the middle reading falls before read 600, with 500 reads on each side.
    const std::size_t middle =
        static_cast<std::size_t>(warmUp + options.growthReads / 2);
    for (std::size_t i = static_cast<std::size_t>(warmUp); i < targets.size();
         ++i) {
      if (i == middle) values["heap_middle"] = heapInUseBytes();
      readAt(targets[i]);
    }
    values["heap_after"] = heapInUseBytes();
    values["rss_after"] = currentRssKiB();
    values["wrong"] = wrong;
  } else {
    std::cerr << "qf_bench: unknown child job " << job.kind << "\n";
    return 1;
  }
  return finish();
}

}  // namespace qfbench
