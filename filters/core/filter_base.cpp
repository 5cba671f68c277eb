/*
 * Hands out this object as IFilter, with one more reference, for IUnknown or IFilter ids only.
 */
#include "filters/core/ifilter.h"

HRESULT FilterBase::QueryInterface(const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IFilter) {
    *out = static_cast<IFilter*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
