// The main dialog (template 102): paths, type flags, the two Convert
// commands, the results list and the progress of the running job.
#pragma once
#include "platform/window/window.h"
#include "program/workbench/job.h"
#include "program/workbook/workbook.h"

inline constexpr std::u16string_view kQuitWhileRunningQuestion = u"A conversion is running. Quit and stop it?";

// "quillmere PATH": the dialog starts with PATH as its source document or
// directory (over what app.dat holds).
void SetInitialSource(std::u16string path);

class CQuillmereDlg : public DialogHandler {
 public:
  void OnInitDialog(Window& window) override;
  void OnCommand(Window& window, int id, int notifyCode) override;
  void OnSysCommand(Window& window, int command) override;
  void OnTimer(Window& window, int timerId) override;
  // A double-click on a row with a text file opens it in the desktop's application.
  void OnRowActivated(Window& window, int listId, int row) override;
  // Open text, Open document, Show in folder.
  void OnRowContextMenu(Window& window, int listId, int row) override;
  // A file or folder dropped on the window becomes the source.
  void OnDropFiles(Window& window, const std::vector<std::u16string>& paths) override;

  // Convert buttons 1009 and 1012.
  void ConvertSourceFile(Window& window);
  void ConvertSourceDirectory(Window& window);

  const ConversionJob& Job() const { return job_; }
  // False for a second window while another holds the settings file: this
  // one then leaves the file alone.
  void SetSettingsWritable(bool writable) { settingsWritable_ = writable; }

 private:
  void Convert(Window& window, bool isSingleFile);
  void ShowSettings(Window& window);
  void StoreCheckBox(Window& window, int id);
  // Enter converts the source the person worked with last.
  void UseSource(Window& window, bool isFile);
  WindowLayout Layout(Window& window) const;
  std::u16string TargetDirectory() const;
  // A changed source, target or type: a stopped job can no longer continue.
  void ChoicesChanged(Window& window);
  // Before a new job empties the list: asks when it holds unsaved rows,
  // offering Save List first. False when the person cancels.
  bool MayClearList(Window& window);

  ConversionJob job_;
  bool lastSourceIsFile_ = false;
  bool columnsCreated_ = false;
  bool settingsWritable_ = true;
};
