/*
 * Keeps the table of ffmpeg command lines behind the test videos and writes an entry's video to
 * disk on request. A caller walks the table through corpusFiles() or picks one entry by name with
 * corpusFile(), then hands it to makeCorpusFile(), which fills in the paths and runs the entry's
 * commands one after another. The table is const and these functions change no shared data of
 * their own; the paths they build differ from entry to entry. Names must be unique, since they
 * serve both as lookup key and as file name.
 */
#include "corpus_files.h"

#include <sstream>
#include <stdexcept>

#include "tests/support/ffmpeg_program.h"

namespace qf_test::corpus {
namespace {

// Every encoder's thread count is given: its default is one per core, and
// the packet layout of a program stream changes with it.
const std::vector<CorpusFile> kFiles = {
    // MPEG-1 in program streams: bitrates, B-frames, thread counts. The
    // first is the file of the bug report as made on a 15-core machine.
    {"mpeg1_ps_b2_g15_t12",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=6 -c:v mpeg1video -bf 2 -g 15 "
      "-threads 12 -f mpeg {out}"}},
    {"mpeg1_ps_b2_g15_t16",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=6 -c:v mpeg1video -bf 2 -g 15 "
      "-threads 16 -f mpeg {out}"}},
    {"mpeg1_ps_default_t1",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg1video -threads 1 "
      "-f mpeg {out}"}},
    {"mpeg1_ps_b1_t4",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg1video -bf 1 "
      "-threads 4 -f mpeg {out}"}},
    {"mpeg1_ps_b3_t12",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg1video -bf 3 "
      "-threads 12 -f mpeg {out}"}},
    {"mpeg1_ps_low_b2_t12",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=6 -c:v mpeg1video -b:v 150k "
      "-bf 2 -threads 12 -f mpeg {out}"}},
    {"mpeg1_ps_low_t1",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg1video -b:v 150k "
      "-threads 1 -f mpeg {out}"}},
    {"mpeg1_ps_high_b2_t4",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg1video -q:v 2 -bf 2 "
      "-threads 4 -f mpeg {out}"}},
    {"mpeg1_ps_720p_23976_q4_b2",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=1280x720:r=24000/1001:d=3 -c:v mpeg1video "
      "-q:v 4 -bf 2 -threads 12 -f mpeg {out}"}},
    // MPEG-1 elementary streams: no pack layer.
    {"mpeg1_es_default_t1",
     ".mpg",
     Container::ElementaryStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg1video -threads 1 "
      "-f mpeg1video {out}"}},
    {"mpeg1_es_b2_g15_t12",
     ".mpg",
     Container::ElementaryStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg1video -bf 2 -g 15 "
      "-threads 12 -f mpeg1video {out}"}},
    {"mpeg1_es_low_b2_t4",
     ".mpg",
     Container::ElementaryStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg1video -b:v 150k "
      "-bf 2 -threads 4 -f mpeg1video {out}"}},
    {"mpeg1_es_high_b3_t16",
     ".mpg",
     Container::ElementaryStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=3 -c:v mpeg1video -q:v 2 -bf 3 "
      "-threads 16 -f mpeg1video {out}"}},
    // MPEG-2 in program streams (the VOB muxer and the plain one).
    {"mpeg2_vob_default_t1",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg2video -threads 1 "
      "-f vob {out}"}},
    {"mpeg2_ps_b2_t12",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg2video -bf 2 "
      "-threads 12 -f mpeg {out}"}},
    {"mpeg2_vob_low_b2_t16",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=6 -c:v mpeg2video -b:v 150k "
      "-bf 2 -threads 16 -f vob {out}"}},
    {"mpeg2_vob_high_b3_t4",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=3 -c:v mpeg2video -q:v 2 -bf 3 "
      "-threads 4 -f vob {out}"}},
    // MPEG-2 copied out of an AVI into a VOB, as users rewrap files.
    {"mpeg2_vob_from_avi_b2_t4",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg2video -bf 2 "
      "-threads 4 -f avi {tmp}",
      "-i {tmp} -c copy -f vob {out}"}},
    // MPEG-2 elementary streams.
    {"mpeg2_es_default_t1",
     ".mpg",
     Container::ElementaryStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg2video -threads 1 "
      "-f mpeg2video {out}"}},
    {"mpeg2_es_b2_t12",
     ".mpg",
     Container::ElementaryStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg2video -bf 2 "
      "-threads 12 -f mpeg2video {out}"}},
    // Video CD and DVD targets, with and without sound.
    {"vcd_pal_audio_t4",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -f lavfi -i sine=f=440:d=4 "
      "-target pal-vcd -threads 4 {out}"}},
    {"vcd_pal_t16",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -target pal-vcd -an "
      "-threads 16 {out}"}},
    {"dvd_pal_audio_t4",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=3 -f lavfi -i sine=f=440:d=3 "
      "-target pal-dvd -s 352x288 -threads 4 {out}"}},
    {"dvd_ntsc_t12",
     ".mpg",
     Container::ProgramStream,
     {"-f lavfi -i testsrc2=s=352x240:r=30000/1001:d=3 -target ntsc-dvd "
      "-s 352x240 -an -threads 12 {out}"}},
    // Windows Media and ASF.
    {"wmv1_default",
     ".wmv",
     Container::Asf,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v wmv1 -threads 1 {out}"}},
    {"wmv2_default",
     ".wmv",
     Container::Asf,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v wmv2 -threads 1 {out}"}},
    {"wmv2_low",
     ".wmv",
     Container::Asf,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v wmv2 -b:v 150k "
      "-threads 1 {out}"}},
    {"wmv2_audio",
     ".wmv",
     Container::Asf,
     {"-f lavfi -i testsrc2=s=320x240:r=30:d=4 -f lavfi -i sine=f=440:d=4 "
      "-c:v wmv2 -threads 1 {out}"}},
    {"asf_msmpeg4",
     ".asf",
     Container::Asf,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v msmpeg4 -threads 1 "
      "{out}"}},
    {"asf_wmv1_low",
     ".asf",
     Container::Asf,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v wmv1 -b:v 150k "
      "-threads 1 {out}"}},
    // AVI.
    {"avi_mpeg4_b2_t4",
     ".avi",
     Container::Avi,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg4 -bf 2 -threads 4 "
      "{out}"}},
    {"avi_mpeg4_b3_audio_t12",
     ".avi",
     Container::Avi,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -f lavfi -i sine=f=440:d=4 "
      "-c:v mpeg4 -bf 3 -threads 12 {out}"}},
    {"avi_h264_default_t4",
     ".avi",
     Container::Avi,
     {"-f lavfi -i testsrc2=s=320x240:r=25:d=4 -c:v libx264 -threads 4 "
      "{out}"}},
    {"avi_h264_b2_t16",
     ".avi",
     Container::Avi,
     {"-f lavfi -i testsrc2=s=176x144:r=25:d=4 -c:v libx264 -bf 2 "
      "-threads 16 {out}"}},
    {"avi_mjpeg",
     ".avi",
     Container::Avi,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=3 -c:v mjpeg -threads 1 {out}"}},
    {"avi_msmpeg4",
     ".avi",
     Container::Avi,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v msmpeg4 -threads 1 "
      "{out}"}},
    {"avi_msmpeg4v2_low",
     ".avi",
     Container::Avi,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v msmpeg4v2 -b:v 150k "
      "-threads 1 {out}"}},
    {"avi_mpeg1_b2_t12",
     ".avi",
     Container::Avi,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg1video -bf 2 "
      "-threads 12 {out}"}},
    {"avi_mpeg2_b2_t4",
     ".avi",
     Container::Avi,
     {"-f lavfi -i testsrc2=s=352x288:r=25:d=4 -c:v mpeg2video -bf 2 "
      "-threads 4 {out}"}},
    // Empty chunks: the AVI muxer writes one for every frame the encoder
    // did not get, here a 20 fps source written as 25 fps, and a source
    // with every fifth frame dropped.
    {"avi_empty_chunks_20to25_mpeg4_b2",
     ".avi",
     Container::Avi,
     {"-f lavfi -i testsrc2=s=352x288:r=20:d=4 -r 25 -c:v mpeg4 -bf 2 "
      "-threads 4 {out}"}},
    {"avi_empty_chunks_dropped_mjpeg",
     ".avi",
     Container::Avi,
     {"-f lavfi -i testsrc2=s=176x144:r=25:d=4,select=not(eq(mod(n\\,5)\\,3)) "
      "-c:v mjpeg -threads 1 {out}"}},
};

