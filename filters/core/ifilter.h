// The content-filter contract: a filter turns one document into a sequence of
// chunks, each with a break type that says how it joins the one before, and
// hands out a text chunk's characters in pieces. Codes, flags and layouts
// follow the published interface so that callers written for it work as is.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/winapi/hresult.h"

class ByteSource;

struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  bool operator==(const GUID&) const = default;
};

// {00000000-0000-0000-C000-000000000046}
constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {89BCB740-6119-101A-BCB7-00DD010655AF}
constexpr GUID IID_IFilter = {0x89BCB740, 0x6119, 0x101A, {0xBC, 0xB7, 0x00, 0xDD, 0x01, 0x06, 0x55, 0xAF}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

enum CHUNKSTATE : uint32_t { CHUNK_TEXT = 0x1, CHUNK_VALUE = 0x2, CHUNK_FILTER_OWNED_VALUE = 0x4 };

enum CHUNK_BREAKTYPE : uint32_t {
  CHUNK_NO_BREAK = 0,
  CHUNK_EOW = 1,
  CHUNK_EOS = 2,
  CHUNK_EOP = 3,
  CHUNK_EOC = 4
};

enum IFILTER_INIT : uint32_t {
  IFILTER_INIT_CANON_PARAGRAPHS = 1,
  IFILTER_INIT_HARD_LINE_BREAKS = 2,
  IFILTER_INIT_CANON_HYPHENS = 4,
  IFILTER_INIT_CANON_SPACES = 8,
  IFILTER_INIT_APPLY_INDEX_ATTRIBUTES = 16,
  IFILTER_INIT_APPLY_OTHER_ATTRIBUTES = 32,
  IFILTER_INIT_INDEXING_ONLY = 64,
  IFILTER_INIT_SEARCH_LINKS = 128,
  IFILTER_INIT_APPLY_CRAWL_ATTRIBUTES = 256,
  IFILTER_INIT_FILTER_OWNED_VALUE_OK = 512,
};

// A property: its set and, as here only numeric ids are used, its id.
struct FULLPROPSPEC {
  GUID guidPropSet;
  uint32_t ulKind;  // 1 = PRSPEC_PROPID
  uint32_t propid;
};

struct STAT_CHUNK {
  uint32_t idChunk;
  CHUNK_BREAKTYPE breakType;
  CHUNKSTATE flags;
  uint32_t locale;
  FULLPROPSPEC attribute;
  uint32_t idChunkSource;
  uint32_t cwcStartSource;
  uint32_t cwcLenSource;
};
static_assert(sizeof(STAT_CHUNK) == 52, "STAT_CHUNK keeps its published 32-bit size");

// {B725F130-47EF-101A-A5F1-02608C9EEBAC}, the storage property set; PID 19 is the contents.
constexpr GUID PSGUID_STORAGE = {0xB725F130, 0x47EF, 0x101A, {0xA5, 0xF1, 0x02, 0x60, 0x8C, 0x9E, 0xEB, 0xAC}};
constexpr uint32_t PID_STG_CONTENTS = 19;

struct PROPVARIANT;
struct FILTERREGION {
  uint32_t idChunk;
  uint32_t cwcStart;
  uint32_t cwcExtent;
};

class IFilter : public IUnknown {
 public:
  virtual HRESULT Init(uint32_t grfFlags, uint32_t cAttributes, const FULLPROPSPEC* aAttributes,
                       uint32_t* pFlags) = 0;
  virtual HRESULT GetChunk(STAT_CHUNK* pStat) = 0;
  // In: *pcwcBuffer is the buffer's capacity in code units. Out: the count written.
  virtual HRESULT GetText(uint32_t* pcwcBuffer, char16_t* awcBuffer) = 0;
  virtual HRESULT GetValue(PROPVARIANT** ppPropValue) = 0;
  virtual HRESULT BindRegion(FILTERREGION origPos, const GUID& riid, void** ppunk) = 0;
};

// Reference counting and QueryInterface for IUnknown and IFilter; concrete
// filters derive from this and implement the IFilter operations.
class FilterBase : public IFilter {
 public:
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetValue(PROPVARIANT**) override { return FILTER_E_NO_VALUES; }
  HRESULT BindRegion(FILTERREGION, const GUID&, void**) override { return E_NOTIMPL; }

  // Called by the registry before the object is handed out: the document's
  // bytes, which the filter keeps for as long as it reads them.
  virtual HRESULT Load(std::shared_ptr<const ByteSource> source) = 0;

 private:
  std::atomic<uint32_t> refs_{1};
};

// Owning reference: releases on every way out.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {}  // takes over one reference
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComPtr& operator=(ComPtr&& o) noexcept {
    if (this != &o) {
      Reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~ComPtr() { Reset(); }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held and gives the slot.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

 private:
  T* p_ = nullptr;
};
