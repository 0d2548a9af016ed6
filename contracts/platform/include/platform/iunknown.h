// The reference-counting and interface-query base of the sample interfaces.
#pragma once

#include <cstdint>

#include "platform/hresult.h"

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
