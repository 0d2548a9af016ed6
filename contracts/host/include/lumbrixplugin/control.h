// The host's view of a reader plug-in: its controller and format records.
#pragma once

#include <vector>

#include "korvutil/kv_string.h"
#include "lumbrixcore/file_reader.h"

namespace lumbrixplugin {

class FileFormatInfo {
 public:
  FileFormatInfo(const korvutil::KvString& extension,
                 const korvutil::KvString& description);
  FileFormatInfo(const FileFormatInfo&);
  FileFormatInfo& operator=(const FileFormatInfo&);
  virtual ~FileFormatInfo();

  // Lower case, without the dot.
  const korvutil::KvString& getExtension() const { return extension; }
  const korvutil::KvString& getDescription() const { return description; }

 private:
  korvutil::KvString extension;
  korvutil::KvString description;
};

// Slot order is part of the host ABI.
class IControl {
 public:
  // A new, fully opened reader owned by the caller; throws a host error
  // (korvbridge::KvGeneralException) when the file cannot be opened.
  virtual lumbrixcore::IFileReader* createReader(
      const korvutil::KvString& filename) = 0;
  virtual std::vector<FileFormatInfo> getFileFormats() const = 0;
  virtual bool isAvailable() const = 0;
  virtual ~IControl();
};

// The exported entry points a host looks up by name (C linkage).
using CreatePluginFunction = IControl* (*)();
inline constexpr const char* kCreatePluginSymbol = "createPlugin";
inline constexpr const char* kVersionSymbol = "quarryflow_version";
inline constexpr const char* kBuildDateSymbol = "quarryflow_build_date";

}  // namespace lumbrixplugin
