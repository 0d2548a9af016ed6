// Files a reader of AVI, MPEG-1 and ASF must refuse or handle with care,
// made from sample files at test time: the same streams in containers the
// reader does not claim, an audio-only copy, a still image, raw video in
// pixel formats FFmpeg decodes but cannot convert, and joined MPEG-1 files
// with damaged headers.
//
// Each function writes `to` (replacing any file there) or throws
// std::runtime_error with FFmpeg's reason. Nothing here prints. Any thread.
#pragma once

#include <string>

#include "tools/samples/sample_maker.h"

enum class StreamKinds { All, VideoOnly, AudioOnly };

// The packets of from's streams of those kinds, unchanged, in the container
// of FFmpeg's muxer of that name ("mp4", "mpegts", "avi", ...).
void copyToContainer(const std::string& from, const std::string& to,
                     const std::string& muxer, StreamKinds kinds);

// from's first video frame as a PNG image.
void writeFirstPictureAsPng(const std::string& from, const std::string& to);

// The start of from, up to the end of the container packet that holds the
// last bytes of its first video frame (for ASF, whose frames may share a
// packet: the packet where the second frame begins). A demuxer then finds
// the first frame and none after it.
void writeCutAfterFirstFrame(const std::string& from, const std::string& to);

// from (an ASF or WMV file) with its data packet number `at` (from 0)
// overwritten by a copy of the earlier packet number `earlier`: the time
// stamps jump back there, and the frames that began in the packet
// overwritten are lost. Throws std::invalid_argument when from has no such
// packets.
void writeAsfPacketRepeated(const std::string& from, const std::string& to,
                            int at, int earlier);

// An AVI of `frames` mid-grey raw pictures of FFmpeg's pixel format
// `pixelFormat` (its buffer layout), labelled with the four-character code
// `fourcc`, which decides what a reader decodes the bytes as.
void writeRawVideoAvi(const std::string& to, const std::string& pixelFormat,
                      const std::string& fourcc, int width, int height,
                      int frames);

// The sample `whole` written in `parts` pieces of whole.frames / parts
// frames, each stamped on from where the one before ended, and joined end to
// end as cat joins files: each piece's time stamps start again.
void writeJoined(const SampleSpec& whole, int parts, const std::string& to);

// MPEG-1 program streams joined end to end, their time stamps restarting at
// each joint: one copy of the sample `part` (an Mpeg1 spec) per letter of
// `parts`, C as written, D its sequence header damaged (what follows the
// header is not zero), H its height stated as 53, P its first picture lost
// (its start code turned into one of user data), so that the part's first
// pictures cannot be decoded and no key frame is flagged before them. Part
// k stamps its frames from part.firstIndex + k * indexStep (0: every part
// the same). Throws std::invalid_argument for another letter.
void writeJoinedMpeg1(const SampleSpec& part, const std::string& parts,
                      int indexStep, const std::string& to);
