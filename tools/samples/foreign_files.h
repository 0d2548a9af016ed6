// Files a reader of AVI, MPEG-1 and ASF must refuse or handle with care,
// made from sample files at test time: the same streams in containers the
// reader does not claim, an audio-only copy, a still image, and raw video in
// pixel formats FFmpeg decodes but cannot convert.
//
// Each function writes `to` (replacing any file there) or throws
// std::runtime_error with FFmpeg's reason. Nothing here prints. Any thread.
#pragma once

#include <string>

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

// An AVI of `frames` mid-grey raw pictures of FFmpeg's pixel format
// `pixelFormat` (its buffer layout), labelled with the four-character code
// `fourcc`, which decides what a reader decodes the bytes as.
void writeRawVideoAvi(const std::string& to, const std::string& pixelFormat,
                      const std::string& fourcc, int width, int height,
                      int frames);
