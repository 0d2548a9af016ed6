// The host error: an identifier and a printf-formatted message.
#pragma once

#include <string>

#include "korvutil/kv_exception.h"

namespace korvbridge {

class KvGeneralException : public korvutil::KvException {
 public:
  // The message is format with its placeholders filled (vsnprintf rules).
  KvGeneralException(const char* identifier, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;
  KvGeneralException(const KvGeneralException&) = default;
  KvGeneralException& operator=(const KvGeneralException&) = default;
  ~KvGeneralException() override;

  const char* getIdentifier() const noexcept { return identifier.c_str(); }
  const char* getMessage() const noexcept { return message.c_str(); }
  const char* what() const noexcept override { return message.c_str(); }

 private:
  std::string identifier;
  std::string message;
};

}  // namespace korvbridge
