// The program's two workbook files: the settings file beside the program and
// the export of the results list.
#pragma once
#include <optional>
#include <string>
#include <string_view>

// Reads the settings file into the job state, writing it with the current
// values first when it is missing. Reports nothing.
void LoadSettings();
// Writes the job state's paths and flags to the settings file. Reports nothing.
void SaveSettings();

// What the results export needs of the main dialog.
class ResultListPort {
 public:
  virtual ~ResultListPort() = default;
  // The save-file dialog (owned by the main dialog); nullopt when cancelled.
  virtual std::optional<std::u16string> ChooseSavePath(std::u16string_view title, std::u16string_view filter) = 0;
  virtual int ResultRowCount() = 0;
  virtual std::u16string ResultItemText(int row, int column) = 0;
  // A message box owned by the main dialog, OK only.
  virtual void ShowMessage(std::u16string_view text) = 0;
};

// The "Save List" command.
void SaveResultList(ResultListPort& port);
