// Counts the errors one decoder logs. FFmpeg's decoders report much of the
// damage they meet only in their log: the pictures they conceal are flagged
// only by some decoders, and with frame threads the flag set on a reference
// picture is lost. A log hook, installed once, finds a decoder's messages
// by its codec context's `opaque`, which the contexts of its threads copy.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zedx::av {

class DecoderErrors {
 public:
  DecoderErrors();
  ~DecoderErrors();
  DecoderErrors(const DecoderErrors&) = delete;
  DecoderErrors& operator=(const DecoderErrors&) = delete;

  // Before avcodec_open2: the context's messages count here. The context
  // must be freed before this object.
  void watch(AVCodecContext& context);
  // Errors (AV_LOG_ERROR and worse) logged so far, from any thread.
  std::uint64_t count() const { return errors.load(std::memory_order_acquire); }

 private:
  friend void countDecoderError(void*, int, const char*, va_list);
  std::atomic<std::uint64_t> errors{0};
};

}  // namespace zedx::av
