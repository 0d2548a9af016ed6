// The headers of MPEG-1 and MPEG-2 video that decide a picture's place and
// whether decoding may start at it. Each reader takes the bytes after a
// start code (00 00 01 xx) up to the next one, and says whether the header
// was whole and well formed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zedx::av::mpeg12 {

// The byte after a start code prefix.
enum StartCode : std::uint8_t {
  kPicture = 0x00,
  kFirstSlice = 0x01,
  kLastSlice = 0xAF,
  kUserData = 0xB2,
  kSequenceHeader = 0xB3,
  kExtension = 0xB5,
  kSequenceEnd = 0xB7,
  kGroup = 0xB8,
};

// picture_coding_type; 0 and 5 to 7 are forbidden.
enum CodingType : int {
  kIntra = 1,
  kPredicted = 2,
  kBidirectional = 3,
  kDc = 4
};

// picture_structure of the picture coding extension.
enum Structure : int { kTopField = 1, kBottomField = 2, kFrame = 3 };

// extension_start_code_identifier values read here.
enum ExtensionId : int { kSequenceExtension = 1, kPictureCodingExtension = 8 };

struct PictureHeader {
  int temporalReference = 0;
  int codingType = 0;
};

struct SequenceExtension {
  bool progressive = false;
  bool lowDelay = false;
};

struct GroupHeader {
  bool closed = false;
  bool brokenLink = false;
};

// A sequence header the decoder takes: its fixed part whole, its marker bit
// set, its sizes not 0, no 0 in the quantiser matrices it loads.
bool readSequenceHeader(const std::uint8_t* body, std::size_t size);

bool readPictureHeader(const std::uint8_t* body, std::size_t size,
                       PictureHeader& header);

bool readGroupHeader(const std::uint8_t* body, std::size_t size,
                     GroupHeader& header);

// The identifier of an extension (its first four bits); -1 when empty.
int extensionId(const std::uint8_t* body, std::size_t size);

bool readSequenceExtension(const std::uint8_t* body, std::size_t size,
                           SequenceExtension& extension);

// The picture_structure of a picture coding extension; 0 when it is cut
// short.
int readPictureStructure(const std::uint8_t* body, std::size_t size);

}  // namespace zedx::av::mpeg12
