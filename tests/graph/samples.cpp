/*
 * Keeps one process-wide store of sample files, filled by SamplesEnvironment and read through
 * sample(). SetUp() creates the folder and writes the listed samples; later requests are answered
 * from the map or add to it. The folder exists only between SetUp() and TearDown(), so sample()
 * and scratchPath() must be called in between.
 */
#include "samples.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace qf_test::graph {
namespace {

struct Store {
  std::unique_ptr<qf_test::SampleFolder> folder;
  std::string folderPath;
  std::mutex mutex;
  std::map<std::string, Sample> samples;
};

Store& store() {
  static Store instance;
  return instance;
}

}  // namespace

std::vector<std::string> sampleNames() {
  return {"avi_mpeg4_60f_b2_audio",      "avi_mjpeg_40f",
          "avi_mpeg4_60f_repeat4",       "avi_mjpeg_321x241_30f",
          "mpg_mpeg1video_60f_b2_audio", "wmv_wmv2_60f_audio",
          "asf_wmv2_ntsc_50f",           "asx_wmv2_40f"};
}

const Sample& sample(const std::string& name) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto found = s.samples.find(name);
  // Inserting into a std::map moves no entries, so returned references stay valid until TearDown()
  // clears the map.
  if (found != s.samples.end()) return found->second;
  if (!s.folder) {
    ADD_FAILURE() << "sample " << name << " asked for outside the run";
    // There is no Sample to return a reference to, so the process ends.
    std::abort();
  }
  try {
    const qf_test::WrittenSample& w = s.folder->sample(name);
    return s.samples.emplace(name, Sample{w.name, w.spec, w.path, w.error})
        .first->second;
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    std::abort();
  }
}

const std::string& scratchFolder() { return store().folderPath; }

std::string scratchPath(const std::string& fileName) {
  return (store().folder->path() / fileName).string();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Also catches a file that could not be opened.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void SamplesEnvironment::SetUp() {
  Store& s = store();
  s.folder = std::make_unique<qf_test::SampleFolder>("qf-zedx-");
  s.folderPath = s.folder->path().string();
  // Runs without holding the mutex, since sample() locks it and it is not recursive.
  for (const std::string& name : sampleNames()) sample(name);
}

void SamplesEnvironment::TearDown() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.samples.clear();
  s.folder.reset();
}

}  // namespace qf_test::graph