// Splits a command at white space and puts in the real path where a whole word is {out} or {tmp}.
// There is no quoting: quotes and backslashes are passed on as they stand, so no argument written
// in the table can hold a space. For example "-i {tmp} -c copy -f vob {out}" gives seven words,
// the second being tmp and the last out.
std::vector<std::string> words(const std::string& command,
                               const std::string& out, const std::string& tmp) {
  std::vector<std::string> result;
  std::istringstream in(command);
  std::string word;
  // The extraction skips runs of white space, so a doubled space in the table makes no empty
  // argument, and an empty command gives an empty list.
  while (in >> word) {
    // Replaced after the split, so a folder with a space in its path still makes one argument. The
    // whole word has to match: "file:{out}" would be passed on unchanged.
    if (word == "{out}") word = out;
    // This looks at the word as the line above left it. An out path built by makeCorpusFile()
    // holds a slash, so it cannot be taken for {tmp}.
    if (word == "{tmp}") word = tmp;
    result.push_back(word);
  }
  return result;
}

}  // namespace

// The table is filled while the program's globals are initialised, so call this from main() on,
// not from the initialiser of a global in another source file, which may run earlier.
const std::vector<CorpusFile>& corpusFiles() { return kFiles; }

// Searches from the top, so if a name were used twice the first entry would win and the second
// could not be reached by name. The reference points into the table itself and may be kept while
// the program runs.
const CorpusFile& corpusFile(const std::string& name) {
  for (const CorpusFile& file : kFiles) {
    // The match is exact and leaves out the extension: "wmv2_low" is found, "wmv2_low.wmv" is not.
    if (file.name == name) return file;
  }
  // A misspelt name in a case's list of files ends here. The corpus run catches it like a failed
  // ffmpeg command and fails the cases that use that name.
  throw std::invalid_argument("no corpus file " + name);
}

// The folder must exist already. A command that throws ends the loop, so a later step does not run
// on input that was not made; whatever was written by then stays in the folder.
void makeCorpusFile(const CorpusFile& file, const std::string& folder) {
  // For wmv2_low in /tmp/c this is /tmp/c/wmv2_low.wmv. Code that opens the file has to build the
  // path by the same rule.
  const std::string out = folder + "/" + file.name + file.extension;
  // Carries the entry's name so that entries made at the same time do not write to one another's
  // step file; "-source" keeps it apart from out when the entry is itself an .avi.
  const std::string tmp = folder + "/" + file.name + "-source.avi";
  // The order matters: mpeg2_vob_from_avi_b2_t4 first encodes into {tmp}, then copies the stream
  // from there into {out}. The step file is not removed afterwards.
  for (const std::string& command : file.commands) {
    qf_test::runFfmpeg(words(command, out, tmp));
  }
}

}  // namespace qf_test::corpus
