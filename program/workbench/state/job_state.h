// The one process-wide record of the dialog program: the paths and flags the
// user chose, which the handlers share; a job takes a copy of them.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "program/engine/doc_types.h"
#include "program/workbook/workbook.h"

// The default source directory: the desktop's Documents folder (XDG), or the
// home folder when there is none.
std::u16string DefaultDirectory();
// The default target: a "Quillmere text" folder inside it, made with a
// question on the first Convert; never the source folder itself.
std::u16string DefaultTargetDirectory();
inline constexpr std::u16string_view kDefaultTargetName = u"Quillmere text";

struct JobState {
  // Chosen by the user (user-interface thread). Guarded by `mutex` so that a
  // job can take a consistent copy while the user goes on browsing.
  TypeFilter typeFilter;
  bool isSubDir = true;
  OutputFormat format = OutputFormat::Text;
  bool isSingleFile = false;
  std::u16string srcFile;
  std::u16string srcDir = DefaultDirectory();
  std::u16string destDir = DefaultTargetDirectory();
  // A source named on the command line, taken over at start-up.
  std::u16string initialSource;

  mutable std::mutex mutex;
};

// The process-wide record, built with its defaults before first use and never destroyed.
JobState& TheJobState();

// The settings file's values from the record (with the window's layout) and
// back, each under its lock.
SavedSettings SettingsOf(const JobState& state, const WindowLayout& layout = {});
void ApplySettings(JobState& state, const SavedSettings& settings);
