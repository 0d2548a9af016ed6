// Compiled for Microsoft's C++ ABI only (QF_MSVC_STANDINS), with the
// compiler writing out the vtables: a class derived from each contract
// interface makes it lay out the interface's slots as a host built with
// Microsoft's compiler sees them. check_msvc_compile.cmake reads them.
#include <cstdint>
#include <vector>

#include "korvimframe/iframe.h"
#include "korvutil/ievent.h"
#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"
#include "zedx/media_cb.h"

namespace {

struct Reader final : lumbrixcore::FileReader {
  Reader();
  std::int64_t readFrames(std::int64_t, std::int64_t, std::uint8_t*) override;
  std::int64_t countFrames() override;
};
Reader::Reader() : FileReader("probe") {}

struct Control final : lumbrixplugin::IControl {
  Control();
  lumbrixcore::IFileReader* createReader(const korvutil::KvString&) override;
  std::vector<lumbrixplugin::FileFormatInfo> getFileFormats() const override;
  bool isAvailable() const override;
};
Control::Control() = default;

struct Callback final : zedx::IMediaCB {
  Callback();
  void onBuffer(double, IMediaSample*) override;
};
Callback::Callback() = default;

}  // namespace

// Referenced, so that the compiler keeps what it laid out.
void* qfMsvcVtableProbes[] = {new Reader, new Control, new Callback};
