// Writes the fuzzers' seed corpora with the sample maker: small files of
// every container (64x48, a few frames), each prefixed with the byte that
// makes the reader fuzzer give it its extension, and ASX playlists for the
// playlist fuzzer. Usage: qf_fuzz_seeds OUT_FOLDER
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/samples/sample_maker.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

namespace fs = std::filesystem;

// Must match the reader fuzzer's table of extensions.
unsigned char extensionByte(Container container) {
  switch (container) {
    case Container::Avi:
      return 0;
    case Container::Mpeg1:
      return 1;
    case Container::Wmv:
      return 2;
    case Container::Asf:
      return 3;
    case Container::Asx:
      return 4;
  }
  return 0;
}

struct Seed {
  const char* name;
  Container container;
  VideoCodec codec;
  int frames;
  int bframes;
  bool audio;
};

// MPEG-1 video in AVI is left out: its frames come one late (a known fault
// being fixed elsewhere), and a seed that always traps would stop every run.
constexpr Seed kSeeds[] = {
    {"avi-mpeg4", Container::Avi, VideoCodec::Mpeg4, 6, 1, false},
    {"avi-mpeg4-audio", Container::Avi, VideoCodec::Mpeg4, 5, 0, true},
    {"avi-mjpeg", Container::Avi, VideoCodec::Mjpeg, 4, 0, false},
    {"mpg-mpeg1", Container::Mpeg1, VideoCodec::Mpeg1Video, 6, 1, false},
    {"mpg-mpeg1-audio", Container::Mpeg1, VideoCodec::Mpeg1Video, 5, 0, true},
    {"wmv-wmv2", Container::Wmv, VideoCodec::Wmv2, 6, 0, false},
    {"asf-wmv2-audio", Container::Asf, VideoCodec::Wmv2, 5, 0, true},
    // Made as the reader fuzzer makes the target it writes beside its inputs.
    {"asx-wmv2", Container::Asx, VideoCodec::Wmv2, 6, 0, false},
};

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
}

void writeWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: qf_fuzz_seeds OUT_FOLDER\n");
    return 2;
  }
  av_log_set_level(AV_LOG_QUIET);
  try {
    const fs::path out = argv[1];
    const fs::path work = out / "work";
    fs::create_directories(out / "reader");
    fs::create_directories(out / "playlist");
    fs::create_directories(work);
    for (const Seed& seed : kSeeds) {
      SampleSpec recipe;
      recipe.container = seed.container;
      recipe.codec = seed.codec;
      recipe.width = 64;
      recipe.height = 48;
      recipe.frames = seed.frames;
      recipe.gop = 3;
      recipe.bframes = seed.bframes;
      recipe.audio = seed.audio;
      // The ASX seed names its target by the bare name target.asx.wmv,
      // which the reader fuzzer writes beside its inputs.
      const fs::path file =
          work / (seed.container == Container::Asx
                      ? std::string("target.asx")
                      : std::string(seed.name) + fileExtension(seed.container));
      writeSample(recipe, file.string());
      const std::string bytes = readWhole(file);
      writeWhole(
          out / "reader" /
              (std::string(seed.name) + "-f" + std::to_string(seed.frames)),
          std::string(1, static_cast<char>(extensionByte(seed.container))) +
              bytes);
      if (seed.container == Container::Asx) {
        // The playlist fuzzer's seeds: the maker's playlist, and the same
        // with the other forms a reference takes.
        writeWhole(out / "playlist" / "maker.asx", bytes);
        const std::string ref = "target.asx.wmv";
        auto with = [&](const std::string& replacement) {
          std::string text = bytes;
          text.replace(text.find(ref), ref.size(), replacement);
          return text;
        };
        writeWhole(out / "playlist" / "file-url.asx",
                   with("file://" + (fs::absolute(work) / ref).string()));
        writeWhole(out / "playlist" / "remote.asx",
                   with("http://example.invalid/clip.wmv"));
        writeWhole(out / "playlist" / "nested.asx", with("other.asx"));
      }
    }
    fs::remove_all(work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qf_fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
