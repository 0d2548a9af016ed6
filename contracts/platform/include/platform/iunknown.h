// The reference-counting and interface-query base of the sample interfaces.
#pragma once

#ifdef _WIN32

// The platform's own IUnknown, GUID, REFIID, ULONG, LONG, BYTE and
// STDMETHODCALLTYPE.
#include <unknwn.h>
#include <windows.h>

#else

#include <cstdint>

#include "platform/hresult.h"

// The calling convention and integer types of the interfaces' methods, as
// the platform spells them; on Linux no convention is needed.
#define STDMETHODCALLTYPE
using BYTE = std::uint8_t;
using LONG = std::int32_t;

struct GUID {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};
using REFIID = const GUID&;
using ULONG = std::uint32_t;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

#endif  // _WIN32
