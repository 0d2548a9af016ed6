// Base class of the host's exceptions.
#pragma once

#include <exception>

namespace korvutil {

class KvException : public std::exception {
 public:
  KvException() = default;
  KvException(const KvException&) = default;
  KvException& operator=(const KvException&) = default;
  ~KvException() override;
};

}  // namespace korvutil
