#include "bench/samples.h"

#include "tests/support/sample_catalogue.h"

#include <filesystem>
#include <system_error>

namespace qfbench {
namespace {

constexpr Container kContainers[] = {Container::Avi, Container::Mpeg1,
                                     Container::Wmv};

}  // namespace

SampleSet::SampleSet(std::string folder, bool quick)
    : folder(std::move(folder)), quick(quick) {}

BenchSample SampleSet::make(Container container, int width, int height,
                            int gop) const {
  BenchSample sample;
  // Plain I/P streams: every frame's key frame is the last one before it in
  // both decode and presentation order, which is what the random-access
  // check relies on.
  sample.spec = qf_test::SampleBuilder(container, defaultCodec(container))
                    .size(width, height)
                    .rate(30)
                    .frames((quick ? 3 : 30) * 30)
                    .gop(gop)
                    .bframes(0)
                    .audio(false);
  const SampleSpec& spec = sample.spec;

  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  sample.label = std::string(containerName(container)) + " " +
                 qf_samples::formatOf(spec.codec).label + " " + size + " g" +
                 std::to_string(gop);
  // Everything that shapes the file is in its name, so a cached file is
  // reused only for the same sample.
  sample.path = folder + "/" + qf_samples::formatOf(container).option + "-" +
                size + "-r" + std::to_string(spec.rateNum) + "-" +
                std::to_string(spec.frames) + "f-g" + std::to_string(gop) +
                "-q" + std::to_string(spec.quality) + fileExtension(container);
  return sample;
}

std::vector<BenchSample> SampleSet::sequential() const {
  std::vector<BenchSample> samples;
  const int sizes[][2] = {{640, 480}, {1280, 720}};
  const int quickSizes[][2] = {{320, 240}, {640, 360}};
  for (const auto& size : quick ? quickSizes : sizes)
    for (Container container : kContainers)
      samples.push_back(make(container, size[0], size[1], 12));
  return samples;
}

std::vector<BenchSample> SampleSet::large() const {
  std::vector<BenchSample> samples;
  for (const BenchSample& sample : sequential())
    if (sample.spec.width == (quick ? 640 : 1280)) samples.push_back(sample);
  return samples;
}

std::vector<BenchSample> SampleSet::randomAccess() const {
  std::vector<BenchSample> samples;
  const int width = quick ? 320 : 640;
  const int height = quick ? 240 : 480;
  for (int gop : {12, quick ? 45 : 250})
    for (Container container : kContainers)
      samples.push_back(make(container, width, height, gop));
  return samples;
}

std::vector<BenchSample> SampleSet::growth() const {
  std::vector<BenchSample> samples;
  for (const BenchSample& sample : randomAccess())
    if (sample.spec.gop == 12) samples.push_back(sample);
  return samples;
}

std::vector<BenchSample> SampleSet::counting() const {
  std::vector<BenchSample> samples;
  for (const BenchSample& sample : sequential())
    if (sample.timePositioned()) samples.push_back(sample);
  return samples;
}

BenchSample SampleSet::stated() const {
  return make(Container::Avi, quick ? 320 : 640, quick ? 240 : 480, 12);
}

void SampleSet::ensure(const BenchSample& sample) const {
  namespace fs = std::filesystem;
  if (fs::exists(sample.path)) return;
  fs::create_directories(folder);
  // Written under a temporary name first, so that an interrupted run never
  // leaves a half-written file that a later run would reuse.
  const fs::path target(sample.path);
  const fs::path partial =
      target.parent_path() /
      (target.stem().string() + ".partial" + target.extension().string());
  writeSample(sample.spec, partial.string());
  fs::rename(partial, target);
}

}  // namespace qfbench
