// Result codes with their published numeric values, so that codes passed
// through from filters compare equal to what a Windows build would see.
#pragma once
#include <cstdint>

using HRESULT = int32_t;

constexpr HRESULT MakeHr(uint32_t value) { return static_cast<HRESULT>(value); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002u);
constexpr HRESULT E_POINTER = MakeHr(0x80004003u);
constexpr HRESULT E_FAIL = MakeHr(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005u);
constexpr HRESULT E_HANDLE = MakeHr(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057u);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHr(0x80010106u);
// HRESULT_FROM_WIN32 of ERROR_FILE_NOT_FOUND: the document does not exist.
constexpr HRESULT E_FILE_NOT_FOUND = MakeHr(0x80070002u);
// HRESULT_FROM_WIN32 of ERROR_FILE_CORRUPT: the document is damaged or cut short.
constexpr HRESULT E_FILE_CORRUPT = MakeHr(0x80070570u);
// HRESULT_FROM_WIN32 of ERROR_MOD_NOT_FOUND: a filter module (a library a
// filter opens on first use) is missing or cannot be loaded.
constexpr HRESULT E_MODULE_NOT_FOUND = MakeHr(0x8007007Eu);

// Content-filter codes.
constexpr HRESULT FILTER_E_END_OF_CHUNKS = MakeHr(0x80041700u);
constexpr HRESULT FILTER_E_NO_MORE_TEXT = MakeHr(0x80041701u);
constexpr HRESULT FILTER_E_NO_MORE_VALUES = MakeHr(0x80041702u);
constexpr HRESULT FILTER_E_ACCESS = MakeHr(0x80041703u);
constexpr HRESULT FILTER_W_MONIKER_CLIPPED = MakeHr(0x00041704u);
constexpr HRESULT FILTER_E_NO_TEXT = MakeHr(0x80041705u);
constexpr HRESULT FILTER_E_NO_VALUES = MakeHr(0x80041706u);
constexpr HRESULT FILTER_E_EMBEDDING_UNAVAILABLE = MakeHr(0x80041707u);
constexpr HRESULT FILTER_E_LINK_UNAVAILABLE = MakeHr(0x80041708u);
constexpr HRESULT FILTER_S_LAST_TEXT = MakeHr(0x00041709u);
constexpr HRESULT FILTER_S_LAST_VALUES = MakeHr(0x0004170Au);
constexpr HRESULT FILTER_E_PASSWORD = MakeHr(0x8004170Bu);
constexpr HRESULT FILTER_E_UNKNOWNFORMAT = MakeHr(0x8004170Cu);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
