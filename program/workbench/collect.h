// Collects the documents of a source directory for a job.
#pragma once
#include <set>
#include <string>
#include <string_view>

#include "platform/core/files.h"
#include "program/workbench/state/job_state.h"

// Bounds for hostile trees; a walk stops going deeper, or taking more, there.
constexpr int kMaxScanDepth = 256;
constexpr size_t kMaxSources = 1'000'000;

// Empties `list`, then appends the full path of every file in `directory`
// (and, with `includeSubdirectories`, below it, depth first in the order the
// system lists entries) whose extension is exactly one of the ticked types.
// A directory that cannot be read gives nothing and no message. Each
// directory is entered once at most, so a link cycle ends.
void CollectSources(std::u16string_view directory, SourceList& list, const TypeFilter& filter,
                    bool includeSubdirectories);

// The two walks behind it; both append to `out`.
void ScanDirectory(std::u16string_view directory, const TypeFilter& filter, SourceList& out);
void ScanDirectoryTree(std::u16string_view directory, const TypeFilter& filter, SourceList& out);

// True when the extension of a file name is one of the ticked types.
bool IsWantedDocument(std::u16string_view fileName, const TypeFilter& filter);
