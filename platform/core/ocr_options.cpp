/*
 * Turns OCR modes into words and back, finds the Tesseract data directory and its installed
 * languages, and picks a default language from the locale. Each language query lists the data
 * directory afresh, so languages installed while the program runs are seen.
 */
#include "platform/core/ocr_options.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>

namespace {
constexpr std::string_view kDataSuffix = ".traineddata";

// The locale's two-letter language in Tesseract's three-letter words, for
// the languages Debian packages most often installed beside English.
struct LocaleLanguage {
  std::string_view locale;
  std::string_view tesseract;
};
constexpr LocaleLanguage kLocaleLanguages[] = {
    {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"}, {"nl", "nld"}, {"pt", "por"},
    {"pl", "pol"}, {"sv", "swe"}, {"da", "dan"}, {"fi", "fin"}, {"cs", "ces"}, {"ru", "rus"},
};

std::string LocaleName() {
  // The first variable that is set and non-empty wins, in the POSIX order of precedence.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}
}  // namespace

std::string_view OcrModeWord(OcrMode mode) {
  switch (mode) {
    case OcrMode::Auto: return "auto";
    case OcrMode::Off: return "off";
    case OcrMode::Always: return "always";
  }
  // Reached only for a value outside the enum, which reads as auto.
  return "auto";
}

std::optional<OcrMode> OcrModeOfWord(std::string_view word) {
  for (OcrMode mode : {OcrMode::Auto, OcrMode::Off, OcrMode::Always})
    if (word == OcrModeWord(mode)) return mode;
  return std::nullopt;
}

std::string OcrDataDirectory() {
  // Tesseract's own variable; it names the data directory itself in version 5.
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  if (prefix && *prefix) {
    std::string directory = prefix;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
  }
  return std::string(kDefaultOcrDataDirectory);
}

std::vector<std::string> InstalledOcrLanguages() {
  std::vector<std::string> languages;
  DIR* directory = ::opendir(OcrDataDirectory().c_str());
  if (!directory) return languages;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    // A name must be longer than the suffix, so a file named just ".traineddata" is skipped.
    if (name.size() <= kDataSuffix.size() || !name.ends_with(kDataSuffix)) continue;
    const std::string_view language = name.substr(0, name.size() - kDataSuffix.size());
    if (language != kOrientationDataName) languages.emplace_back(language);
  }
  ::closedir(directory);
  std::sort(languages.begin(), languages.end());
  return languages;
}

bool OcrLanguageInstalled(std::string_view language) {
  // An oversized list is refused before the directory is read.
  if (language.empty() || language.size() > kMaxOcrLanguageBytes) return false;
  const std::vector<std::string> installed = InstalledOcrLanguages();
  // E.g. "eng+deu" checks "eng", then "deu"; "+eng" fails on its empty first word.
  while (!language.empty()) {
    const size_t plus = language.find('+');
    const std::string_view word = language.substr(0, plus);
    if (std::find(installed.begin(), installed.end(), word) == installed.end()) return false;
    language = plus == std::string_view::npos ? std::string_view() : language.substr(plus + 1);
    // "eng+" names an empty language.
    if (plus != std::string_view::npos && language.empty()) return false;
  }
  return true;
}

std::string DefaultOcrLanguage() {
  const std::vector<std::string> installed = InstalledOcrLanguages();
  const auto has = [&](std::string_view word) {
    return std::find(installed.begin(), installed.end(), word) != installed.end();
  };
  const std::string locale = LocaleName();
  std::string language;
  for (const LocaleLanguage& row : kLocaleLanguages)
    if (locale.starts_with(row.locale) && has(row.tesseract)) language = row.tesseract;
  if (has("eng")) language = language.empty() ? "eng" : language + "+eng";
  // With no locale match and no English, the first installed language in sorted order; with none
  // installed, "eng".
  if (language.empty() && !installed.empty()) language = installed.front();
  return language.empty() ? "eng" : language;
}
