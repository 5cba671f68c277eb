/*
 * Builds the help dialog's text and answers its About button. HelpText assembles the whole text
 * from fixed paragraphs plus the type count and type names taken from kDocTypes, so the help
 * follows the type table without editing. Every line ends in "\r\n", and paragraphs are separated
 * by an empty line.
 */
#include "program/workbench/help_dialog.h"

#include "program/engine/doc_types.h"
#include "program/engine/outcome.h"
#include "program/workbench/info_dialogs.h"
#include "program/workbench/maker.h"

namespace {
// "DOC, DOCX, ... and MSG", from the type table.
std::u16string TypeNames() {
  std::u16string names;
  for (size_t i = 0; i < kDocTypes.size(); ++i) {
    // For example, with the three types doc, docx and pdf: i=0 adds nothing, i=1 adds ", " and
    // i=2, the last, adds " and ", giving "DOC, DOCX and PDF". A table of one type gives its name
    // alone.
    if (i > 0) names += i + 1 == kDocTypes.size() ? u" and " : u", ";
    // The shift maps a-z to A-Z, so the table's extensions must consist of lowercase letters only.
    for (char16_t c : kDocTypes[i].extension) names += char16_t(c - u'a' + u'A');
  }
  return names;
}
}  // namespace

std::u16string HelpText() {
  std::u16string text;
  // The count is written through WithThousands, so it is formatted the same way as the program's
  // other numbers.
  text += u"Quillmere turns documents into plain text files (UTF-8, CR LF line ends). It reads " +
          WithThousands(kDocTypeCount) + u" types: " + TypeNames() + u".\r\n\r\n";
  text += u"1. How do I convert one document?\r\n";
  text += u"Choose it with Browse beside Source File (or type its path, or drop it on the window), choose a "
          u"Target Directory and press the Convert beside Source File. The text is TARGET/NAME.txt.\r\n\r\n";
  text += u"2. How do I convert many documents?\r\n";
  text += u"Choose a folder with Browse Dir beside Source Directory, tick the types to take (and Sub Directory "
          u"to take its subfolders too) and press the Convert beside Source Directory. Two documents of the same "
          u"name get NAME.txt and NAME (2).txt; a later run into the same folder gives each document the name it "
          u"had before.\r\n\r\n";
  text += u"3. What if a text file of that name is there already?\r\n";
  text += u"Quillmere replaces the text files it wrote itself. A file it did not write is replaced only when you "
          u"answer Replace; Keep them leaves it and marks its document Skipped.\r\n\r\n";
  text += u"4. Can I stop and go on later?\r\n";
  text += u"Stop ends the conversion after the documents in work; the button then reads Continue and takes up "
          u"the rest, as long as the source, target and types stay as they were.\r\n\r\n";
  text += u"5. How do I keep the results?\r\n";
  text += u"Save List writes the list as an Excel 97-2003 workbook (.xls) or as CSV (.csv). Double-click a row "
          u"to open its text; right-click for its document and its folder. Quillmere asks before a new "
          u"conversion clears a list that was not saved.\r\n\r\n";
  text += u"6. Why did a document fail?\r\n";
  text += u"The Reason column says why: password-protected, damaged, no text, too large, timed out, and so "
          u"on. Rest the pointer on a cell to read it whole.\r\n\r\n";
  text += u"7. From the command line\r\n";
  text += u"quillmere-batch converts the same way without a window; see quillmere-batch --help.\r\n\r\n";
  text += u"F1 opens this help; About shows the version.\r\n\r\n";
  // The version shown here is fixed in this text and must be changed by hand.
  text += u"Quillmere Version 1.3\r\n";
  text += u"Web ";
  // The web address and the support address come from maker.h, so they stay the same as in the
  // About dialog.
  text += kMakerWebAddress;
  text += u"\r\n";
  text += u"Technology Support ";
  text += kMakerSupportEmail;
  text += u"\r\n";
  return text;
}

// The whole text is set once, when the dialog opens; it is not rebuilt while the dialog is shown.
void CHelpDlg::OnInitDialog(Window& window) { window.SetControlText(kHelpTextEdit, HelpText()); }

void CHelpDlg::OnCommand(Window& window, int id, int notifyCode) {
  // The About button opens the About dialog over the help; every other command goes to
  // DialogHandler.
  if (id == kHelpAboutButton && notifyCode == kNotifyClicked) {
    ShowAboutDialog(window);
    return;
  }
  DialogHandler::OnCommand(window, id, notifyCode);
}
