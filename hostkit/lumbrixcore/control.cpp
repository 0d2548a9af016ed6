/*
 * Out-of-line default members: a file format's extension and description are copied member by
 * member, and the control interface gets its destructor here.
 */
#include "lumbrixplugin/control.h"

namespace lumbrixplugin {

FileFormatInfo::FileFormatInfo(const korvutil::KvString& extension,
                               const korvutil::KvString& description)
    : extension(extension), description(description) {}

FileFormatInfo::FileFormatInfo(const FileFormatInfo&) = default;

FileFormatInfo& FileFormatInfo::operator=(const FileFormatInfo&) = default;

FileFormatInfo::~FileFormatInfo() = default;

IControl::~IControl() = default;

}  // namespace lumbrixplugin
