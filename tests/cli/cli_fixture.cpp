/*
 * Supplies tests with sample files and with direct access to the plug-in. The first request for a
 * sample creates one shared folder, and a test environment deletes it after the last test.
 * DirectPlugin loads the library and hands out readers, which must go before it does. readDirect
 * then fetches the frame bytes to compare with the program's output.
 */
#include "cli_fixture.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

namespace qf_test::cli {
namespace {

std::unique_ptr<qf_test::SampleFolder>& folder() {
  static std::unique_ptr<qf_test::SampleFolder> samples;
  return samples;
}

// Removes the sample folder when the binary ends.
class SampleFolderRemover : public ::testing::Environment {
 public:
  // Harmless when no test asked for a sample: the pointer is then null.
  void TearDown() override { folder().reset(); }
};

// Registered during static initialisation, before main runs the tests. GoogleTest owns the object,
// so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const sampleFolderEnvironment =
    ::testing::AddGlobalTestEnvironment(new SampleFolderRemover);

// The flag is spent after the first call, so this must not be called once TearDown has emptied the
// pointer.
qf_test::SampleFolder& samples() {
  static std::once_flag once;
  std::call_once(once, [] {
    // FFmpeg's remarks in this process are of no interest.
    av_log_set_level(AV_LOG_ERROR);
    folder() =
        std::make_unique<qf_test::SampleFolder>("quarryflow-cli-samples-");
  });
  return *folder();
}

const Sample& written(const std::string& name) {
  const Sample& sample = samples().sample(name);
  if (!sample.error.empty()) throw std::runtime_error(sample.error);
  return sample;
}

}  // namespace

const std::filesystem::path& sampleDir() { return samples().path(); }

const Sample& aviSample() { return written("avi_mpeg4_160x120_30f_b2"); }

const Sample& mpegSample() {
  return written("mpg_mpeg1video_160x120_30f_b2_audio");
}

const Sample& unknownCodecSample() {
  return written("avi_unknown_160x120_10f");
}

const Sample& longAviSample() {
  return written("avi_mpeg4_640x360_3000f_g50_q10");
}

const Sample& longMpegSample() {
  return written("mpg_mpeg1video_160x120_60000f_g50_b2_q10");
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

DirectPlugin::DirectPlugin()
    : library(std::make_unique<qfloader::PluginModule>(QF_PLUGIN_LIBRARY)),
      control(library->createController()) {}

// The controller's code lives in the library, so it goes first.
DirectPlugin::~DirectPlugin() { control.reset(); }

std::unique_ptr<lumbrixcore::IFileReader> DirectPlugin::open(
    const std::string& file) {
  // The caller takes ownership of the raw pointer createReader returns.
  return std::unique_ptr<lumbrixcore::IFileReader>(
      control->createReader(korvutil::KvString(file)));
}

std::string DirectPlugin::exportedString(const char* symbol) const {
  const char* text = library->exportedString(symbol);
  return text != nullptr ? text : "";
}

// Three one-byte planes: 160x120 gives 57600. Starting from a size_t keeps the product from being
// computed in a narrower type.
std::size_t frameBytes(const lumbrixcore::IFileReader& reader) {
  return std::size_t{3} * reader.getWidth() * reader.getHeight();
}

std::vector<std::uint8_t> readDirect(lumbrixcore::IFileReader& reader,
                                     std::int64_t first, std::int64_t last) {
  // Both ends are included, so 0..4 makes room for five frames; the buffer is then cut to the
  // frames delivered.
  const std::size_t size = frameBytes(reader);
  std::vector<std::uint8_t> bytes(size *
                                  static_cast<std::size_t>(last - first + 1));
  std::int64_t got = reader.readFrames(first, last, bytes.data());
  bytes.resize(size * static_cast<std::size_t>(got));
  return bytes;
}

}  // namespace qf_test::cli
