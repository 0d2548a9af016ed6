// The host's 8-bit string. It is a std::string, so it binds to
// `std::string const&` without a copy.
#pragma once

#include <string>

namespace korvutil {

class KvString : public std::string {
 public:
  KvString() = default;
  KvString(const char* text);  // NOLINT(google-explicit-constructor): host API
  KvString(const std::string& text);  // NOLINT(google-explicit-constructor)
  KvString(const KvString&) = default;
  KvString(KvString&&) noexcept = default;
  KvString& operator=(const KvString&) = default;
  KvString& operator=(KvString&&) noexcept = default;
  ~KvString();

  KvString& operator+=(const char* text);
  KvString& operator+=(const KvString& text);

  // Valid until this string is changed or destroyed.
  const char* getTerminatedBuffer() const;
};

}  // namespace korvutil
