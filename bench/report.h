// The Markdown tables the benchmark prints, and the machine it ran on.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qfbench {

// A bound on a ratio: "at least" for speeds, "at most" for times.
struct Target {
  enum class Kind { None, AtLeast, AtMost };
  Kind kind = Kind::None;
  double bound = 0.0;

  static Target atLeast(double bound) { return {Kind::AtLeast, bound}; }
  static Target atMost(double bound) { return {Kind::AtMost, bound}; }
  static Target none() { return {}; }

  bool met(double value) const;
  std::string text(int digits = 2) const;
};

struct Row {
  std::string file;
  std::string measure;
  std::string plugin;
  std::string reference;
  std::string ratio;
  std::string target;
  std::string result;  // "met", "**missed**", or "—"
};

// Numbers as the tables show them.
std::string fixed(double value, int digits);
// "812 ±3%": a median and its half spread over the repetitions.
std::string withSpread(double median, double halfSpread, int digits);

class Table {
 public:
  Table(std::string title, std::string pluginHeading,
        std::string referenceHeading);

  void add(Row row);
  // A measured ratio against a target; counts misses.
  void addCompared(const std::string& file, const std::string& measure,
                   const std::string& plugin, const std::string& reference,
                   double ratio, const Target& target);
  // A check that is not a ratio: the texts as they stand, counted as missed
  // when ok is false.
  void addCheck(const std::string& file, const std::string& measure,
                const std::string& plugin, const std::string& reference,
                const std::string& ratio, const std::string& target, bool ok);
  void note(std::string text);
  int misses() const { return missed; }

  void print(std::ostream& out) const;

 private:
  std::string title;
  std::string pluginHeading;
  std::string referenceHeading;
  std::vector<Row> rows;
  std::vector<std::string> notes;
  int missed = 0;
};

// Markdown lines: CPU model, cores, kernel, load, FFmpeg versions.
std::string machineDescription();
// The current load average line, for judging noise on a shared machine.
std::string loadAverage();

}  // namespace qfbench
