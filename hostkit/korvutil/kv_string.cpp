/*
 * A string type built on std::string that takes a null C string as empty text, both when
 * constructed and when appended to.
 */
#include "korvutil/kv_string.h"

namespace korvutil {

KvString::KvString(const char* text) : std::string(text ? text : "") {}

KvString::KvString(const std::string& text) : std::string(text) {}

KvString::~KvString() = default;

KvString& KvString::operator+=(const char* text) {
  if (text) append(text);
  return *this;
}

KvString& KvString::operator+=(const KvString& text) {
  append(text);
  return *this;
}

const char* KvString::getTerminatedBuffer() const { return c_str(); }

}  // namespace korvutil
