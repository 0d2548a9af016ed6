// The video packets of an AVI file, read by this reader itself: the RIFF
// structure (the first RIFF "AVI " and every RIFF "AVIX" after it) is walked
// chunk by chunk, past damage by a search for the next plausible chunk
// header, and the chunks of the video stream are its entries in decoding
// order. The container's own index (OpenDML indx/ix##, else idx1) lends its
// key flags only where it lists exactly the chunks the walk found; an index
// that names other chunks, or fewer or more, is not believed. An entry of
// size 0 is a frame that repeats the previous picture; a palette change
// (##pc) is no frame; a chunk cut by the end of the file is no entry.
//
// Packets are read again by position (RegularFile::readAt) and their chunk
// header checked once more, so a file that shrank or changed under the
// reader gives End or Failed, never other data. CodedPicture::pos is the
// position of the chunk's data, check is 0, pts is unknown.
//
// Threads: as PacketReader.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "packet_reader.h"
#include "regular_file.h"

namespace zedx::av {

class AviReader : public PacketReader {
 public:
  // Where the entries' key flags came from.
  enum class Index {
    // No index agreed with the data: only the first entry is flagged key.
    None,
    Idx1,
    OpenDml,
  };

  // stream: the video stream's number among the file's streams (the order of
  // their stream headers, as FFmpeg numbers them; 0 for the first). stop
  // may be null; it must outlive the reader.
  AviReader(std::shared_ptr<RegularFile> file, int stream,
            const std::atomic<bool>* stop);
  ~AviReader() override;
  AviReader(const AviReader&) = delete;
  AviReader& operator=(const AviReader&) = delete;

  // Reads the headers and lists the stream's entries: Ready; Failed when the
  // file is no AVI, has no such video stream or no movi list, or cannot be
  // read; Interrupted when the stop flag was set, and then a call once it is
  // cleared goes on where this one stopped. Nothing else works before Ready.
  Step open();

  // scale / rate of the stream header.
  AVRational timeBase() const override;
  // rate / scale of the stream header, as stated whatever its size.
  std::optional<AVRational> frameRate() const override;
  // The entries, once open.
  std::optional<std::int64_t> listedAhead() const override;
  Step scan(std::size_t limit, std::size_t headBytes,
            const Found& found) override;
  // pictures[number] must be an entry this reader listed. An entry of size 0
  // gives an empty packet (its chunk still checked): nothing to decode.
  Step read(const std::vector<CodedPicture>& pictures, std::int64_t number,
            bool fresh, AVPacket* packet) override;

  // What the container states and how far the data bears it out, once open.
  std::int64_t entries() const {
    return static_cast<std::int64_t>(found.size());
  }
  // Entries before the first one with data: no frames, as no picture
  // precedes them to repeat.
  std::int64_t leadingEmptyEntries() const;
  // The stream header's length in frames, as stated.
  std::int64_t statedLength() const { return stated.length; }
  // The stated length is the number of entries and the file is whole: its
  // first RIFF lies within the file and its walk met no damage and no cut
  // chunk.
  bool statedLengthConfirmed() const;
  Index index() const { return confirmedIndex; }
  // The walk skipped bytes that were no chunk, or ended in a cut chunk.
  bool damaged() const { return resynced || cut; }

 private:
  struct Entry {
    std::int64_t pos;  // of the chunk's data
    std::uint32_t size;
    bool key;
    bool uncompressed;  // ##db, not ##dc
  };
  struct StreamHeader {
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::int64_t length = 0;
  };
  class Walk;

  Step readHeaders();
  Step walkChunks();
  void applyIndexes();
  bool applyOpenDml();
  bool applyIdx1();
  bool stopped() const;

  std::shared_ptr<RegularFile> file;
  const int stream;
  const std::atomic<bool>* stop;

  enum class Phase { Headers, Walk, Ready, Failed };
  Phase phase = Phase::Headers;
  std::int64_t fileSize = 0;
  bool whole = false;  // the first RIFF ends within the file
  int streams = 0;
  StreamHeader stated;
  std::uint32_t framePeriod = 0;  // avih: microseconds per frame
  std::int64_t moviData = -1;     // first byte inside the first movi list
  std::int64_t idx1Pos = -1;      // the idx1 chunk's header
  std::uint32_t idx1Size = 0;
  std::vector<std::uint8_t> superIndex;  // the stream's indx payload
  std::unique_ptr<Walk> walk;

  std::vector<Entry> found;
  // The first chunk of any stream in the movi list: where a relative idx1
  // starts counting.
  std::int64_t firstChunk = -1;
  bool resynced = false;
  bool cut = false;
  Index confirmedIndex = Index::None;

  std::size_t scanned = 0;
  std::vector<std::uint8_t> head;
};

}  // namespace zedx::av
