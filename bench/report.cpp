/*
 * Turns measured values into the text of Markdown tables and describes the machine. Ratios are
 * judged against a Target as they are added, and the rows keep only finished text, so print does
 * no more than lay them out. Misses add up along the way and are read through misses(). The
 * machine details come from Linux's /proc, uname and the FFmpeg libraries in use.
 */
#include "bench/report.h"

#include "bench/measure.h"

#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

namespace qfbench {

// Both bounds are inclusive. Without a target any value is met, so such a row never counts as a
// miss.
bool Target::met(double value) const {
  switch (kind) {
    case Kind::AtLeast:
      return value >= bound;
    case Kind::AtMost:
      return value <= bound;
    case Kind::None:
      return true;
  }
  return true;
}

std::string Target::text(int digits) const {
  switch (kind) {
    case Kind::AtLeast:
      return "≥ " + fixed(bound, digits);
    case Kind::AtMost:
      return "≤ " + fixed(bound, digits);
    case Kind::None:
      return "—";
  }
  return "—";
}

std::string fixed(double value, int digits) {
  // snprintf cuts off what does not fit in 64 bytes and still ends the text.
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string withSpread(double median, double halfSpread, int digits) {
  // halfSpread is a fraction of the median: 812.4 and 0.031 with 0 digits give "812 ±3%".
  return fixed(median, digits) + " ±" + fixed(100.0 * halfSpread, 0) + "%";
}

Table::Table(std::string title, std::string pluginHeading,
             std::string referenceHeading)
    : title(std::move(title)),
      pluginHeading(std::move(pluginHeading)),
      referenceHeading(std::move(referenceHeading)) {}

void Table::add(Row row) { rows.push_back(std::move(row)); }

void Table::addCompared(const std::string& file, const std::string& measure,
                        const std::string& plugin, const std::string& reference,
                        double ratio, const Target& target) {
  // Judged on the unrounded ratio: 1.196 against at least 1.2 is a miss although the row shows
  // 1.20.
  const bool ok = target.met(ratio);
  if (!ok) ++missed;
  add({file, measure, plugin, reference, fixed(ratio, 2), target.text(),
       target.kind == Target::Kind::None ? "—"
       : ok                              ? "met"
                                         : "**missed**"});
}

void Table::addCheck(const std::string& file, const std::string& measure,
                     const std::string& plugin, const std::string& reference,
                     const std::string& ratio, const std::string& target,
                     bool ok) {
  if (!ok) ++missed;
  add({file, measure, plugin, reference, ratio, target,
       target == "—" ? "—"
       : ok          ? "met"
                     : "**missed**"});
}

void Table::note(std::string text) { notes.push_back(std::move(text)); }

void Table::print(std::ostream& out) const {
  out << "\n### " << title << "\n\n"
      << "| file | measure | " << pluginHeading << " | " << referenceHeading
      << " | ratio | target | result |\n"
      << "|---|---|---:|---:|---:|---|---|\n";
  for (const Row& r : rows)
    out << "| " << r.file << " | " << r.measure << " | " << r.plugin << " | "
        << r.reference << " | " << r.ratio << " | " << r.target << " | "
        << r.result << " |\n";
  if (!notes.empty()) out << "\n";
  for (const std::string& n : notes) out << "- " << n << "\n";
  out.flush();
}

namespace {

std::string cpuModel() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    // rfind from position 0 tests only the start of the line. The first match is enough, as each
    // logical CPU repeats the entry.
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      // Skips the colon and the blank after it.
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown";
}

std::string versionText(unsigned version) {
  return std::to_string(AV_VERSION_MAJOR(version)) + "." +
         std::to_string(AV_VERSION_MINOR(version)) + "." +
         std::to_string(AV_VERSION_MICRO(version));
}

}  // namespace

std::string loadAverage() {
  std::ifstream load("/proc/loadavg");
  std::string one, five, fifteen;
  // If the file can't be read, the three texts stay empty and only the blanks between them are
  // returned.
  load >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::string machineDescription() {
  // Zeroed first, so the names are empty strings if uname fails.
  utsname host{};
  ::uname(&host);
  std::ostringstream out;
  out << "- CPU: " << cpuModel() << ", " << std::thread::hardware_concurrency()
      << " logical cores, " << allowedCpus() << " of them for this run\n"
      << "- Kernel: " << host.sysname << " " << host.release << " "
      << host.machine << "\n"
      << "- FFmpeg " << av_version_info() << " (libavcodec "
      << versionText(avcodec_version()) << ")\n";
  return out.str();
}

}  // namespace qfbench
