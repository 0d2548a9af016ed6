#include <windows.h>

#include <system_error>

#include "korvutil/event.h"

namespace korvutil {

Event::Event(bool /*manualReset*/, bool /*initialState*/)
    : handle(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  if (handle == nullptr) {
    throw std::system_error(static_cast<int>(::GetLastError()),
                            std::system_category(),
                            "Cannot create an event (CreateEvent)");
  }
}

Event::~Event() { ::CloseHandle(handle); }

// Signals given while one is pending collapse into it, as an auto-reset
// event does by nature.
void Event::signal() { ::SetEvent(handle); }

bool Event::consumeSignal() {
  return ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

}  // namespace korvutil
