#include "avi_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/rational.h>
}

namespace zedx::av {
namespace {

std::uint32_t le16(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8);
}

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
         (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint64_t le64(const std::uint8_t* p) {
  return le32(p) | (std::uint64_t{le32(p + 4)} << 32);
}

bool is(const std::uint8_t* id, const char* fourcc) {
  return std::memcmp(id, fourcc, 4) == 0;
}

bool digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

bool fourccChar(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z') || c == ' ' || c == '_';
}

bool fourcc(const std::uint8_t* id) {
  return fourccChar(id[0]) && fourccChar(id[1]) && fourccChar(id[2]) &&
         fourccChar(id[3]);
}

// The stream a chunk id "##xx" names, or -1.
int streamOf(const std::uint8_t* id) {
  return digit(id[0]) && digit(id[1]) ? (id[0] - '0') * 10 + (id[1] - '0') : -1;
}

// A picture: "##dc" (compressed) or "##db" (uncompressed).
bool pictureType(const std::uint8_t* id) {
  return id[2] == 'd' && (id[3] == 'c' || id[3] == 'b');
}

// The chunk types a stream's chunks have in practice: what a search past
// damage takes for a chunk header.
bool knownType(const std::uint8_t* id) {
  static const char* const kTypes[] = {"dc", "db", "wb", "pc", "tx", "sb"};
  return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) {
    return id[2] == t[0] && id[3] == t[1];
  });
}

// An index chunk: "ix##" (OpenDML) or "##ix".
bool indexChunk(const std::uint8_t* id, int streams) {
  const int named = id[0] == 'i' && id[1] == 'x'   ? streamOf(id + 2)
                    : id[2] == 'i' && id[3] == 'x' ? streamOf(id)
                                                   : -1;
  return named >= 0 && named < streams;
}

constexpr std::int64_t kChunkHeader = 8;
// A packet's size, its header and FFmpeg's padding fit in an int.
constexpr std::uint32_t kMaxPictureBytes =
    static_cast<std::uint32_t>(std::numeric_limits<int>::max()) - 1024;
constexpr std::uint32_t kKeyFrame = 0x10;  // AVIIF_KEYFRAME
constexpr std::uint32_t kNotKey = 0x80000000u;
// A header list larger than this is no AVI's (its own headers take a few
// kilobytes, OpenDML's reserved index space a few more).
constexpr std::size_t kMaxHeaderList = 16u << 20;
// Top-level chunks looked at for the header list, the movi list and idx1.
constexpr int kMaxTopLevelChunks = 4096;
// Between two looks at the stop flag.
constexpr int kChunksPerCheck = 512;
constexpr std::int64_t kBytesPerCheck = 1 << 20;
// Reads while walking chunks: one window holds many small chunks; past
// large ones a page suffices for the next header.
constexpr std::size_t kWideWindow = 64 * 1024;
constexpr std::size_t kNarrowWindow = 4 * 1024;
constexpr std::int64_t kWideBelowStride = 8 * 1024;
constexpr std::size_t kSearchWindow = 1 << 20;
constexpr std::size_t kIndexBlock = 64 * 1024;

// A buffer over part of the file, refilled where a read falls outside it.
class Window {
 public:
  Window(RegularFile& file, std::int64_t end) : file(file), end(end) {}

  // need bytes at pos, reading `want` from pos when the window does not
  // hold them; null when the file ends (or a read fails) before pos + need.
  const std::uint8_t* at(std::int64_t pos, std::size_t need, std::size_t want) {
    const auto wanted = static_cast<std::int64_t>(need);
    if (pos >= start && pos - start + wanted <= filled) {
      return buffer.data() + (pos - start);
    }
    if (pos < 0 || pos > end - wanted) return nullptr;
    const std::size_t size = static_cast<std::size_t>(
        std::min<std::int64_t>(std::max(want, need), end - pos));
    buffer.resize(size);
    const std::int64_t count = file.readAt(pos, buffer.data(), size);
    start = pos;
    filled = std::max<std::int64_t>(count, 0);
    if (count < 0) failed = true;
    return filled >= wanted ? buffer.data() : nullptr;
  }
  // Bytes the window holds from pos on (pos inside it).
  std::int64_t heldFrom(std::int64_t pos) const { return start + filled - pos; }
  bool readFailed() const { return failed; }

 private:
  RegularFile& file;
  const std::int64_t end;
  std::vector<std::uint8_t> buffer;
  std::int64_t start = 0;
  std::int64_t filled = 0;
  bool failed = false;
};

