#include "cli_fixture.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

namespace clitest {
namespace {

std::filesystem::path makeTemporaryDir(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() /
                         (std::string(prefix) + "XXXXXX"))
                            .string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  return pattern;
}

// Removes the sample folder when the binary ends.
class SampleFolder : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ignored;
    if (!folder().empty()) std::filesystem::remove_all(folder(), ignored);
  }
  static std::filesystem::path& folder() {
    static std::filesystem::path dir;
    return dir;
  }
};

[[maybe_unused]] ::testing::Environment* const sampleFolderEnvironment =
    ::testing::AddGlobalTestEnvironment(new SampleFolder);

Sample makeSample(const std::string& name, const SampleSpec& spec) {
  Sample sample{spec, (sampleDir() / name).string()};
  writeSample(sample.spec, sample.path);
  return sample;
}

}  // namespace

const std::filesystem::path& sampleDir() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The encoders' remarks while samples are written are of no interest.
    av_log_set_level(AV_LOG_ERROR);
    SampleFolder::folder() = makeTemporaryDir("quarryflow-cli-samples-");
  });
  return SampleFolder::folder();
}

const Sample& aviSample() {
  static const Sample sample = [] {
    SampleSpec spec;
    spec.container = Container::Avi;
    spec.codec = VideoCodec::Mpeg4;
    spec.width = 160;
    spec.height = 120;
    spec.frames = 30;
    spec.gop = 12;
    spec.bframes = 2;
    return makeSample("clip.avi", spec);
  }();
  return sample;
}

const Sample& mpegSample() {
  static const Sample sample = [] {
    SampleSpec spec;
    spec.container = Container::Mpeg1;
    spec.codec = VideoCodec::Mpeg1Video;
    spec.width = 160;
    spec.height = 120;
    spec.frames = 30;
    spec.gop = 12;
    spec.bframes = 2;
    spec.audio = true;
    return makeSample("clip.mpg", spec);
  }();
  return sample;
}

const Sample& unknownCodecSample() {
  static const Sample sample = [] {
    SampleSpec spec;
    spec.container = Container::Avi;
    spec.codec = VideoCodec::UnknownTag;
    spec.width = 160;
    spec.height = 120;
    spec.frames = 10;
    return makeSample("unknown.avi", spec);
  }();
  return sample;
}

const Sample& longAviSample() {
  static const Sample sample = [] {
    SampleSpec spec;
    spec.container = Container::Avi;
    spec.codec = VideoCodec::Mpeg4;
    spec.width = 640;
    spec.height = 360;
    spec.frames = 3000;
    spec.gop = 50;
    spec.quality = 10;
    return makeSample("long.avi", spec);
  }();
  return sample;
}

const Sample& longMpegSample() {
  static const Sample sample = [] {
    SampleSpec spec;
    spec.container = Container::Mpeg1;
    spec.codec = VideoCodec::Mpeg1Video;
    spec.width = 160;
    spec.height = 120;
    spec.frames = 60000;
    spec.gop = 50;
    spec.quality = 10;
    return makeSample("long.mpg", spec);
  }();
  return sample;
}

ScratchDir::ScratchDir() : dir(makeTemporaryDir("quarryflow-cli-test-")) {}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

DirectPlugin::DirectPlugin() {
  library = dlopen(QF_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    throw std::runtime_error(std::string("dlopen: ") + dlerror());
  }
  auto create = reinterpret_cast<lumbrixplugin::CreatePluginFunction>(
      dlsym(library, lumbrixplugin::kCreatePluginSymbol));
  if (create == nullptr) throw std::runtime_error("no createPlugin");
  control.reset(create());
}

DirectPlugin::~DirectPlugin() {
  control.reset();
  if (library != nullptr) dlclose(library);
}

std::unique_ptr<lumbrixcore::IFileReader> DirectPlugin::open(
    const std::string& file) {
  return std::unique_ptr<lumbrixcore::IFileReader>(
      control->createReader(korvutil::KvString(file)));
}

std::string DirectPlugin::exportedString(const char* symbol) const {
  auto* item = static_cast<const char* const*>(dlsym(library, symbol));
  return item != nullptr && *item != nullptr ? *item : "";
}

std::size_t frameBytes(const lumbrixcore::IFileReader& reader) {
  return std::size_t{3} * reader.getWidth() * reader.getHeight();
}

std::vector<std::uint8_t> readDirect(lumbrixcore::IFileReader& reader,
                                     std::int64_t first, std::int64_t last) {
  const std::size_t size = frameBytes(reader);
  std::vector<std::uint8_t> bytes(size *
                                  static_cast<std::size_t>(last - first + 1));
  std::int64_t got = reader.readFrames(first, last, bytes.data());
  bytes.resize(size * static_cast<std::size_t>(got));
  return bytes;
}

}  // namespace clitest
