/*
 * Defines the destructor of KvException out of line, as the default.
 */
#include "korvutil/kv_exception.h"

namespace korvutil {

KvException::~KvException() = default;

}  // namespace korvutil
