#include "program/workbench/help_dialog.h"

#include "program/workbench/maker.h"

std::u16string HelpText() {
  std::u16string text;
  text += u"Quillmere is text tool to convert doc, docx, htm, html, odt, pdf, pptx, rtf documents to text file.";
  text += u"\r\n\r\n";
  text += u"FAQ \r\n";
  text += u"1. Question: How to convert single document? \r\n";
  text += u"Answer: Click  Browse Button of Source File, select a document file, and click Convert Button, it will "
          u"convert to text file.\r\n";
  text += u"2. Question: How to convert multiply files? \r\n";
  text += u"Answer: Click  Browse Dir Button of Source Directory, select a directory which contain multiply documents, "
          u"and click Convert Button, it will convert all documents in directory.\r\n";
  text += u"3. Question: How to change save path of text files? \r\n";
  text += u"Answer: Click  Browse Dir Button of Target Directory, it will change save path of text files.\r\n";
  text += u"4. Question: How to save convert information? \r\n";
  text += u"Answer: Click  Save List Button to save convert information.\r\n\r\n";
  text += u"5. Question: Convert file Failure? \r\n";
  text += u"Answer: Not recommend to use C: as Target Directory to save convert files.It will cause error on Windows "
          u"8/10.\r\n\r\n";
  text += u"Quillmere  Version 1.3 \r\n";
  text += u"Web ";
  text += kMakerWebAddress;
  text += u"\r\n";
  text += u"Technology Support ";
  text += kMakerSupportEmail;
  text += u"\r\n";
  return text;
}

void CHelpDlg::OnInitDialog(Window& window) { window.SetControlText(kHelpTextEdit, HelpText()); }

void CHelpDlg::OnCommand(Window& window, int id, int notifyCode) {
  // What the user types into the text is theirs; it changes nothing.
  if (id == kHelpTextEdit && notifyCode == kNotifyEditChanged) return;
  DialogHandler::OnCommand(window, id, notifyCode);
}
