// A per-thread apartment record with the result codes of the real calls, so
// that code written for them keeps the thread's state balanced.
#pragma once
#include "platform/winapi/hresult.h"

enum : unsigned { COINIT_MULTITHREADED = 0x0, COINIT_APARTMENTTHREADED = 0x2 };

// S_OK on the first call of a thread, S_FALSE when already in a single-threaded
// apartment, RPC_E_CHANGED_MODE when the thread is in a multithreaded one.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, unsigned flags);
// Leaves one level; a call with no matching successful initialisation does nothing.
void CoUninitialize();

enum class ApartmentKind { None, SingleThreaded, MultiThreaded };
// For tests: the calling thread's apartment and how many initialisations it holds.
ApartmentKind CurrentApartment();
int ApartmentDepth();
