// Hostile and unusual files through the real plug-in. Each is refused at
// once with its host error, or read exactly; and nothing but the named file
// is opened. The files a refused file names are pipes: opening a pipe for
// reading blocks until a writer comes, so a watch that keeps offering a
// writer both sees every open of one and keeps it from hanging the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_environment.h"
#include "frame_checks.h"
#include "tests/support/file_bytes.h"
#include "tools/samples/foreign_files.h"

namespace qf_test::e2e {
namespace {

namespace fs = std::filesystem;

const char kOpenError[] = "ZORBEL:Vorlune:initializationError";
const char kConverterError[] = "ZORBEL:Vorlune:dshowerror";

// A pipe at path, and a thread that notices whenever someone opens it for
// reading: it tries every few milliseconds to open the writing end without
// blocking, which succeeds only while a reader has the pipe open, and closes
// it again at once (the reader then reads an empty file).
class PipeWatch {
 public:
  explicit PipeWatch(std::string path) : path(std::move(path)) {
    if (mkfifo(this->path.c_str(), 0600) != 0) {
      ADD_FAILURE() << "cannot make the pipe " << this->path;
      return;
    }
    watcher = std::thread([this] { watch(); });
  }
  PipeWatch(const PipeWatch&) = delete;
  PipeWatch& operator=(const PipeWatch&) = delete;
  ~PipeWatch() { stop(); }

  // Ends the watch; true when anyone had opened the pipe.
  bool stopAndTellOpened() {
    stop();
    std::lock_guard<std::mutex> lock(mutex);
    return opened;
  }
  const std::string& name() const { return path; }

 private:
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (watcher.joinable()) watcher.join();
  }

  void watch() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
      const int end = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (end >= 0) {
        opened = true;
        ::close(end);
      }
      wake.wait_for(lock, std::chrono::milliseconds(2),
                    [this] { return stopping; });
    }
  }

  const std::string path;
  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by mutex:
  bool stopping = false;
  bool opened = false;
  std::thread watcher;
};

// What a case's maker leaves in its folder.
struct Made {
  std::string path;  // the name the reader is given
  // Pipes to make before the reader opens path, none of which it may open.
  std::vector<std::string> pipes;
  // When the sample maker wrote the frames: how, so that they can be
  // checked.
  std::optional<SampleSpec> stamped;
};

enum class Outcome {
  Refused,  // createReader raises `identifier`, its message holds `part`
  Reads,    // frames 0 .. count-1 are read (each the right one when stamped)
  Counted,  // as Reads, and countFrames gives count
};

struct HostileCase {
  const char* name;
  // How the file is made, in an empty folder of its own.
  std::function<Made(const std::string& folder)> make;
  Outcome outcome;
  const char* identifier;
  // What the message says: a part of it, or alternatives separated by |.
  const char* part;
  std::int64_t count;
};

// Test names say which case failed; the bytes of the case say nothing.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

SampleSpec specOf(Container container, int width, int height, int frames) {
  SampleSpec spec;
  spec.container = container;
  spec.codec = defaultCodec(container);
  spec.width = width;
  spec.height = height;
  spec.frames = frames;
  return spec;
}

std::string written(const SampleSpec& spec, const std::string& path) {
  writeSample(spec, path);
  return path;
}

std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<std::size_t>(i)] =
        static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// Every width-and-height pair in the first `span` bytes of path, as two
// little-endian 32-bit numbers (how AVI and ASF headers state the picture
// size), made to say width x height.
void restateSize(const std::string& path, int fromWidth, int fromHeight,
                 int width, int height, std::size_t span) {
  std::string data = readBytes(path);
  const std::string was = le32(static_cast<std::uint32_t>(fromWidth)) +
                          le32(static_cast<std::uint32_t>(fromHeight));
  const std::string now = le32(static_cast<std::uint32_t>(width)) +
                          le32(static_cast<std::uint32_t>(height));
  int replaced = 0;
  for (std::size_t at = data.find(was); at != std::string::npos && at < span;
       at = data.find(was, at + 1)) {
    data.replace(at, now.size(), now);
    ++replaced;
  }
  if (replaced == 0) throw std::runtime_error("no picture size in " + path);
  writeText(path, data);
}

// Every MPEG-1 sequence header of path made to state 4095 x 4095, the
// largest size its 12-bit fields hold.
void claimLargestMpeg1Pictures(const std::string& path) {
  std::string data = readBytes(path);
  const std::string start("\x00\x00\x01\xB3", 4);
  for (std::size_t at = data.find(start); at != std::string::npos;
       at = data.find(start, at + 4)) {
    data[at + 4] = data[at + 5] = data[at + 6] = '\xFF';
  }
  writeText(path, data);
}

