// Exceptions of the graph wrapper. Thrown by value, caught by reference.
#pragma once

#include <exception>
#include <string>

#include "platform/hresult.h"

namespace zedx {

class HRException : public std::exception {
 public:
  // With an empty message, getMessage describes the status in plain words
  // ("Unknown error 0x…" for a status the wrapper does not know).
  HRException(HRESULT status, const char* message);
  ~HRException() override;

  HRESULT getStatus() const noexcept { return status; }
  const char* getMessage() const noexcept { return message.c_str(); }
  const char* what() const noexcept override { return message.c_str(); }

 private:
  HRESULT status;
  std::string message;
};

// A decoder or converter (a "filter") cannot be created.
class FilterCreationException : public HRException {
 public:
  FilterCreationException(HRESULT status, const char* message);
  ~FilterCreationException() override;
};

// A length cannot be determined in the unit asked for.
class DurationUnsupportedException : public std::exception {
 public:
  explicit DurationUnsupportedException(const char* message);
  ~DurationUnsupportedException() override;

  const char* getMessage() const noexcept { return message.c_str(); }
  const char* what() const noexcept override { return message.c_str(); }

 private:
  std::string message;
};

// The plain-words description of a status; what HRException uses for an
// empty message.
std::string describeStatus(HRESULT status);

}  // namespace zedx
