/*
 * Turns xto's argument words into XtoOptions in one pass. Each option and its value are consumed
 * in turn, and the first bad one ends the parse with a Refuse result naming the reason; other
 * words are gathered as paths. After the pass, help beats version, and both beat a wrong number of
 * paths, though not an earlier bad option. XtoUsage builds the help text at call time so it lists
 * the installed OCR languages.
 */
#include "converters/xto/xto_options.h"

#include <charconv>
#include <optional>

namespace {
// Accepts an optional leading '+', then a whole int: '+3' gives 3, while '', '+', '3a' and numbers
// past the int range fail. A minus sign is accepted, so -l -2 parses and later means the last
// page.
bool ParsePageNumber(const std::string& word, int& out) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, out);
  return begin != end && ec == std::errc() && ptr == end;
}

// For example, eng and deu give 'eng, deu'; with none, the message reads 'none installed' instead
// of being left empty.
std::string InstalledLanguageList() {
  std::string list;
  for (const std::string& language : InstalledOcrLanguages()) list += (list.empty() ? "" : ", ") + language;
  return list.empty() ? "none installed" : list;
}

XtoOptions Refuse(std::string why) {
  XtoOptions options;
  options.action = XtoOptions::Action::Refuse;
  options.refusal = std::move(why);
  return options;
}
}  // namespace

XtoOptions ParseXtoArguments(const std::vector<std::string>& args) {
  XtoOptions options;
  std::vector<std::string> paths;
  bool optionsEnded = false;
  bool wantHelp = false;
  bool wantVersion = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A lone "-" is a path word, as is anything after "--".
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      paths.push_back(word);
      continue;
    }
    // Takes the next word as the value even when it starts with '-', moving i past it; false when
    // the option is the last word.
    const auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    if (word == "--") {
      optionsEnded = true;
    } else if (word == "-h" || word == "-help" || word == "--help" || word == "-?") {
      wantHelp = true;
    } else if (word == "-v" || word == "--version") {
      wantVersion = true;
    } else if (word == "-enc") {
      // -enc only validates its value; nothing is stored, since UTF-8 is the only output.
      std::string encoding;
      if (!value(encoding)) return Refuse("-enc needs an encoding name (UTF-8)");
      // Our text files are UTF-8 only; "UTF8" is a common spelling of it.
      if (encoding != "UTF-8" && encoding != "UTF8" && encoding != "utf-8" && encoding != "utf8")
        return Refuse("unsupported encoding '" + encoding + "': xto writes UTF-8 only");
    } else if (word == "-layout") {
      options.layout = PdfLayout::Physical;
    } else if (word == "-nopgbrk") {
      options.pageBreaks = false;
    } else if (word == "-f" || word == "-l") {
      std::string number;
      int page = 0;
      // A repeated -f or -l overrides the earlier one: '-f 2 -f 5' starts at page 5.
      if (!value(number) || !ParsePageNumber(number, page))
        return Refuse(word + " needs a page number");
      (word == "-f" ? options.firstPage : options.lastPage) = page;
    } else if (word == "-ocr") {
      std::string mode;
      // A missing value and an unknown mode word give the same refusal.
      const std::optional<OcrMode> parsed = value(mode) ? OcrModeOfWord(mode) : std::nullopt;
      if (!parsed) return Refuse("-ocr needs auto, off or always");
      options.ocr.mode = *parsed;
    } else if (word == "-ocr-lang") {
      std::string language;
      if (!value(language) || !OcrLanguageInstalled(language))
        return Refuse("-ocr-lang needs installed languages joined by '+' (" + InstalledLanguageList() + ")");
      options.ocr.language = language;
    } else {
      return Refuse("unknown option '" + word + "'");
    }
  }

  // So 'xto -v -h' prints help, and 'xto -h' with no file names is not refused for lacking them.
  if (wantHelp) {
    options.action = XtoOptions::Action::Help;
    return options;
  }
  if (wantVersion) {
    options.action = XtoOptions::Action::Version;
    return options;
  }
  // 'xto a.pdf' is refused as too few names, and 'xto a b c' as too many.
  if (paths.size() != 2)
    return Refuse(paths.size() < 2 ? "a source PDF and a target text file are needed" : "too many file names");
  if (paths[0].empty() || paths[1].empty()) return Refuse("an empty file name");
  options.source = paths[0];
  options.target = paths[1];
  options.action = XtoOptions::Action::Convert;
  return options;
}

// The installed and default OCR languages and the time limit are read each time the text is built.
std::string XtoUsage() {
  return "Usage: xto [options] -enc UTF-8 SOURCE.pdf TARGET.txt\n"
         "Writes the text of a PDF document to a text file: UTF-8 without a byte-order\n"
         "mark, CR LF line ends, a form feed after each page.\n"
         "\n"
         "Options:\n"
         "  -enc UTF-8   the output encoding; UTF-8 is the only one (and the default)\n"
         "  -layout      keep the physical layout of the page\n"
         "  -f N         first page to convert (default 1)\n"
         "  -l N         last page to convert (default the last)\n"
         "  -nopgbrk     no form feed after each page\n"
         "  -ocr MODE    pages without text: auto reads them by OCR (the default), off\n"
         "               leaves them (a document with no text at all then fails with 1),\n"
         "               always reads every page by OCR, for a garbage text layer\n"
         "  -ocr-lang L  OCR languages joined by '+' (installed: " + InstalledLanguageList() + ";\n"
         "               default " + DefaultOcrLanguage() + ")\n"
         "  -v           print the version and end\n"
         "  -h, --help   print this help and end\n"
         "  --           end of options (for file names that begin with '-')\n"
         "\n"
         "The target is written to a temporary file beside it and renamed into place\n"
         "when complete (keeping its permission bits); a symbolic link keeps pointing\n"
         "to the file it names, which receives the text; a FIFO or device such as\n"
         "/dev/stdout is written in place. A read-only target is not replaced. On\n"
         "any failure but 4 no target is written and an existing one is left as it was.\n"
         "\n"
         "Exit codes:\n"
         "  0   the text was written\n"
         "  1   the source cannot be opened or is not a readable PDF, or it is a scan\n"
         "      with no text layer and OCR is off or not installed; nothing written\n"
         "  2   the target cannot be written (read-only, a directory, a full disk)\n"
         "  3   the document needs a password or forbids copying its text\n"
         "  4   the document is damaged: the pages that could be read were written\n"
         "  99  anything else: a wrong command line, a wrong page range, text\n"
         "      past 1 GiB, a run past " + std::to_string(kMaxConversionSeconds / 60) + " minutes, a signal, out of memory\n";
}
