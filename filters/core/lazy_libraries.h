// The C libraries behind packages, XML, HTML and compressed objects, opened
// on first use instead of at start: a process that reads a DOC or an XLS
// never maps or relocates them, and a per-document program starts that much
// faster. They stay shared libraries, so Debian's security updates reach us.
//
// Each library is a table of the functions we call, resolved once per process
// (thread-safe); nullptr when the library cannot be loaded (not installed, or
// a sandbox forbids opening files), which a filter reports as
// E_MODULE_NOT_FOUND. The tables are ours, never functions under the
// libraries' own names, which would interpose over the real library in a
// process that also loads it (the dialog does, through fontconfig).
//
// The headers are included for their types only: calling a library's
// function by its own name would link it at start again.
#pragma once
#include <expat.h>
#include <gumbo.h>
#include <unzip.h>
#include <zlib.h>

// Sonames of the Debian 12 packages libexpat1, libgumbo1, libminizip1 and
// zlib1g (the package's Depends names them: dpkg-shlibdeps cannot see these).
constexpr char kExpatSoname[] = "libexpat.so.1";
constexpr char kGumboSoname[] = "libgumbo.so.1";
constexpr char kMinizipSoname[] = "libminizip.so.1";
constexpr char kZlibSoname[] = "libz.so.1";

struct ExpatApi {
  decltype(&XML_ParserCreateNS) ParserCreateNS;
  decltype(&XML_ParserFree) ParserFree;
  decltype(&XML_SetUserData) SetUserData;
  decltype(&XML_SetElementHandler) SetElementHandler;
  decltype(&XML_SetCharacterDataHandler) SetCharacterDataHandler;
  decltype(&XML_SetStartDoctypeDeclHandler) SetStartDoctypeDeclHandler;
  decltype(&XML_SetEntityDeclHandler) SetEntityDeclHandler;
  decltype(&XML_SetExternalEntityRefHandler) SetExternalEntityRefHandler;
  decltype(&XML_SetParamEntityParsing) SetParamEntityParsing;
  decltype(&XML_SetBillionLaughsAttackProtectionMaximumAmplification) SetAmplificationLimit;
  decltype(&XML_SetBillionLaughsAttackProtectionActivationThreshold) SetAmplificationThreshold;
  decltype(&XML_Parse) Parse;
  decltype(&XML_StopParser) StopParser;
};

struct GumboApi {
  decltype(&gumbo_parse_with_options) ParseWithOptions;
  decltype(&gumbo_get_attribute) GetAttribute;
  const GumboOptions* defaultOptions;  // the library's kGumboDefaultOptions
};

struct MinizipApi {
  decltype(&unzOpen2_64) Open2_64;
  decltype(&unzClose) Close;
  decltype(&unzGetGlobalInfo64) GetGlobalInfo64;
  decltype(&unzGoToFirstFile) GoToFirstFile;
  decltype(&unzGoToNextFile) GoToNextFile;
  decltype(&unzGetFilePos64) GetFilePos64;
  decltype(&unzGoToFilePos64) GoToFilePos64;
  decltype(&unzGetCurrentFileInfo64) GetCurrentFileInfo64;
  decltype(&unzOpenCurrentFile) OpenCurrentFile;
  decltype(&unzReadCurrentFile) ReadCurrentFile;
  decltype(&unzCloseCurrentFile) CloseCurrentFile;
};

struct ZlibApi {
  decltype(&uncompress) Uncompress;
};

const ExpatApi* Expat();
const GumboApi* Gumbo();
const MinizipApi* Minizip();
const ZlibApi* Zlib();

// Opens all four now, for a process that will soon lose the right to open
// files (the worker before its sandbox locks). True when all could be loaded.
bool LoadLazyLibrariesNow();