// Calls f(header, body, size) for each chunk in [data, data + size); a
// chunk that claims more than is left is cut to what is left, and the last.
template <typename F>
void forEachChunk(const std::uint8_t* data, std::size_t size, F&& f) {
  std::size_t at = 0;
  while (size - at >= kChunkHeader) {
    const std::uint32_t length = le32(data + at + 4);
    const std::size_t body = at + kChunkHeader;
    const std::size_t left = size - body;
    f(data + at, data + body, std::min<std::size_t>(length, left));
    if (length >= left) break;
    at = body + length + (length & 1);
  }
}

}  // namespace

// The walk of the movi lists: from the first movi list's first chunk to the
// end of the file, entering every RIFF and LIST (the AVIX parts of an
// OpenDML file, rec lists) and stepping over every chunk by its size. Where
// a header is no chunk's (damage), it searches on for the next plausible
// header, as FFmpeg's demuxer does, and takes one only when the header
// after it is plausible too, so that data which happens to look like a
// header is not taken for one.
class AviReader::Walk {
 public:
  explicit Walk(AviReader& reader)
      : reader(reader),
        end(reader.fileSize),
        chunks(*reader.file, reader.fileSize),
        probes(*reader.file, reader.fileSize),
        pos(reader.moviData),
        lastEnd(reader.moviData) {}

  Step run() {
    for (int steps = 1;; ++steps) {
      if (searching) {
        const Step step = search();
        if (step != Step::Ready) return step;
        if (searching) return finish();
        continue;
      }
      if (steps % kChunksPerCheck == 1 && reader.stopped()) {
        return Step::Interrupted;
      }
      const std::uint8_t* header = chunks.at(
          pos, 12, stride < kWideBelowStride ? kWideWindow : kNarrowWindow);
      if (header == nullptr) header = chunks.at(pos, kChunkHeader, 0);
      if (chunks.readFailed()) return Step::Failed;
      if (header == nullptr) {
        // A header cut by the end of the file.
        cutChunk = cutChunk || pos < end;
        return finish();
      }
      if (!step(header)) {
        // Damage: the search starts where the last chunk's data ended, so
        // that a writer that left out a pad byte is followed too.
        searching = true;
        searchFrom = std::min(pos, lastEnd);
        searchedBytes = 0;
      }
    }
  }

  std::int64_t chunksSeen = 0;
  std::int64_t listsSeen = 0;

 private:
  // Walks over the chunk whose header is at pos; false where there is none.
  bool step(const std::uint8_t* header) {
    const std::uint32_t size = le32(header + 4);
    const std::int64_t dataEnd = pos + kChunkHeader + size;
    const bool fits = dataEnd <= end;
    if (is(header, "RIFF") || is(header, "LIST")) {
      if (end - pos < 12) return false;
      ++listsSeen;
      lastEnd = pos + 12;
      pos = lastEnd;
      return true;
    }
    const int named = streamOf(header);
    const bool streamChunk = named >= 0 && named < reader.streams &&
                             fourccChar(header[2]) && fourccChar(header[3]);
    if (!fits) {
      cutChunk = streamChunk;
      // The index, cut with the file: nothing but index follows.
      if (is(header, "idx1")) indexCut = true;
      return false;
    }
    if (!streamChunk && !fourcc(header)) return false;
    if (streamChunk && named == reader.stream && pictureType(header)) {
      if (size > kMaxPictureBytes) return false;
      reader.found.push_back(
          Entry{pos + kChunkHeader, size, false, header[3] == 'b'});
    }
    if (streamChunk && reader.firstChunk < 0 &&
        !(header[2] == 'p' && header[3] == 'c') &&
        !(header[2] == 'i' && header[3] == 'x')) {
      reader.firstChunk = pos;
    }
    if (!streamChunk && !is(header, "JUNK") && !is(header, "idx1") &&
        !is(header, "indx") && !indexChunk(header, reader.streams)) {
      // A chunk of no known kind is stepped over, but the file is not as
      // it was written.
      reader.resynced = true;
    }
    ++chunksSeen;
    const std::int64_t next = dataEnd + (size & 1);
    stride = (stride * 7 + (next - pos)) / 8;
    lastEnd = dataEnd;
    pos = next;
    return true;
  }