std::string asx(const std::string& href) {
  return "<asx version=\"3.0\"><entry><ref href=\"" + href +
         "\"/></entry></asx>\n";
}

const char kNotRegular[] = "not a regular file";
const char kForeign[] = "format this reader does not open";
// FFmpeg 7 takes a playlist for HLS only under an HLS name: then nothing
// recognises the file at all.
const char kForeignOrNoMedia[] =
    "format this reader does not open|not a media file";

// Whether message holds one of the |-separated parts.
bool mentionsOneOf(const std::string& message, const std::string& parts) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t bar = parts.find('|', from);
    if (message.find(parts.substr(from, bar - from)) != std::string::npos) {
      return true;
    }
    if (bar == std::string::npos) return false;
    from = bar + 1;
  }
}

const HostileCase kCases[] = {
    // Playlists of formats FFmpeg reads but the plug-in does not claim, saved
    // under a claimed extension: each names a pipe, by absolute and by
    // relative name.
    {"HlsPlaylistAsMpg",
     [](const std::string& folder) {
       Made made{folder + "/list.mpg", {folder + "/segment.mpg"}, {}};
       writeText(made.path, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" +
                                made.pipes[0] + "\n#EXT-X-ENDLIST\n");
       return made;
     },
     Outcome::Refused, kOpenError, kForeignOrNoMedia, 0},
    {"FfconcatListAsMpg",
     [](const std::string& folder) {
       Made made{folder + "/list.mpg", {folder + "/part.avi"}, {}};
       writeText(made.path, "ffconcat version 1.0\nfile part.avi\n");
       return made;
     },
     Outcome::Refused, kOpenError, kForeign, 0},
    // Media files of formats the plug-in does not claim.
    {"Mp4AsAvi",
     [](const std::string& folder) {
       const std::string made = written(specOf(Container::Avi, 176, 144, 12),
                                        folder + "/source.avi");
       copyToContainer(made, folder + "/clip.avi", "mp4",
                       StreamKinds::VideoOnly);
       return Made{folder + "/clip.avi", {}, {}};
     },
     Outcome::Refused, kOpenError, kForeign, 0},
    {"MpegTsAsMpg",
     [](const std::string& folder) {
       const std::string made = written(specOf(Container::Mpeg1, 176, 144, 12),
                                        folder + "/source.mpg");
       copyToContainer(made, folder + "/clip.mpg", "mpegts", StreamKinds::All);
       return Made{folder + "/clip.mpg", {}, {}};
     },
     Outcome::Refused, kOpenError, kForeign, 0},
    {"PngAsAvi",
     [](const std::string& folder) {
       const std::string made =
           written(specOf(Container::Avi, 176, 144, 2), folder + "/source.avi");
       writeFirstPictureAsPng(made, folder + "/still.avi");
       return Made{folder + "/still.avi", {}, {}};
     },
     Outcome::Refused, kOpenError, kForeign, 0},
    // Names of things that are not regular files.
    {"PipeAsAvi",
     [](const std::string& folder) {
       return Made{folder + "/pipe.avi", {folder + "/pipe.avi"}, {}};
     },
     Outcome::Refused, kOpenError, kNotRegular, 0},
    {"PlaylistNamingAPipe",
     [](const std::string& folder) {
       Made made{folder + "/list.asx", {folder + "/pipe.wmv"}, {}};
       writeText(made.path, asx("pipe.wmv"));
       return made;
     },
     Outcome::Refused, kOpenError, kNotRegular, 0},
    {"FolderAsAvi",
     [](const std::string& folder) {
       fs::create_directory(folder + "/clips.avi");
       return Made{folder + "/clips.avi", {}, {}};
     },
     Outcome::Refused, kOpenError, kNotRegular, 0},
    {"EndlessDevice",
     [](const std::string&) {
       return Made{"/dev/zero", {}, {}};
     },
     Outcome::Refused, kOpenError, kNotRegular, 0},
    // Playlists that are too much to read.
    {"PlaylistOverOneMebibyte",
     [](const std::string& folder) {
       const std::string path = folder + "/long.asx";
       writeText(path, "<asx version=\"3.0\"><!--" + std::string(1 << 20, 'x') +
                           "--><entry><ref href=\"a.wmv\"/></entry></asx>");
       return Made{path, {}, {}};
     },
     Outcome::Refused, kOpenError, "larger than 1 MiB", 0},
    {"PlaylistOfNestedReferences",
     [](const std::string& folder) {
       const std::string path = folder + "/deep.asx";
       std::string text = "<asx>";
       for (int i = 0; i < 74000; ++i) text += "<ref href=\"\">";
       writeText(path, text + "</asx>");
       return Made{path, {}, {}};
     },
     Outcome::Refused, kOpenError, "malformed", 0},
    // Pictures FFmpeg decodes but the converter cannot take: yuv411p bytes
    // labelled Y411, which FFmpeg decodes as packed uyyvyy411.
    {"RawY411Avi",
     [](const std::string& folder) {
       const std::string path = folder + "/y411.avi";
       writeRawVideoAvi(path, "yuv411p", "Y411", 64, 48, 10);
       return Made{path, {}, {}};
     },
     Outcome::Refused, kConverterError, "uyyvyy411", 0},
    // Pictures beyond the size limit, as the container states them.
    {"WmvClaiming16000x16000",
     [](const std::string& folder) {
       const std::string path =
           written(specOf(Container::Wmv, 176, 144, 5), folder + "/huge.wmv");
       restateSize(path, 176, 144, 16000, 16000, 4096);
       return Made{path, {}, {}};
     },
     Outcome::Refused, kOpenError, "8192 x 8192", 0},
    {"MjpegAviClaiming16000x16000",
     [](const std::string& folder) {
       SampleSpec spec = specOf(Container::Avi, 176, 144, 5);
       spec.codec = VideoCodec::Mjpeg;
       const std::string path = written(spec, folder + "/huge.avi");
       restateSize(path, 176, 144, 16000, 16000, 4096);
       return Made{path, {}, {}};
     },
     Outcome::Refused, kOpenError, "8192 x 8192", 0},
    // Within the limit, however large for its bytes: no picture decodes
    // without damage, so none is read, and quickly.
    {"Mpeg1Claiming4095x4095",
     [](const std::string& folder) {
       const std::string path =
           written(specOf(Container::Mpeg1, 176, 144, 24), folder + "/big.mpg");
       claimLargestMpeg1Pictures(path);
       return Made{path, {}, {}};
     },
     Outcome::Refused, kOpenError, "could be decoded", 0},
    // A WMV cut right after its only key frame: one frame, which decodes.
    {"WmvCutAfterItsKeyFrame",
     [](const std::string& folder) {
       SampleSpec spec = specOf(Container::Wmv, 176, 144, 30);
       spec.gop = 30;
       const std::string whole = written(spec, folder + "/whole.wmv");
       writeCutAfterFirstFrame(whole, folder + "/cut.wmv");
       return Made{folder + "/cut.wmv", {}, spec};
     },
     Outcome::Counted, nullptr, nullptr, 1},
    // A relative reference with an escaped space, as a file: URL would have
    // it.
    {"PlaylistWithEscapedSpace",
     [](const std::string& folder) {
       const SampleSpec spec = specOf(Container::Wmv, 176, 144, 12);
       written(spec, folder + "/my clip.wmv");
       writeText(folder + "/list.asx", asx("my%20clip.wmv"));
       return Made{folder + "/list.asx", {}, spec};
     },
     Outcome::Reads, nullptr, nullptr, 12},
};

class HostileFileTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileFileTest, IsRefusedOrReadExactlyAndNothingElseIsOpened) {
  ASSERT_NE(plugin(), nullptr) << pluginError();
  const HostileCase& c = GetParam();
  const std::string folder = scratchFolder() + "/hostile-" + c.name;
  fs::create_directories(folder);
  Made made;
  try {
    made = c.make(folder);
  } catch (const std::exception& e) {
    FAIL() << "cannot make the file: " << e.what();
  }
  std::vector<std::unique_ptr<PipeWatch>> watches;
  for (const std::string& pipe : made.pipes) {
    watches.push_back(std::make_unique<PipeWatch>(pipe));
  }

  auto control = plugin()->createController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  auto error = hostErrorOf([&] {
    reader.reset(control->createReader(korvutil::KvString(made.path)));
  });
  for (const auto& watch : watches) {
    EXPECT_FALSE(watch->stopAndTellOpened()) << watch->name() << " was opened";
  }

  if (c.outcome == Outcome::Refused) {
    ASSERT_TRUE(error) << "createReader(" << made.path << ") succeeded";
    EXPECT_EQ(error->identifier, c.identifier) << describe(*error);
    EXPECT_TRUE(mentionsOneOf(error->message, c.part)) << describe(*error);
    return;
  }
  ASSERT_FALSE(error) << describe(*error);
  ASSERT_NE(reader, nullptr);
  if (made.stamped) {
    const Sample sample{c.name, *made.stamped, made.path, ""};
    EXPECT_TRUE(readAndCheck(*reader, sample, 0, c.count - 1));
  }
  if (c.outcome == Outcome::Counted) {
    std::int64_t counted = -1;
    error = hostErrorOf([&] { counted = reader->countFrames(); });
    ASSERT_FALSE(error) << describe(*error);
    EXPECT_EQ(counted, c.count);
    EXPECT_GT(reader->getDuration(), 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFileTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qf_test::e2e
