/*
 * Builds the table of cases, each a name, a kind, the corpus files it uses and a closure that does
 * the work. The small factory functions turn names and edits into such closures, and makeCases
 * strings them together. Copying, damaging and decoding wait until a case's check runs, so the
 * closures must hold copies of everything they need. allCases builds the table once, and caseNames
 * and findCase search that same table.
 */
#include "cases.h"

#include <cstdint>

#include "consistency_check.h"
#include "corpus_check.h"
#include "corpus_files.h"
#include "damage.h"
#include "open_file_checks.h"
#include "oracle.h"
#include "tests/support/file_bytes.h"

namespace qf_test::corpus {
namespace {

// Frames a sequential read of a damaged file may deliver beyond twice its
// original's before it counts as making frames up.
constexpr std::int64_t kLimitSlack = 64;

// FNV-1a: the same random frames for a name in every run and build.
std::uint32_t seedOf(const std::string& name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    // The product wraps at 32 bits, as unsigned arithmetic defines. The cast keeps the hash the
    // same whether plain char is signed or not.
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash;
}

// Takes a corpus file's name, not that of a damaged copy. The damaged cases use just the frame
// count of the result; the corpus cases and those changed while open pass on the whole oracle.
Oracle oracleOf(const std::string& folder, const std::string& name) {
  return decodeSequentially(corpusPath(folder, name),
                            corpusFile(name).places());
}

Case corpusCase(const CorpusFile& file) {
  // The name is copied into the closure because file is a reference and the check runs long after
  // this function has returned. The same name picks the path, the oracle and the random seed, so a
  // failing case can be repeated on its own with the same frames.
  return {file.name,
          CaseKind::Corpus,
          {file.name},
          [name = file.name](const CaseContext& c, FileReport& report) {
            const Oracle oracle = oracleOf(c.folder, name);
            checkAgainstOracle(*c.control, corpusPath(c.folder, name), oracle,
                               seedOf(name), report);
          }};
}

using Edit = std::function<Bytes(Bytes)>;

// A damaged copy of a corpus file, under its extension.
Case damaged(const std::string& name, const std::string& base, Edit edit,
             int rangeRepeats = 1) {
  return {name,
          CaseKind::Damaged,
          {base},
          [=](const CaseContext& c, FileReport& report) {
            // The corpus file is read and left as it is. The edited bytes go to a path made from
            // the case's name, so cases that share a base do not overwrite each other or the
            // original.
            const std::string from = corpusPath(c.folder, base);
            const std::string path =
                c.folder + "/" + name + corpusFile(base).extension;
            writeBytes(path, edit(readBytes(from)));
            // The original's length sets the limit: 150 frames allow 2 * 150 + 64 = 364. For an
            // original of a single frame the slack dominates and the limit is 66.
            ConsistencyPlan plan;
            // No damage adds frames: reading far beyond the original's
            // are frames made up.
            plan.frameLimit =
                2 * oracleOf(c.folder, base).frames() + kLimitSlack;
            plan.rangeRepeats = rangeRepeats;
            // Seeded from the case's name rather than the base's, so several kinds of damage to
            // one file draw their own sequences of lone frames.
            plan.seed = seedOf(name);
            checkConsistency(*c.control, path, plan, report);
          }};
}

// Playlist text under a name of another container, naming a corpus file.
Case playlistNamed(const std::string& name, const std::string& target,
                   const std::string& extension) {
  return {name,
          CaseKind::Damaged,
          {target},
          [=](const CaseContext& c, FileReport& report) {
            const std::string path = c.folder + "/" + name + extension;
            // The playlist is given the target's file name with its real extension but without the
            // folder, and is written to the folder that holds the target. Only the playlist's own
            // extension is misleading. Reading even one frame through it counts as wrong, because
            // checkRefused wants an error.
            writeBytes(path,
                       playlistNaming(target + corpusFile(target).extension));
            checkRefused(*c.control, path, report);
          }};
}

Case replaced(const std::string& name, const std::string& original) {
  return {name,
          CaseKind::ChangedWhileOpen,
          {original},
          [=](const CaseContext& c, FileReport& report) {
            // The last path is named after the case and keeps the original's extension, which
            // keeps it distinct from the corpus file that other cases rely on. The oracle
            // describes the original.
            checkReplacedWhileOpen(
                *c.control, corpusPath(c.folder, original),
                oracleOf(c.folder, original), 0.6,
                c.folder + "/" + name + corpusFile(original).extension, report);
          }};
}

Case cutWhileOpen(const std::string& name, const std::string& original,
                  double fraction, CutWhen when) {
  return {name,
          CaseKind::ChangedWhileOpen,
          {original},
          [=](const CaseContext& c, FileReport& report) {
            // The oracle is that of the uncut original. fraction and when are passed through
            // unchanged, so one factory serves both the cuts made before a read and those made
            // during it.
            checkCutWhileOpen(
                *c.control, corpusPath(c.folder, original),
                oracleOf(c.folder, original),
                c.folder + "/" + name + corpusFile(original).extension,
                fraction, when, report);
          }};
}

// These helpers return an edit to be run later, so the fractions are captured by value. Each edit
// owns the bytes it receives and moves them onwards, which spares a copy of the whole file at
// every step.
Edit zeroed(double from, double to) {
  return [=](Bytes b) { return zeroSpan(std::move(b), from, to); };
}
Edit moviZeroed(double from, double to) {
  return [=](Bytes b) { return zeroMoviSpan(std::move(b), from, to); };
}
Edit cutTo(double fraction) {
  return [=](Bytes b) { return cut(std::move(b), fraction); };
}
Edit lastByteCut() {
  return [](Bytes b) { return cutBytesOffEnd(std::move(b), 1); };
}

std::vector<Case> makeCases() {
  std::vector<Case> cases;
  for (const CorpusFile& file : corpusFiles())
    cases.push_back(corpusCase(file));

  // Bases that several cases share. The names must match corpus entries exactly, and a misspelt
  // one goes unnoticed while the table is built, because corpusFile is called from inside the
  // checks.
  const std::string mpeg1 = "mpeg1_ps_b2_g15_t12";
  const std::string mpeg4 = "avi_mpeg4_b2_t4";
  const std::string mpeg4Audio = "avi_mpeg4_b3_audio_t12";
  const std::string h264 = "avi_h264_default_t4";
  const std::string wmv = "wmv2_default";
  const std::string asf = "asf_msmpeg4";
  // A new case needs a name no other case has: findCase returns the first match, and the file a
  // case writes takes its name. The optional last argument of damaged sets how many times the
  // short ranges are read again on fresh readers; without it they are read once.
  const std::vector<Case> more = {
      // Zeroed spans, as a disk's bad sectors leave them.
      damaged("avi_mpeg4_zeroed_middle", mpeg4, moviZeroed(0.4, 0.55)),
      damaged("avi_h264_zeroed_middle", h264, moviZeroed(0.45, 0.5)),
      damaged("mpeg1_ps_zeroed_middle", mpeg1, zeroed(0.45, 0.55)),
      damaged("mpeg2_vob_from_avi_zeroed_middle", "mpeg2_vob_from_avi_b2_t4",
              zeroed(0.3, 0.35)),
      damaged("mpeg1_es_zeroed_middle", "mpeg1_es_b2_g15_t12",
              zeroed(0.5, 0.56)),
      // Index entries that name another stream, or end half way.
      damaged("avi_mpeg4_foreign_index_id", mpeg4,
              [](Bytes b) { return foreignIndexId(std::move(b), 20); }),
      damaged("avi_h264_foreign_index_id", h264,
              [](Bytes b) { return foreignIndexId(std::move(b), 20); }),
      damaged("avi_mpeg4_index_halved", mpeg4Audio,
              [](Bytes b) { return halveIndex(std::move(b)); }),
      damaged("avi_h264_index_halved", h264,
              [](Bytes b) { return halveIndex(std::move(b)); }),
      damaged("avi_mpeg4_index_cut_half", mpeg4Audio,
              [](Bytes b) { return cutInIndex(std::move(b)); }),
      damaged("avi_msmpeg4_index_halved", "avi_msmpeg4",
              [](Bytes b) { return halveIndex(std::move(b)); }),
      damaged("avi_msmpeg4_index_cut_half", "avi_msmpeg4",
              [](Bytes b) { return cutInIndex(std::move(b)); }),
      damaged("avi_mjpeg_foreign_index_id", "avi_mjpeg",
              [](Bytes b) { return foreignIndexId(std::move(b), 20); }),
      // One byte of frame 1 inverted: in its first bytes (picture and
      // marker headers) and amid its data.
      damaged("avi_mpeg4_frame1_byte4_damaged", mpeg4,
              [](Bytes b) { return damageFrameByte(std::move(b), 1, 4); }),
      damaged("avi_mpeg4_frame1_byte100_damaged", mpeg4,
              [](Bytes b) { return damageFrameByte(std::move(b), 1, 100); }),
      damaged("avi_msmpeg4_frame1_byte0_damaged", "avi_msmpeg4",
              [](Bytes b) { return damageFrameByte(std::move(b), 1, 0); }),
      damaged("avi_mjpeg_frame1_byte5_damaged", "avi_mjpeg",
              [](Bytes b) { return damageFrameByte(std::move(b), 1, 5); }),
      damaged("avi_mpeg1_frame1_byte12_damaged", "avi_mpeg1_b2_t12",
              [](Bytes b) { return damageFrameByte(std::move(b), 1, 12); }),
      // An OpenDML index as files over 1 GiB have: right, and claiming
      // 10,000 entries it does not hold.
      damaged("avi_mpeg4_opendml", mpeg4,
              [](Bytes b) { return addOpenDmlIndex(std::move(b), 0); }),
      damaged("avi_mpeg4_opendml_claims_10000", mpeg4,
              [](Bytes b) { return addOpenDmlIndex(std::move(b), 10000); }),
      damaged("avi_mpeg4_states_2000fps", mpeg4,
              [](Bytes b) { return stateRate(std::move(b), 2000, 1); }),
      // Cut files, as an interrupted copy leaves them.
      damaged("avi_mpeg4_cut_half", mpeg4, cutTo(0.5)),
      damaged("avi_mpeg4_audio_cut_80pc", mpeg4Audio, cutTo(0.8)),
      damaged("avi_h264_cut_70pc", h264, cutTo(0.7)),
      damaged("mpeg1_ps_cut_half", mpeg1, cutTo(0.5)),
      damaged("mpeg1_ps_cut_one_byte", mpeg1, lastByteCut()),
      damaged("mpeg1_es_cut_60pc", "mpeg1_es_b2_g15_t12", cutTo(0.6)),
      damaged("mpeg2_vob_from_avi_cut_one_byte", "mpeg2_vob_from_avi_b2_t4",
              lastByteCut()),
      damaged("wmv2_cut_one_byte", wmv, lastByteCut()),
      damaged("wmv2_audio_cut_one_byte", "wmv2_audio", lastByteCut()),
      damaged("wmv2_cut_60pc", wmv, cutTo(0.6)),
      damaged("asf_msmpeg4_cut_half", asf, cutTo(0.5)),
      // Time stamps and indexes that lie.
      damaged("mpeg1_ps_damaged_first_pts", mpeg1,
              [](Bytes b) { return damageFirstVideoPts(std::move(b)); }),
      damaged("wmv2_garbage_simple_index", wmv,
              [](Bytes b) { return garbleSimpleIndex(std::move(b)); }),
      damaged("wmv2_audio_garbage_simple_index", "wmv2_audio",
              [](Bytes b) { return garbleSimpleIndex(std::move(b)); }),
      // One data packet twice; the short ranges stalled some of the runs.
      damaged(
          "asf_msmpeg4_duplicated_packet", asf,
          [](Bytes b) { return duplicateDataPacket(std::move(b), 40); }, 6),
      damaged(
          "wmv2_duplicated_packet", wmv,
          [](Bytes b) { return duplicateDataPacket(std::move(b), 20); }, 3),
      // Playlists are followed under their own extension only.
      playlistNamed("asx_named_avi", wmv, ".avi"),
      playlistNamed("asx_named_mpg", wmv, ".mpg"),
      playlistNamed("asx_named_wmv", wmv, ".wmv"),
      // Files changed under an open reader.
      replaced("mpeg1_replaced_while_open", mpeg1),
      replaced("avi_replaced_while_open", mpeg4),
      replaced("wmv_replaced_while_open", wmv),
      cutWhileOpen("mpeg1_cut_before_read", mpeg1, 0.5, CutWhen::BeforeTheRead),
      cutWhileOpen("mpeg1_cut_during_read", mpeg1, 0.5, CutWhen::DuringTheRead),
      cutWhileOpen("avi_cut_before_read", mpeg4, 0.5, CutWhen::BeforeTheRead),
      cutWhileOpen("avi_cut_during_read", mpeg4, 0.5, CutWhen::DuringTheRead),
      cutWhileOpen("wmv_cut_before_read", wmv, 0.5, CutWhen::BeforeTheRead),
  };
  // Corpus cases stay in front, followed by the others in the order written above; caseNames keeps
  // that order within a kind.
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

}  // namespace

std::string corpusPath(const std::string& folder, const std::string& name) {
  // The extension comes from the corpus entry, so callers pass the bare name, and the name must be
  // one that corpusFile knows.
  return folder + "/" + name + corpusFile(name).extension;
}

const std::vector<Case>& allCases() {
  // Built on the first call and not changed afterwards, so references and pointers into it stay
  // valid between calls. C++ also guarantees that concurrent first calls build it just once.
  static const std::vector<Case> cases = makeCases();
  return cases;
}

std::vector<std::string> caseNames(CaseKind kind) {
  // Stays empty when no case has the kind.
  std::vector<std::string> names;
  for (const Case& c : allCases()) {
    if (c.kind == kind) names.push_back(c.name);
  }
  return names;
}

const Case* findCase(const std::string& name) {
  for (const Case& c : allCases()) {
    // The address points into the static table, so the caller must not delete it. The comparison
    // is exact, with no matching by prefix or case.
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace qf_test::corpus
