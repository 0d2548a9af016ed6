#include "samples.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace zedx_test {
namespace {

namespace fs = std::filesystem;

SampleSpec make(Container container, VideoCodec codec, int frames) {
  SampleSpec sampleSpec;
  sampleSpec.container = container;
  sampleSpec.codec = codec;
  sampleSpec.frames = frames;
  return sampleSpec;
}

struct Store {
  std::string folder;
  std::map<std::string, Sample> samples;
};

Store& store() {
  static Store instance;
  return instance;
}

}  // namespace

const std::vector<SampleCase>& sampleCases() {
  static const std::vector<SampleCase> cases = [] {
    std::vector<SampleCase> list;
    SampleSpec sampleSpec = make(Container::Avi, VideoCodec::Mpeg4, 60);
    sampleSpec.bframes = 2;
    sampleSpec.audio = true;
    list.push_back({"AviMpeg4BFrames", sampleSpec});

    sampleSpec = make(Container::Avi, VideoCodec::Mjpeg, 40);
    list.push_back({"AviMjpeg", sampleSpec});

    // Frames 3, 7, 11, ... are index entries without data; the last frame
    // (59) is one of them.
    sampleSpec = make(Container::Avi, VideoCodec::Mpeg4, 60);
    sampleSpec.repeatEvery = 4;
    list.push_back({"AviRepeats", sampleSpec});

    sampleSpec = make(Container::Avi, VideoCodec::Mjpeg, 30);
    sampleSpec.width = 321;
    sampleSpec.height = 241;
    list.push_back({"AviOddSize", sampleSpec});

    sampleSpec = make(Container::Mpeg1, VideoCodec::Mpeg1Video, 60);
    sampleSpec.bframes = 2;
    sampleSpec.audio = true;
    list.push_back({"Mpeg1BFrames", sampleSpec});

    sampleSpec = make(Container::Wmv, VideoCodec::Wmv2, 60);
    sampleSpec.audio = true;
    list.push_back({"Wmv", sampleSpec});

    sampleSpec = make(Container::Asf, VideoCodec::Wmv2, 50);
    sampleSpec.rateNum = 30000;
    sampleSpec.rateDen = 1001;
    list.push_back({"AsfNtsc", sampleSpec});

    sampleSpec = make(Container::Asx, VideoCodec::Wmv2, 40);
    list.push_back({"Asx", sampleSpec});
    return list;
  }();
  return cases;
}

std::vector<std::string> sampleNames() {
  std::vector<std::string> names;
  for (const SampleCase& c : sampleCases()) names.emplace_back(c.name);
  return names;
}

const Sample& sample(const std::string& name) {
  auto found = store().samples.find(name);
  if (found == store().samples.end()) {
    ADD_FAILURE() << "no sample named " << name;
    std::abort();
  }
  return found->second;
}

const std::string& scratchFolder() { return store().folder; }

std::string scratchPath(const std::string& fileName) {
  return (fs::path(store().folder) / fileName).string();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void writeTruncatedCopy(const std::string& from, const std::string& to,
                        double fraction) {
  std::ifstream in(from, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  data.resize(
      static_cast<std::size_t>(static_cast<double>(data.size()) * fraction));
  writeText(to, data);
}

double frameRate(const SampleSpec& sampleSpec) {
  return static_cast<double>(sampleSpec.rateNum) / sampleSpec.rateDen;
}

void SamplesEnvironment::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "qf-zedx-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a folder like " + pattern);
  }
  store().folder = pattern;
  for (const SampleCase& c : sampleCases()) {
    Sample s{c.name, c.sampleSpec, {}, {}};
    s.path = scratchPath(std::string(c.name) +
                         fileExtension(c.sampleSpec.container));
    try {
      writeSample(c.sampleSpec, s.path);
    } catch (const std::exception& e) {
      s.error = e.what();
    }
    store().samples.emplace(c.name, s);
  }
}

void SamplesEnvironment::TearDown() {
  std::error_code ignored;
  if (!store().folder.empty()) fs::remove_all(store().folder, ignored);
}

}  // namespace zedx_test