  // Looks for the next plausible chunk header from searchFrom on; Ready with
  // searching false when it found one (at pos), Ready with searching true at
  // the end of the file.
  Step search() {
    if (indexCut) return Step::Ready;
    while (end - searchFrom >= kChunkHeader) {
      if (searchedBytes >= kBytesPerCheck) {
        searchedBytes = 0;
        if (reader.stopped()) return Step::Interrupted;
      }
      const std::uint8_t* window =
          chunks.at(searchFrom, kChunkHeader, kSearchWindow);
      if (chunks.readFailed()) return Step::Failed;
      if (window == nullptr) return Step::Ready;
      const std::int64_t last = chunks.heldFrom(searchFrom) - kChunkHeader;
      std::int64_t i = 0;
      for (; i <= last; ++i) {
        const std::uint8_t c = window[i];
        if (!digit(c) && c != 'L' && c != 'R' && c != 'J' && c != 'i') {
          continue;
        }
        std::int64_t next = 0;
        const std::int64_t at = searchFrom + i;
        if (at != pos && plausible(at, next) && confirmed(next)) {
          reader.resynced = true;
          cutChunk = false;
          searching = false;
          pos = at;
          lastEnd = at;
          return Step::Ready;
        }
      }
      searchFrom += i;
      searchedBytes += i;
    }
    return Step::Ready;
  }

  // A chunk header at `at` that a writer could have written: a stream's
  // chunk of a known type, a list, junk or an index, that fits in the file;
  // next: where the header after it is.
  bool plausible(std::int64_t at, std::int64_t& next) {
    const std::uint8_t* header = probes.at(at, 12, 256);
    const bool listHeld = header != nullptr;
    if (header == nullptr) header = probes.at(at, kChunkHeader, 256);
    if (header == nullptr) return false;
    const std::uint32_t size = le32(header + 4);
    const bool fits = at + kChunkHeader + size <= end;
    next = at + kChunkHeader + size + (size & 1);
    const int named = streamOf(header);
    if (named >= 0) {
      return named < reader.streams && knownType(header) && fits &&
             size <= kMaxPictureBytes;
    }
    if (is(header, "LIST") || is(header, "RIFF")) {
      next = at + 12;
      return listHeld && size >= 4 && fits && fourcc(header + 8);
    }
    return fits && (is(header, "JUNK") || is(header, "idx1") ||
                    is(header, "indx") || indexChunk(header, reader.streams));
  }

  bool confirmed(std::int64_t next) {
    if (end - next < kChunkHeader) return true;
    std::int64_t after = 0;
    return plausible(next, after) || plausible(next - 1, after);
  }

  Step finish() {
    reader.cut = cutChunk || indexCut;
    return Step::Ready;
  }

  AviReader& reader;
  const std::int64_t end;
  Window chunks;
  Window probes;
  std::int64_t pos;
  std::int64_t lastEnd;
  std::int64_t stride = 0;
  bool searching = false;
  std::int64_t searchFrom = 0;
  std::int64_t searchedBytes = 0;
  bool cutChunk = false;
  bool indexCut = false;
};

AviReader::AviReader(std::shared_ptr<RegularFile> file, int stream,
                     const std::atomic<bool>* stop)
    : file(std::move(file)), stream(stream), stop(stop) {}

AviReader::~AviReader() = default;

