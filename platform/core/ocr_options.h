// Reading pictures of text (OCR): when it is done, in which languages, and
// where the language data lies. The engine, the workers and the sandbox all
// need these facts; the reading itself is the OCR module's (filters/ocr).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// auto: pages without text and image files; off: never (a scanned document
// then fails with no-text-layer); always: every page, for documents whose
// text layer is garbage.
enum class OcrMode : uint8_t { Auto = 0, Off = 1, Always = 2 };

struct OcrOptions {
  OcrMode mode = OcrMode::Auto;
  std::string language;  // Tesseract's words joined by '+' ("eng+deu"); empty: DefaultOcrLanguage()
  bool operator==(const OcrOptions&) const = default;
};

// "auto", "off", "always".
std::string_view OcrModeWord(OcrMode mode);
std::optional<OcrMode> OcrModeOfWord(std::string_view word);

// Where the Debian packages tesseract-ocr-LANG put their data, unless
// TESSDATA_PREFIX names another directory.
constexpr std::string_view kDefaultOcrDataDirectory = "/usr/share/tesseract-ocr/5/tessdata";
// The data of orientation detection, not a language to read.
constexpr std::string_view kOrientationDataName = "osd";
// Longest language list accepted ("eng+deu+fra..."); a bound for the
// worker protocol and the settings file.
constexpr size_t kMaxOcrLanguageBytes = 64;

std::string OcrDataDirectory();
// The languages installed (file names without ".traineddata"), sorted,
// without the orientation data.
std::vector<std::string> InstalledOcrLanguages();
// The locale's language when installed (LC_ALL, LC_MESSAGES, LANG: "de_DE"
// reads German), with English when installed; "eng" when nothing is.
std::string DefaultOcrLanguage();
// True when every word of `language` ("eng+deu") is installed.
bool OcrLanguageInstalled(std::string_view language);
