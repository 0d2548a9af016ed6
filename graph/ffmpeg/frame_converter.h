// Converts decoded pictures into what the samples hand out. RGB: three
// planes R, G, B of width x height bytes (qf_ext::PlanarPicture), written
// once per picture, and on request the same pixels as packed RGB24 rows
// padded to a multiple of 4 bytes (GetPointer's layout). YCbCr: packed
// YCbCr 4:4:4 (Y, Cb, Cr; BT.601 video range) rows padded the same way.
//
// Each convert writes into a buffer from the pool it was given, shared by
// the graph's converters: the same buffer again while nobody shares it, a
// fresh one (a returned one, faulted in long ago) once it was shared. A
// shared picture goes back to the pool when its last holder lets go, on any
// thread, also after the converter is gone. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qf_ext/shared_picture.h"
#include "sample_buffer_pool.h"
#include "zedx_av/av_ptr.h"

namespace zedx::av {

enum class SampleLayout { Rgb, YCbCr444 };

class FrameConverter {
 public:
  // pool hands out buffers of pictureBytes(width, height, layout) bytes.
  FrameConverter(int width, int height, SampleLayout layout,
                 std::shared_ptr<SampleBufferPool> pool);

  // The bytes of one converted picture in layout, with the room the
  // converter needs around it.
  static std::size_t pictureBytes(int width, int height, SampleLayout layout);

  int width() const { return outWidth; }
  int height() const { return outHeight; }
  // Bytes from one row of packedPicture to the next.
  int stride() const { return rowStride; }
  SampleLayout layout() const { return outLayout; }

  // Makes the scalers for frames of this one's size and format, without the
  // buffers; a render checks with it that the stream's pictures convert at
  // all. Throws FilterCreationException, naming the format, when no scaler
  // can be made.
  void prepare(const AVFrame& frame);

  // Converts frame (scaled to width x height if its size differs) and
  // returns the first byte of the picture. Throws FilterCreationException
  // when no scaler can be made for the frame's format or the buffers cannot
  // be allocated.
  std::uint8_t* convert(const AVFrame& frame);

  // RGB: the last convert's planes, shared (the converter writes no more
  // into them). Null before the first convert, for YCbCr, or without memory.
  std::shared_ptr<const qf_ext::PlanarPicture> sharePlanarRgb();
  // Once the sample is gone: a shared picture is left to its holders, so
  // that it goes back to the pool with the last of them, not with the next
  // convert.
  void dropShared();

  // The last convert's picture as packed rows (height rows of stride()
  // bytes): RGB interleaved from the planes at the first call after a
  // convert. Valid until the next convert. Null before the first convert or
  // when its memory cannot be had.
  std::uint8_t* packedPicture();

 private:
  struct Source {
    int width = 0;
    int height = 0;
    int format = -1;
    int colorSpace = -1;
    int range = -1;
    bool operator==(const Source& other) const;
  };
  // How an RGB picture reaches its planes.
  enum class RgbPath {
    // swscale's unscaled YCbCr-to-RGB24 converter into a strip of rows that
    // stays in the cache, split into the planes strip by strip: the same
    // bits as the whole picture, a third of the time of swscale's own
    // planar RGB output (which has no such converter in FFmpeg 5.1).
    Strips,
    // Straight into the planes: 4:4:4 sources, where swscale's general
    // path gives planar RGB the same bits as RGB24, faster.
    Planar,
    // The whole picture into RGB24, then split: every other source.
    Whole,
  };

  void configure(const Source& source);
  void configureRgb(const Source& source, AVPixelFormat format, int matrix,
                    bool full);
  void newPicture();
  void convertRgb(const AVFrame& frame);
  void convertYCbCr(const AVFrame& frame);
  void splitRows(const std::uint8_t* packed, int packedStride, int firstRow,
                 int rows);
  std::uint8_t* plane(int channel) const;

  int outWidth;
  int outHeight;
  SampleLayout outLayout;
  int rowStride;
  std::size_t planePitch;  // bytes from one plane to the next
  Source current;
  std::shared_ptr<SampleBufferPool> pool;

  RgbPath rgbPath = RgbPath::Whole;
  SwsContextPtr scaler;
  // Strips: the last strip's, when the height is not a multiple of
  // stripRows.
  SwsContextPtr lastStripScaler;
  // Only for YCbCr from a source whose matrix is not BT.601: the picture
  // goes to RGB24 with its own matrix first, then to BT.601 YCbCr.
  SwsContextPtr secondScaler;
  int stripRows = 0;
  int chromaShift = 0;  // log2 of the source's vertical chroma subsampling

  // The last convert's picture. Shared pictures are held through this
  // std::shared_ptr, never through a second FFmpeg reference: the last
  // holder, on whichever thread, frees it into the pool, so that the pool's
  // lock orders its readers before the next writer.
  struct Picture {
    BufferRefPtr memory;
    qf_ext::PlanarPicture planes;
  };
  std::shared_ptr<Picture> picture;
  bool pictureShared = false;
  // Strips and Whole: packed RGB24 rows with room to spare, which swscale's
  // SIMD writers may overrun; a strip, or the whole picture.
  BufferRefPtr scratch;
  int scratchStride = 0;
  // RGB: packedPicture's rows, interleaved from the planes on request.
  BufferRefPtr packed;
  bool packedCurrent = false;
  // YCbCr: planes before they are interleaved, and the intermediate RGB24
  // picture of the two-step path.
  BufferRefPtr yCbCrPlanes;
  FramePtr yCbCrFrame;
  BufferRefPtr rgbMemory;
  FramePtr rgbFrame;
};

}  // namespace zedx::av