bool AviReader::stopped() const {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

PacketReader::Step AviReader::open() {
  if (phase == Phase::Headers) {
    const Step step = readHeaders();
    if (step != Step::Ready) {
      phase = Phase::Failed;
      return step;
    }
    walk = std::make_unique<Walk>(*this);
    phase = Phase::Walk;
  }
  if (phase == Phase::Walk) {
    const Step step = walk->run();
    if (step == Step::Failed) {
      walk.reset();
      found.clear();
      phase = Phase::Failed;
    }
    if (step != Step::Ready) return step;
    applyIndexes();
    walk.reset();
    phase = Phase::Ready;
  }
  return phase == Phase::Ready ? Step::Ready : Step::Failed;
}

PacketReader::Step AviReader::readHeaders() {
  if (!file || stream < 0 || stream > 99) return Step::Failed;
  fileSize = file->size();
  std::uint8_t riff[12];
  if (fileSize < 12 || file->readAt(0, riff, sizeof riff) != 12 ||
      !is(riff, "RIFF") || !is(riff + 8, "AVI ")) {
    return Step::Failed;
  }
  const std::int64_t riffEnd = kChunkHeader + le32(riff + 4);
  whole = riffEnd <= fileSize;
  bool headerFound = false;
  bool video = false;
  std::int64_t pos = 12;
  for (int i = 0; i < kMaxTopLevelChunks && fileSize - pos >= kChunkHeader;
       ++i) {
    std::uint8_t header[12];
    const std::int64_t count = file->readAt(pos, header, sizeof header);
    if (count < static_cast<std::int64_t>(kChunkHeader)) break;
    const std::uint32_t size = le32(header + 4);
    const std::int64_t next = pos + kChunkHeader + size + (size & 1);
    const bool list = is(header, "LIST") && count == 12 && size >= 4;
    if (list && is(header + 8, "movi")) {
      moviData = pos + 12;
      // Without a size that fits, the movi list runs to the end of the file
      // and there is no idx1 after it to find.
      if (next > fileSize) break;
    } else if (list && is(header + 8, "hdrl") && !headerFound) {
      headerFound = true;
      const std::size_t length = static_cast<std::size_t>(
          std::min<std::int64_t>({std::int64_t{size} - 4, fileSize - (pos + 12),
                                  std::int64_t{kMaxHeaderList}}));
      std::vector<std::uint8_t> payload(length);
      if (file->readAt(pos + 12, payload.data(), length) !=
          static_cast<std::int64_t>(length)) {
        return Step::Failed;
      }
      forEachChunk(payload.data(), length,
                   [&](const std::uint8_t* id, const std::uint8_t* body,
                       std::size_t bytes) {
                     if (is(id, "avih") && bytes >= 4) framePeriod = le32(body);
                     if (!is(id, "LIST") || bytes < 4 || !is(body, "strl"))
                       return;
                     const std::uint8_t* strh = nullptr;
                     std::size_t strhBytes = 0;
                     const std::uint8_t* indx = nullptr;
                     std::size_t indxBytes = 0;
                     forEachChunk(
                         body + 4, bytes - 4,
                         [&](const std::uint8_t* part, const std::uint8_t* data,
                             std::size_t partBytes) {
                           if (is(part, "strh") && strh == nullptr) {
                             strh = data;
                             strhBytes = partBytes;
                           } else if (is(part, "indx") && indx == nullptr) {
                             indx = data;
                             indxBytes = partBytes;
                           }
                         });
                     // FFmpeg numbers the streams by their stream headers and
                     // leaves out padding ones.
                     if (strh == nullptr || strhBytes < 4 || is(strh, "pads"))
                       return;
                     if (streams++ != stream) return;
                     video = is(strh, "vids") && strhBytes >= 36;
                     if (!video) return;
                     stated.scale = le32(strh + 20);
                     stated.rate = le32(strh + 24);
                     stated.length = le32(strh + 32);
                     if (indx != nullptr)
                       superIndex.assign(indx, indx + indxBytes);
                   });
    } else if (is(header, "idx1") && moviData >= 0) {
      if (next - (size & 1) <= fileSize) {
        idx1Pos = pos;
        idx1Size = size;
      }
      break;
    }
    // idx1 belongs to the first RIFF.
    if (next <= pos || (moviData >= 0 && next >= riffEnd)) break;
    pos = next;
  }
  if (!headerFound || !video || moviData < 0) return Step::Failed;
  if (stated.scale == 0 || stated.rate == 0) {
    // As FFmpeg reads such a header.
    stated.rate = framePeriod != 0 ? 1000000 : 25;
    stated.scale = framePeriod != 0 ? framePeriod : 1;
  }
  return Step::Ready;
}

void AviReader::applyIndexes() {
  for (Entry& entry : found) entry.key = false;
  if (applyOpenDml()) {
    confirmedIndex = Index::OpenDml;
  } else if (applyIdx1()) {
    confirmedIndex = Index::Idx1;
  } else {
    for (Entry& entry : found) entry.key = false;
    if (!found.empty()) found.front().key = true;
  }
}

// The stream's OpenDML index: a super index naming standard indexes (or,
// rarely, the standard index itself in indx), whose entries must be the
// walk's entries, one for one.
bool AviReader::applyOpenDml() {
  if (superIndex.size() < 24) return false;
  const std::uint8_t* super = superIndex.data();
  const std::uint32_t longsPerEntry = le16(super);
  const std::uint32_t subType = super[2];
  const std::uint32_t type = super[3];
  const std::uint32_t inUse = le32(super + 4);
  if (subType != 0 || streamOf(super + 8) != stream) return false;
  std::size_t matched = 0;
  bool anyKey = false;
  // Compares count standard index entries (8 bytes each) at entries,
  // relative to base, with the walk's next entries.
  auto compare = [&](const std::uint8_t* entries, std::uint32_t count,
                     std::uint64_t base) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (matched >= found.size()) return false;
      const std::uint8_t* entry = entries + 8 * std::size_t{i};
      const std::uint32_t size = le32(entry + 4);
      Entry& walked = found[matched++];
      if (base + le32(entry) != static_cast<std::uint64_t>(walked.pos) ||
          (size & ~kNotKey) != walked.size) {
        return false;
      }
      walked.key = (size & kNotKey) == 0;
      anyKey = anyKey || walked.key;
    }
    return true;
  };
  if (type == 1) {
    if (longsPerEntry != 2 || inUse > (superIndex.size() - 24) / 8 ||
        !compare(super + 24, inUse, le64(super + 12))) {
      return false;
    }
  } else {
    if (type != 0 || longsPerEntry != 4 ||
        inUse > (superIndex.size() - 24) / 16) {
      return false;
    }
    std::vector<std::uint8_t> block;
    for (std::uint32_t i = 0; i < inUse; ++i) {
      const std::uint8_t* entry = super + 24 + 16 * std::size_t{i};
      const std::uint64_t offset = le64(entry);
      std::uint8_t header[32];
      if (offset > static_cast<std::uint64_t>(fileSize) ||
          file->readAt(static_cast<std::int64_t>(offset), header,
                       sizeof header) != sizeof header) {
        return false;
      }
      const std::uint32_t chunkSize = le32(header + 4);
      const std::uint32_t count = le32(header + 12);
      if (!indexChunk(header, streams) || le16(header + 8) != 2 ||
          header[10] != 0 || header[11] != 1 ||
          streamOf(header + 16) != stream || chunkSize < 24 || count == 0 ||
          count > (chunkSize - 24) / 8 ||
          static_cast<std::uint64_t>(fileSize) - offset <
              kChunkHeader + std::uint64_t{chunkSize} ||
          count > found.size() - matched) {
        return false;
      }
      const std::uint64_t base = le64(header + 20);
      for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t now =
            std::min<std::uint32_t>(count - done, kIndexBlock / 8);
        block.resize(8 * std::size_t{now});
        if (file->readAt(static_cast<std::int64_t>(offset) + 32 + 8 * done,
                         block.data(), block.size()) !=
                static_cast<std::int64_t>(block.size()) ||
            !compare(block.data(), now, base)) {
          return false;
        }
        done += now;
      }
    }
  }
  if (matched != found.size() || found.empty()) return false;
  if (!anyKey) found.front().key = true;
  return true;
}

