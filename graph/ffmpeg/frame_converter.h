// Converts decoded pictures into the samples' layout: packed RGB24 (R, G, B)
// or packed YCbCr 4:4:4 (Y, Cb, Cr; BT.601 video range), rows top first,
// each row padded to a multiple of 4 bytes. The output buffer comes from the
// converter's pool at the first convert and is reused for every frame; it
// stays valid until the next convert or the converter's destruction, unless
// it was shared (sharePicture): then the next convert takes another buffer
// from the pool, and the shared one goes back to the pool when its last
// holder lets go. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sample_buffer_pool.h"
#include "zedx_av/av_ptr.h"

namespace zedx::av {

enum class SampleLayout { Rgb24, YCbCr444 };

class FrameConverter {
 public:
  FrameConverter(int width, int height, SampleLayout layout);

  int width() const { return outWidth; }
  int height() const { return outHeight; }
  int stride() const { return rowStride; }
  SampleLayout layout() const { return outLayout; }

  // Makes the scaler for frames of this one's size and format, without the
  // buffers; a render checks with it that the stream's pictures convert at
  // all. Throws FilterCreationException, naming the format, when no scaler
  // can be made.
  void prepare(const AVFrame& frame);

  // Converts frame (scaled to width x height if its size differs) and
  // returns the buffer. Throws FilterCreationException when no scaler can
  // be made for the frame's format or the buffers cannot be allocated.
  std::uint8_t* convert(const AVFrame& frame);

  // The picture of the last convert, shared: the converter writes no more
  // into it, and its memory lives as long as the last holder (also beyond
  // the converter). Null before the first convert or without memory.
  std::shared_ptr<std::uint8_t> sharePicture();

 private:
  struct Source {
    int width = 0;
    int height = 0;
    int format = -1;
    int colorSpace = -1;
    int range = -1;
    bool operator==(const Source& other) const;
  };

  void allocate();
  // A new output buffer from the pool, in place of a shared one.
  void renewSample();
  void configure(const Source& source);
  void allocateRgb();
  static FramePtr frameOver(const BufferRefPtr& memory, AVPixelFormat format,
                            int width, int height, int stride);

  int outWidth;
  int outHeight;
  SampleLayout outLayout;
  int rowStride;
  Source current;
  SwsContextPtr scaler;
  // Only for YCbCr from a source whose matrix is not BT.601: the picture
  // goes to RGB24 with its own matrix first, then to BT.601 YCbCr.
  SwsContextPtr secondScaler;
  std::shared_ptr<SampleBufferPool> samplePool;
  BufferRefPtr sampleMemory;
  bool sampleShared = false;  // sampleMemory was handed out
  FramePtr sampleFrame;       // over sampleMemory, when it is the sws target
  BufferRefPtr planarMemory;  // YCbCr planes before they are interleaved
  FramePtr planarFrame;
  // An RGB24 picture with roomy rows: the sws target for widths whose rows
  // SIMD would overrun, and the intermediate of the two-step path.
  BufferRefPtr rgbMemory;
  FramePtr rgbFrame;
};

}  // namespace zedx::av
