#include "decoder_errors.h"

#include <cstdarg>
#include <mutex>
#include <set>

extern "C" {
#include <libavutil/log.h>
}

namespace zedx::av {
namespace {

// The counters alive: a context's opaque is only taken for one when listed
// here, since other FFmpeg users in the process put their own there.
std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}
std::set<const DecoderErrors*>& registry() {
  static std::set<const DecoderErrors*> counters;
  return counters;
}

}  // namespace

void countDecoderError(void* object, int level, const char* format,
                       va_list arguments) {
  if (level <= AV_LOG_ERROR && object != nullptr &&
      *static_cast<const AVClass* const*>(object) == avcodec_get_class()) {
    const auto* counter = static_cast<const DecoderErrors*>(
        static_cast<const AVCodecContext*>(object)->opaque);
    const std::lock_guard<std::mutex> held(registryLock());
    if (registry().count(counter) != 0) {
      const_cast<DecoderErrors*>(counter)->errors.fetch_add(
          1, std::memory_order_acq_rel);
      return;
    }
  }
  // Everything else as before: the default log, at the level set.
  av_log_default_callback(object, level, format, arguments);
}

DecoderErrors::DecoderErrors() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(&countDecoderError); });
  const std::lock_guard<std::mutex> held(registryLock());
  registry().insert(this);
}

DecoderErrors::~DecoderErrors() {
  const std::lock_guard<std::mutex> held(registryLock());
  registry().erase(this);
}

void DecoderErrors::watch(AVCodecContext& context) { context.opaque = this; }

}  // namespace zedx::av