// idx1: one 16-byte entry per chunk of the first RIFF (id, flags, offset,
// size), the offsets counted from the movi list or from the file's start,
// told apart as FFmpeg does by the first entry.
bool AviReader::applyIdx1() {
  if (idx1Pos < 0 || found.empty()) return false;
  const std::uint32_t count = idx1Size / 16;
  // An index cannot list more chunks than the walk saw.
  if (count > walk->chunksSeen + walk->listsSeen) return false;
  std::vector<std::uint8_t> block;
  std::size_t matched = 0;
  bool anyKey = false;
  bool first = true;
  std::int64_t dataOffset = 0;
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t now =
        std::min<std::uint32_t>(count - done, kIndexBlock / 16);
    block.resize(16 * std::size_t{now});
    if (file->readAt(idx1Pos + kChunkHeader + 16 * std::int64_t{done},
                     block.data(),
                     block.size()) != static_cast<std::int64_t>(block.size())) {
      return false;
    }
    for (std::uint32_t i = 0; i < now; ++i) {
      const std::uint8_t* entry = block.data() + 16 * std::size_t{i};
      const int named = streamOf(entry);
      if (named < 0 || named >= streams ||
          (entry[2] == 'p' && entry[3] == 'c')) {
        continue;
      }
      const std::int64_t offset = le32(entry + 8);
      if (first) {
        first = false;
        if (firstChunk > 0 &&
            (moviData != offset || offset + 500 > firstChunk)) {
          dataOffset = firstChunk - offset;
        }
      }
      if (named != stream) continue;
      if (matched >= found.size()) return false;
      Entry& walked = found[matched++];
      if (offset + dataOffset + kChunkHeader != walked.pos ||
          le32(entry + 12) != walked.size || !pictureType(entry) ||
          (entry[3] == 'b') != walked.uncompressed) {
        return false;
      }
      walked.key = (le32(entry + 4) & kKeyFrame) != 0;
      anyKey = anyKey || walked.key;
    }
    done += now;
  }
  if (matched != found.size()) return false;
  if (!anyKey) found.front().key = true;
  return true;
}

