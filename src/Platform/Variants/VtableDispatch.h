// An IDispatch for objects whose members are called through the vtable only: no type information,
// no member names, no late-bound calls. The COM-shaped layers (the XML documents, the firewall rules)
// derive their objects from it, so that scripts can hold them as dispatch interfaces.
#pragma once

#include "Platform/Variants/Variants.h"

namespace Vesk {

class TVtableDispatchObject : public TInterfacedObject, public virtual IDispatch {
  VESK_CLASS(TVtableDispatchObject, TInterfacedObject)
  HRESULT GetTypeInfoCount(uint32_t& Count) noexcept override {
    Count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, uint32_t, TComPtr<IInterface>&) noexcept override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(std::span<const UnicodeString>, uint32_t, std::span<DISPID>) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID, uint32_t, uint16_t, TDispParams&, Variant*, TExcepInfo*,
                 uint32_t*) noexcept override {
    return E_NOTIMPL;
  }
};

}  // namespace Vesk
