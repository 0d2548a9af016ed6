#include "bench/peer_files.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "bench/frame_judge.h"
#include "bench/measure.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace qfbench {
namespace {

namespace fs = std::filesystem;

// This order carries over to files(), whose positions serve as file numbers elsewhere, so
// reordering renumbers the files.
constexpr PeerKind kKinds[] = {PeerKind::Mpeg4G12, PeerKind::Mpeg4G250,
                               PeerKind::Mjpeg,    PeerKind::H264,
                               PeerKind::Mpeg1,    PeerKind::Wmv2};

struct KindFacts {
  Container container;
  VideoCodec codec;  // what the sample maker writes; H.264 is transcoded
  const char* codecName;
  const char* token;
  int gop;  // 0: intra only
  AVCodecID decoder;
  int bframes = 0;  // between reference pictures, where the codec has them
  // Frames per second, as a fraction; the sample maker's 30 unless given.
  int rateNum = 30;
  int rateDen = 1;
};

KindFacts factsOf(PeerKind kind) {
  switch (kind) {
    case PeerKind::Mpeg4G12:
      return {Container::Avi,
              VideoCodec::Mpeg4,
              "MPEG-4",
              "mpeg4-g12-bf2",
              12,
              AV_CODEC_ID_MPEG4,
              2};
    case PeerKind::Mpeg4G250:
      return {Container::Avi,   VideoCodec::Mpeg4, "MPEG-4", "mpeg4-g250", 250,
              AV_CODEC_ID_MPEG4};
    case PeerKind::Mjpeg:
      return {Container::Avi,   VideoCodec::Mjpeg, "MJPEG", "mjpeg", 0,
              AV_CODEC_ID_MJPEG};
    case PeerKind::H264:
      // libx264's own B-frames (3 at -preset veryfast).
      return {Container::Avi,
              VideoCodec::Mpeg4,
              "H.264",
              "h264-g12-bf3",
              12,
              AV_CODEC_ID_H264,
              3};
    case PeerKind::Mpeg1:
      // Film's rate, with B-frames: the MPEG-1 a user has.
      return {Container::Mpeg1,
              VideoCodec::Mpeg1Video,
              "MPEG-1",
              "mpeg1-g12-bf2-23.976-q3",
              12,
              AV_CODEC_ID_MPEG1VIDEO,
              2,
              24000,
              1001};
    case PeerKind::Wmv2:
      return {Container::Wmv,  VideoCodec::Wmv2, "WMV2", "wmv2-g12", 12,
              AV_CODEC_ID_WMV2};
  }
  throw std::logic_error("unknown peer file kind");
}

// The ffmpeg program's encoder arguments for a kind, as a user would write
// them: good quality, B-frames where the kind has them, the container
// forced.
std::vector<std::string> encoderArguments(PeerKind kind, int gop) {
  const std::string g = std::to_string(gop);
  const std::string b = std::to_string(factsOf(kind).bframes);
  switch (kind) {
    case PeerKind::Mpeg4G12:
    case PeerKind::Mpeg4G250:
      return {"-c:v", "mpeg4", "-q:v", "3", "-bf", b, "-g", g, "-f", "avi"};
    case PeerKind::Mjpeg:
      return {"-c:v",     "mjpeg",    "-q:v", "3",
              "-pix_fmt", "yuvj420p", "-f",   "avi"};
    case PeerKind::H264:
      return {
          "-c:v", "libx264", "-preset",       "veryfast", "-crf",     "16",
          "-g",   g,         "-sc_threshold", "0",        "-pix_fmt", "yuv420p",
          "-f",   "avi"};
    case PeerKind::Mpeg1:
      return {"-c:v", "mpeg1video", "-q:v", "3",  "-bf",
              b,      "-g",         g,      "-f", "mpeg"};
    case PeerKind::Wmv2:
      return {"-c:v", "wmv2", "-q:v", "3", "-g", g, "-f", "asf"};
  }
  return {};
}

bool ffmpegHasEncoder(const std::string& ffmpeg, const std::string& name) {
  if (!programExists(ffmpeg)) return false;
  const ProcessResult result =
      runProcess({ffmpeg, "-hide_banner", "-encoders"}, true, false);
  // The spaces ask for a whole word, so that the name libx264rgb does not pass for libx264.
  return result.exitStatus == 0 &&
         result.output.find(" " + name + " ") != std::string::npos;
}

void runFfmpeg(const std::string& ffmpeg, std::vector<std::string> arguments,
               const std::string& what) {
  // -y lets ffmpeg overwrite a partial file left by an interrupted run, and -nostdin keeps it from
  // waiting for input.
  std::vector<std::string> argv = {ffmpeg,      "-nostdin", "-hide_banner",
                                   "-loglevel", "error",    "-y"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProcessResult result = runProcess(argv, false, true);
  if (result.exitStatus != 0)
    throw std::runtime_error("ffmpeg could not write " + what +
                             " (exit status " +
                             std::to_string(result.exitStatus) + ")");
}

// Writes through a temporary name, so that an interrupted run never leaves a
// half-written file that a later run would take as finished.
template <typename Write>
void writeOnce(const std::string& path, Write&& write) {
  // Existence is the whole test: a file under its final name is taken as finished and its content
  // is not looked at.
  if (fs::exists(path)) return;
  const fs::path target(path);
  fs::create_directories(target.parent_path());
  // The mark goes before the extension: a.avi is written as a.partial.avi, and a.avi.ref as
  // a.avi.partial.ref.
  const fs::path partial =
      target.parent_path() /
      (target.stem().string() + ".partial" + target.extension().string());
  write(partial.string());
  // Reached only when write returned without throwing. Both names are in one folder, so the rename
  // does not have to cross file systems.
  fs::rename(partial, target);
}

}  // namespace

// Asks the libavcodec linked into this program, not the ffmpeg program; a codec without a decoder
// counts as not frame-threaded.
bool PeerFile::frameThreaded() const {
  const AVCodec* decoder = avcodec_find_decoder(factsOf(kind).decoder);
  return decoder != nullptr &&
         (decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0;
}

PeerFileSet::PeerFileSet(std::string folder, bool quick, std::string film,
                         std::string ffmpeg)
    : folder(std::move(folder)),
      quick(quick),
      film(std::move(film)),
      ffmpeg(std::move(ffmpeg)) {
  const bool haveFfmpeg = programExists(this->ffmpeg);
  const bool haveX264 = ffmpegHasEncoder(this->ffmpeg, "libx264");
  if (!haveX264)
    why.push_back("no H.264 files: this ffmpeg has no libx264 encoder");
  const bool haveFilm =
      haveFfmpeg && !this->film.empty() && fs::exists(this->film);
  if (!haveFilm)
    why.push_back("no film files: " +
                  (haveFfmpeg ? this->film + " not found (Debian's opencv-doc "
                                             "ships the default one)"
                              : std::string("the ffmpeg program is missing")));
  const std::string filmStem = fs::path(this->film).stem().string();

  const int sizes[][2] = {{1280, 720}, {1920, 1080}};
  const int quickSizes[][2] = {{320, 240}, {640, 360}};
  const int frames = quick ? 45 : 270;
  for (bool fromFilm : {false, true}) {
    if (fromFilm && !haveFilm) continue;
    for (const auto& size : quick ? quickSizes : sizes) {
      for (PeerKind kind : kKinds) {
        if (kind == PeerKind::H264 && !haveX264) continue;
        const KindFacts facts = factsOf(kind);
        // Fewer frames than the long interval in quick mode: it still gives
        // reads that start far from their key frame.
        const int gop = kind == PeerKind::Mpeg4G250 && quick ? 40 : facts.gop;
        PeerFile file;
        file.kind = kind;
        file.container = facts.container;
        file.width = size[0];
        file.height = size[1];
        const std::string dims =
            std::to_string(size[0]) + "x" + std::to_string(size[1]);
        std::string rate;
        if (facts.rateDen != 1)
          rate = " " + std::to_string(facts.rateNum / facts.rateDen) + "." +
                 std::to_string(facts.rateNum * 1000 / facts.rateDen % 1000) +
                 " fps";
        file.label =
            std::string(fromFilm ? "film " : "") +
            containerName(facts.container) + " " + facts.codecName + " " +
            dims + (gop > 0 ? " g" + std::to_string(gop) : "") +
            (facts.bframes > 0 ? " bf" + std::to_string(facts.bframes) : "") +
            (fromFilm ? "" : rate);
        file.path = this->folder + "/peer-" +
                    (fromFilm ? "film-" + filmStem + "-" : std::string()) +
                    facts.token + "-" + dims + "-" + std::to_string(frames) +
                    "f" + (gop != facts.gop ? "-g" + std::to_string(gop) : "") +
                    fileExtension(facts.container);
        if (!fromFilm) {
          SampleSpec spec;
          spec.container = facts.container;
          spec.codec = facts.codec;
          spec.width = size[0];
          spec.height = size[1];
          spec.rateNum = facts.rateNum;
          spec.rateDen = facts.rateDen;
          spec.frames = frames;
          spec.gop = gop > 0 ? gop : 12;
          // H.264 takes its B-frames from libx264.
          spec.bframes = kind == PeerKind::H264 ? 0 : facts.bframes;
          spec.audio = false;
          // The H.264 and MPEG-1 files are encoded by the ffmpeg program
          // from an MPEG-4 one (the sample maker's own MPEG-1 B-frames blur
          // the stamp at larger sizes); start it close to lossless so that
          // the second encoding still keeps the stamp.
          if (kind == PeerKind::H264 || kind == PeerKind::Mpeg1) {
            spec.quality = 2;
          }
          file.stamp = spec;
        }
        all.push_back(std::move(file));
      }
    }
  }
}

void PeerFileSet::ensure(const PeerFile& file) const {
  const KindFacts facts = factsOf(file.kind);
  if (file.stamp) {
    if (file.kind != PeerKind::H264 && file.kind != PeerKind::Mpeg1) {
      writeOnce(file.path,
                [&](const std::string& out) { writeSample(*file.stamp, out); });
      return;
    }
    writeOnce(file.path, [&](const std::string& out) {
      const std::string source = out + ".source.avi";
      SampleSpec mpeg4 = *file.stamp;
      mpeg4.container = Container::Avi;
      mpeg4.codec = VideoCodec::Mpeg4;
      mpeg4.bframes = 0;
      writeSample(mpeg4, source);
      std::vector<std::string> arguments = {"-i", source, "-an"};
      for (auto& a : encoderArguments(file.kind, facts.gop))
        arguments.push_back(a);
      arguments.push_back(out);
      runFfmpeg(ffmpeg, arguments, out);
      fs::remove(source);
    });
    return;
  }
  writeOnce(file.path, [&](const std::string& out) {
    std::vector<std::string> arguments = {
        "-i", film, "-an", "-vf",
        // Renumbered from 0: a film's own time stamps may leave a gap,
        // which the AVI muxer fills with an empty index entry (a repeated
        // picture for one reader, nothing for another).
        "scale=" + std::to_string(file.width) + ":" +
            std::to_string(file.height) + ",setsar=1,setpts=N/FRAME_RATE/TB"};
    if (quick) {
      arguments.push_back("-frames:v");
      arguments.push_back("45");
    }
    const int gop = file.kind == PeerKind::Mpeg4G250 && quick ? 40 : facts.gop;
    for (auto& a : encoderArguments(file.kind, gop)) arguments.push_back(a);
    arguments.push_back(out);
    runFfmpeg(ffmpeg, arguments, out);
  });
  writeOnce(file.referencePath(), [&](const std::string& out) {
    writeReferencePictures(file.path, out);
  });
}

}  // namespace qfbench
