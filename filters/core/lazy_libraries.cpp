/*
 * Opens four shared libraries by soname at run time and fills a table of pointers for each from
 * dlsym. Each Load function fills its static table through one Resolver, whose Finish decides: all
 * symbols found gives the table, else nullptr with the library closed. The public accessors cache
 * that pointer in a function-local static, so each library is loaded at most once per process, and
 * LoadLazyLibrariesNow calls all four.
 */
#include "filters/core/lazy_libraries.h"

#include <dlfcn.h>

namespace {

// Opens one library and fills its table; the library counts as loaded only
// when every symbol was found, so a table is never half filled.
class Resolver {
 public:
  // RTLD_NOW binds every symbol at open, so a missing dependency fails here rather than at a later
  // call; ok_ starts false when dlopen gives null.
  explicit Resolver(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)), ok_(handle_) {}
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  template <typename Slot>
  void operator()(Slot& slot, const char* symbol) {
    // After the first missing symbol no further lookups are made, and every remaining slot is set
    // to null.
    void* address = ok_ ? ::dlsym(handle_, symbol) : nullptr;
    if (!address) ok_ = false;
    slot = reinterpret_cast<Slot>(address);
  }

  // The library stays open for the process when loaded, else is closed again.
  bool Finish() {
    if (!ok_ && handle_) ::dlclose(handle_);
    return ok_;
  }

 private:
  void* handle_;
  bool ok_;
};

const ExpatApi* LoadExpat() {
  // Static so its pointers outlive the call; on failure it is still filled, partly with nulls, but
  // never handed out.
  static ExpatApi api;
  Resolver resolve(kExpatSoname);
  resolve(api.ParserCreateNS, "XML_ParserCreateNS");
  resolve(api.ParserFree, "XML_ParserFree");
  resolve(api.SetUserData, "XML_SetUserData");
  resolve(api.SetElementHandler, "XML_SetElementHandler");
  resolve(api.SetCharacterDataHandler, "XML_SetCharacterDataHandler");
  resolve(api.SetStartDoctypeDeclHandler, "XML_SetStartDoctypeDeclHandler");
  resolve(api.SetEntityDeclHandler, "XML_SetEntityDeclHandler");
  resolve(api.SetExternalEntityRefHandler, "XML_SetExternalEntityRefHandler");
  resolve(api.SetParamEntityParsing, "XML_SetParamEntityParsing");
  resolve(api.SetAmplificationLimit, "XML_SetBillionLaughsAttackProtectionMaximumAmplification");
  resolve(api.SetAmplificationThreshold, "XML_SetBillionLaughsAttackProtectionActivationThreshold");
  resolve(api.Parse, "XML_Parse");
  resolve(api.StopParser, "XML_StopParser");
  return resolve.Finish() ? &api : nullptr;
}

const GumboApi* LoadGumbo() {
  static GumboApi api;
  Resolver resolve(kGumboSoname);
  resolve(api.ParseWithOptions, "gumbo_parse_with_options");
  resolve(api.GetAttribute, "gumbo_get_attribute");
  // A data symbol: the slot receives the address of the library's options object, not a function.
  resolve(api.defaultOptions, "kGumboDefaultOptions");
  return resolve.Finish() ? &api : nullptr;
}

const MinizipApi* LoadMinizip() {
  static MinizipApi api;
  Resolver resolve(kMinizipSoname);
  resolve(api.Open2_64, "unzOpen2_64");
  resolve(api.Close, "unzClose");
  resolve(api.GetGlobalInfo64, "unzGetGlobalInfo64");
  resolve(api.GoToFirstFile, "unzGoToFirstFile");
  resolve(api.GoToNextFile, "unzGoToNextFile");
  resolve(api.GetFilePos64, "unzGetFilePos64");
  resolve(api.GoToFilePos64, "unzGoToFilePos64");
  resolve(api.GetCurrentFileInfo64, "unzGetCurrentFileInfo64");
  resolve(api.OpenCurrentFile, "unzOpenCurrentFile");
  resolve(api.ReadCurrentFile, "unzReadCurrentFile");
  resolve(api.CloseCurrentFile, "unzCloseCurrentFile");
  return resolve.Finish() ? &api : nullptr;
}

const ZlibApi* LoadZlib() {
  static ZlibApi api;
  Resolver resolve(kZlibSoname);
  resolve(api.Uncompress, "uncompress");
  return resolve.Finish() ? &api : nullptr;
}

}  // namespace

// Each is loaded by the first caller; a static's initialisation is
// thread-safe, and a failure is remembered like a success.
const ExpatApi* Expat() {
  // A failed load is cached as well, so a library installed later is not picked up until the
  // process restarts.
  static const ExpatApi* const api = LoadExpat();
  return api;
}

const GumboApi* Gumbo() {
  static const GumboApi* const api = LoadGumbo();
  return api;
}

const MinizipApi* Minizip() {
  static const MinizipApi* const api = LoadMinizip();
  return api;
}

const ZlibApi* Zlib() {
  static const ZlibApi* const api = LoadZlib();
  return api;
}

bool LoadLazyLibrariesNow() {
  // Every one is tried, whichever fails.
  const bool expat = Expat() != nullptr, gumbo = Gumbo() != nullptr;
  const bool minizip = Minizip() != nullptr, zlib = Zlib() != nullptr;
  return expat && gumbo && minizip && zlib;
}
