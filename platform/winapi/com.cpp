/*
 * Keeps each thread's apartment kind and nesting depth in a thread_local record. The first
 * initialisation fixes the kind, later ones of the same kind add a level, and each CoUninitialize
 * removes one level, returning the kind to None at zero.
 */
#include "platform/winapi/com.h"

namespace {
struct Apartment {
  ApartmentKind kind = ApartmentKind::None;
  int depth = 0;
};
thread_local Apartment tApartment;
}  // namespace

HRESULT CoInitializeEx(void*, unsigned flags) {
  // Any flags without the COINIT_APARTMENTTHREADED bit mean multithreaded.
  const ApartmentKind wanted =
      (flags & COINIT_APARTMENTTHREADED) ? ApartmentKind::SingleThreaded : ApartmentKind::MultiThreaded;
  if (tApartment.depth == 0) {
    tApartment.kind = wanted;
    tApartment.depth = 1;
    return S_OK;
  }
  // A mismatch leaves the depth unchanged, so the caller must not pair it with CoUninitialize.
  if (tApartment.kind != wanted) return RPC_E_CHANGED_MODE;
  ++tApartment.depth;
  return S_FALSE;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (tApartment.depth == 0) return;
  if (--tApartment.depth == 0) tApartment.kind = ApartmentKind::None;
}

ApartmentKind CurrentApartment() { return tApartment.kind; }
int ApartmentDepth() { return tApartment.depth; }
