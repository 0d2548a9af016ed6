/*
 * Gives the peer figures their common steps: building the file set, recording a comparison as both
 * a table row and a chart bar, and reading back what a child printed. Misses stay in the table
 * until finish adds them to the context, so finish belongs after a table's last comparison, and
 * once only.
 */
#include "bench/peer_common.h"

#include <limits>
#include <sstream>
#include <stdexcept>

namespace qfbench {

PeerFileSet peerFiles(const Options& options, Table& table) {
  PeerFileSet set(options.samplesFolder, options.quick, options.film,
                  options.ffmpeg);
  for (const std::string& note : set.notes()) table.note(note);
  return set;
}

bool peerWanted(const Options& options, const std::string& name) {
  return options.skipPeers.count(name) == 0;
}

void comparePeer(Context& context, Table& table, const std::string& panel,
                 const std::string& file, const std::string& peer,
                 const std::string& measure, const std::string& quarryflow,
                 const std::string& reference, double ratio,
                 const Target& target) {
  table.addCompared(file, measure, quarryflow, reference, ratio, target);
  // NaN marks a bar without a bound, which a 0 could not do, being a number itself.
  context.chart.push_back({panel, file, peer, ratio,
                           target.kind == Target::Kind::None
                               ? std::numeric_limits<double>::quiet_NaN()
                               : target.bound});
}

void finish(Context& context, const Table& table) {
  table.print(context.out);
  context.misses += table.misses();
}

PeerFile childPeerFile(const ChildJob& job, const Options& options) {
  const PeerFileSet set(options.samplesFolder, options.quick, options.film,
                        options.ffmpeg);
  // The index counts into a set built anew from the child's options, so these must equal the
  // parent's.
  if (job.sample < 0 || job.sample >= static_cast<int>(set.files().size()))
    throw std::runtime_error("no peer file " + std::to_string(job.sample));
  return set.files()[static_cast<std::size_t>(job.sample)];
}

// Ends quietly at the first pair that does not parse.
std::map<std::string, std::int64_t> parseChildValues(const std::string& text) {
  std::map<std::string, std::int64_t> values;
  std::istringstream lines(text);
  std::string key;
  std::int64_t value = 0;
  while (lines >> key >> value) values[key] = value;
  return values;
}

}  // namespace qfbench
