// Byte-level damage to files of the corpus, as disks, transfers and other
// programs do it: each takes a file's bytes and returns them changed.
// Each throws std::runtime_error when the file lacks the part it damages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qf_test::corpus {

using Bytes = std::string;

// Zeroes the bytes from fraction `from` to `to` of the file.
Bytes zeroSpan(Bytes bytes, double from, double to);
// The same within an AVI's movi list only.
Bytes zeroMoviSpan(Bytes bytes, double from, double to);
// The first `fraction` of the file; a negative size counts from the end.
Bytes cut(Bytes bytes, double fraction);
Bytes cutBytesOffEnd(Bytes bytes, std::size_t count);

// AVI: the idx1 entry of video frame `frame` names another stream ("C0dc").
Bytes foreignIndexId(Bytes bytes, std::size_t frame);
// AVI: idx1 keeps the first half of its entries (the file ends after it).
Bytes halveIndex(Bytes bytes);
// AVI: the file ends half way through idx1, whose header still claims all.
Bytes cutInIndex(Bytes bytes);
// AVI: the byte at `offset` of frame `frame`'s data inverted.
Bytes damageFrameByte(Bytes bytes, std::size_t frame, std::size_t offset);
// AVI: the stream header (and main header) state frames per second.
Bytes stateRate(Bytes bytes, std::uint32_t rate, std::uint32_t scale);
// AVI: an OpenDML index as large files carry one (a super index in the
// video stream's header, a standard index at the end of movi, the odml
// header), holding every video entry of idx1; the standard index claims
// `claimed` entries (0: as many as it holds).
Bytes addOpenDmlIndex(Bytes bytes, std::uint32_t claimed);

// MPEG program stream: the first video time stamp moved an hour on.
Bytes damageFirstVideoPts(Bytes bytes);

// ASF: the simple index's entries replaced by noise.
Bytes garbleSimpleIndex(Bytes bytes);
// ASF: data packet `packet` written twice, the headers' sizes and counts
// grown to match.
Bytes duplicateDataPacket(Bytes bytes, std::size_t packet);

// A playlist naming target (a file name in the same folder).
Bytes playlistNaming(const std::string& target);

}  // namespace qf_test::corpus
