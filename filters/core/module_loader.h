// Filter modules: small shared libraries beside the one that holds the
// filters (libBrindlecap.so, or the program itself), opened on first use so
// that a heavy dependency loads only for the documents that need it.
#pragma once
#include <string>

// Where modules are looked for before the place beside the filters; for
// programs and tests that do not live beside their modules.
void SetFilterModuleDirectory(const std::string& directory);

// The module opened once for the process (dlopen), or nullptr when it is
// not there or cannot be loaded. Thread-safe.
void* OpenFilterModule(const char* fileName);

// The function `symbol` of the module `fileName`, when the module is there
// and its `abiSymbol` function answers `abi` (the two sides were built
// together); nullptr otherwise.
void* FilterModuleFunction(const char* fileName, const char* abiSymbol, int abi, const char* symbol);
