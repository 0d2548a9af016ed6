// What the peer figures (6 to 9) share: their files, which peers take part,
// and one row plus one chart bar per comparison.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "bench/context.h"
#include "bench/peer_files.h"
#include "bench/report.h"

namespace qfbench {

// The peer files for these options; the table gets a note for each kind of
// file left out and why.
PeerFileSet peerFiles(const Options& options, Table& table);

// False when --skip-peers names it.
bool peerWanted(const Options& options, const std::string& name);

// A row of quarryflow against one peer (measure names it in the table), and
// its bar in the chart (in the peer's colour). ratio is quarryflow's speed
// over the peer's: higher is better, whatever the unit.
void comparePeer(Context& context, Table& table, const std::string& panel,
                 const std::string& file, const std::string& peer,
                 const std::string& measure, const std::string& quarryflow,
                 const std::string& reference, double ratio,
                 const Target& target);

// Prints the table and adds its misses to the context's.
void finish(Context& context, const Table& table);

// A child job's peer file; throws std::runtime_error for an index that
// names none.
PeerFile childPeerFile(const ChildJob& job, const Options& options);
// The "key value" lines a child prints.
std::map<std::string, std::int64_t> parseChildValues(const std::string& text);

}  // namespace qfbench