bool AviReader::statedLengthConfirmed() const {
  return phase == Phase::Ready && whole && !damaged() &&
         stated.length == entries();
}

AVRational AviReader::timeBase() const {
  AVRational base{1, 25};
  av_reduce(&base.num, &base.den, stated.scale, stated.rate,
            std::numeric_limits<int>::max());
  return base;
}

std::optional<AVRational> AviReader::frameRate() const {
  AVRational rate{25, 1};
  av_reduce(&rate.num, &rate.den, stated.rate, stated.scale,
            std::numeric_limits<int>::max());
  return rate;
}

std::int64_t AviReader::leadingEmptyEntries() const {
  std::int64_t empty = 0;
  while (empty < entries() &&
         found[static_cast<std::size_t>(empty)].size == 0) {
    ++empty;
  }
  return empty;
}

std::optional<std::int64_t> AviReader::listedAhead() const {
  if (phase != Phase::Ready) return std::nullopt;
  return entries();
}

namespace {

// The chunk header before an entry's data still says what the walk found.
bool headerNames(const std::uint8_t* header, int stream, std::uint32_t size) {
  return streamOf(header) == stream && pictureType(header) &&
         le32(header + 4) == size;
}

}  // namespace

PacketReader::Step AviReader::scan(std::size_t limit, std::size_t headBytes,
                                   const Found& callback) {
  if (phase != Phase::Ready) return Step::Failed;
  if (scanned >= found.size()) return Step::End;
  for (std::size_t given = 0; given < limit && scanned < found.size();
       ++given) {
    if (stopped()) return Step::Interrupted;
    const Entry& entry = found[scanned];
    const std::size_t bytes =
        headBytes == 0 ? entry.size
                       : std::min<std::size_t>(headBytes, entry.size);
    head.resize(kChunkHeader + bytes);
    const std::int64_t count =
        file->readAt(entry.pos - kChunkHeader, head.data(), head.size());
    if (count < 0) return Step::Failed;
    // The file shrank since it was opened: its stream ends here now.
    if (count != static_cast<std::int64_t>(head.size())) return Step::End;
    if (!headerNames(head.data(), stream, entry.size)) return Step::Failed;
    CodedPicture picture;
    picture.pos = entry.pos;
    picture.size = static_cast<std::int32_t>(entry.size);
    picture.key = entry.key;
    callback(picture, head.data() + kChunkHeader, bytes);
    ++scanned;
  }
  return Step::Ready;
}

PacketReader::Step AviReader::read(const std::vector<CodedPicture>& pictures,
                                   std::int64_t number, bool /*fresh*/,
                                   AVPacket* packet) {
  av_packet_unref(packet);
  // A stop is seen between two packets, as in the scan.
  if (stopped()) return Step::Interrupted;
  if (phase != Phase::Ready || number < 0 ||
      number >= static_cast<std::int64_t>(pictures.size())) {
    return Step::Failed;
  }
  const CodedPicture& picture = pictures[static_cast<std::size_t>(number)];
  if (picture.pos < kChunkHeader || picture.size < 0 ||
      static_cast<std::uint32_t>(picture.size) > kMaxPictureBytes) {
    return Step::Failed;
  }
  const auto size = static_cast<std::uint32_t>(picture.size);
  // The chunk header and its data in one read; the packet's data then
  // starts after the header, its padding still zeroed after the data.
  if (av_new_packet(packet, static_cast<int>(kChunkHeader) + picture.size) <
      0) {
    return Step::Failed;
  }
  const std::int64_t count = file->readAt(picture.pos - kChunkHeader,
                                          packet->data, kChunkHeader + size);
  if (count != static_cast<std::int64_t>(kChunkHeader + size) ||
      !headerNames(packet->data, stream, size)) {
    av_packet_unref(packet);
    return count >= 0 && count < static_cast<std::int64_t>(kChunkHeader + size)
               ? Step::End
               : Step::Failed;
  }
  // An entry without data keeps a non-null pointer: a decoder refuses the
  // packet rather than taking it for the end of the stream.
  packet->data += kChunkHeader;
  packet->size = picture.size;
  packet->pos = picture.pos;
  packet->stream_index = stream;
  packet->dts = number;
  packet->duration = 1;
  if (picture.key) packet->flags |= AV_PKT_FLAG_KEY;
  return Step::Ready;
}

}  // namespace zedx::av
