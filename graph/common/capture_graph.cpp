// Alone in its file so that a wrapper which defines it itself does not pull
// this object from the archive.
#include "zedx/file_capture_graph.h"

namespace zedx {

CaptureGraph::~CaptureGraph() = default;

HRESULT CaptureGraph::render(bool /*flag*/) { return E_NOTIMPL; }
HRESULT CaptureGraph::initMediaSection() { return E_NOTIMPL; }
HRESULT CaptureGraph::uninitMediaSection() { return E_NOTIMPL; }
HRESULT CaptureGraph::renderMediaSection() { return E_NOTIMPL; }
HRESULT CaptureGraph::unrenderMediaSection() { return E_NOTIMPL; }
HRESULT CaptureGraph::resetMediaSection() { return E_NOTIMPL; }
HRESULT CaptureGraph::preStart(bool /*flag*/) { return E_NOTIMPL; }
HRESULT CaptureGraph::deconstruct() { return E_NOTIMPL; }
HRESULT CaptureGraph::createFoundation() { return E_NOTIMPL; }
HRESULT CaptureGraph::destroyFoundation() { return E_NOTIMPL; }
HRESULT CaptureGraph::unrender() { return E_NOTIMPL; }

}  // namespace zedx
