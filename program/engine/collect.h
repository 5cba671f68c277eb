// Collects the documents of a source directory for a job.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "program/engine/doc_types.h"

// Full source paths (native bytes) in the order of conversion; duplicates allowed.
using SourceList = std::vector<std::string>;

// Bounds for hostile trees; a walk stops going deeper, or taking more, there.
constexpr int kMaxScanDepth = 256;
constexpr size_t kMaxSources = 1'000'000;

// Why a walk left documents out: it met one of the bounds above.
enum class WalkStop { None, Depth, Count };
// "Stopped at 1,000,000 documents", "Stopped at 256 levels of folders"; empty for None.
std::u16string WalkStopText(WalkStop stop);

// Empties `list`, then fills it, sorted by path (as PathLessAsUtf16 sorts), with the full path of every
// file in `directory` (and, with `includeSubdirectories`, below it) whose extension is one of the ticked types in any
// letter case. Entries whose names start with a dot are left out below
// `directory` (the directory itself is walked whatever its name). A directory
// that cannot be read gives nothing and no message. Each directory is entered
// once at most, so a link cycle ends.
WalkStop CollectSources(std::string_view directory, SourceList& list, const TypeFilter& filter,
                        bool includeSubdirectories);

// Appends to `out` as CollectSources does, in the order the system lists
// entries (unsorted), taking no more than `out` can grow to under kMaxSources.
WalkStop AppendSources(std::string_view directory, const TypeFilter& filter, bool includeSubdirectories,
                       SourceList& out);

// The absolute form of a directory, without trailing separators (the root stays "/").
std::string AbsoluteDirectory(std::string_view directory);

// True when the extension of a file name is one of the ticked types (any case).
bool IsWantedDocument(std::string_view fileName, const TypeFilter& filter);
