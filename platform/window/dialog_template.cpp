/*
 * Turns dialog template text into a DialogTemplate and keeps a process-wide registry of embedded
 * resources. ForEachLine splits the text on newlines, Tokenize splits each line into bare words
 * and quoted texts, and the per-line lambda checks each line against the dialog, font, style and
 * control forms. The first line with tokens must be a dialog line. The registry sits behind one
 * mutex. It stores raw template texts and parses each one on its first lookup, caching the result.
 * String tables are parsed when registered, and icons are kept as views.
 */
#include "platform/window/dialog_template.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/text.h"

// Linear search that returns the first match in tab order.
const ControlTemplate* DialogTemplate::Find(int controlId) const {
  for (const ControlTemplate& c : controls)
    if (c.id == controlId) return &c;
  return nullptr;
}

namespace {

// Splits one line into words and quoted texts. A quoted text keeps its
// escapes resolved; `quoted` tells the two apart.
struct Token {
  std::string text;
  bool quoted = false;
};

// Appends to out. When it returns false, error says why, and out may already hold tokens from
// earlier on the line.
bool Tokenize(std::string_view line, std::vector<Token>& out, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // '#' starts a comment only where a token would begin. A bare word stops only at whitespace,
    // so a#b is one word, and inside quotes '#' is plain text.
    if (c == '#') break;
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          // A backslash at the very end of the line leaves the loop with closed still false, so it
          // is reported as unterminated text.
          if (i >= line.size()) break;
          char e = line[i++];
          switch (e) {
            case 'n': t.text += '\n'; break;
            case 'r': t.text += '\r'; break;
            case 't': t.text += '\t'; break;
            case '"': t.text += '"'; break;
            case '\\': t.text += '\\'; break;
            default: error = std::string("unknown escape \\") + e; return false;
          }
        } else {
          t.text += d;
        }
      }
      if (!closed) {
        error = "unterminated text";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text += line[i++];
    }
    out.push_back(std::move(t));
  }
  return true;
}

// Quoted tokens never count as numbers. from_chars must consume the whole word, so "12px" fails, a
// leading '+' fails, and a value outside int's range fails with an error code.
bool ToInt(const Token& t, int& value) {
  if (t.quoted) return false;
  const char* end = t.text.data() + t.text.size();
  auto [p, ec] = std::from_chars(t.text.data(), end, value);
  return ec == std::errc() && p == end;
}

std::optional<ControlKind> KindOf(std::string_view word) {
  static const std::pair<std::string_view, ControlKind> kinds[] = {
      {"static", ControlKind::Static},     {"edit", ControlKind::Edit},
      {"checkbox", ControlKind::CheckBox}, {"button", ControlKind::Button},
      {"defbutton", ControlKind::DefButton}, {"progress", ControlKind::Progress},
      {"listview", ControlKind::ListView}, {"icon", ControlKind::Icon}};
  for (const auto& [name, kind] : kinds)
    if (name == word) return kind;
  return std::nullopt;
}

std::optional<uint32_t> ControlFlagOf(std::string_view word) {
  using namespace control_flag;
  static const std::pair<std::string_view, uint32_t> flags[] = {
      {"disabled", kDisabled}, {"hidden", kHidden},     {"border", kBorder},   {"autohscroll", kAutoHScroll},
      {"multiline", kMultiLine}, {"vscroll", kVScroll}, {"readonly", kReadOnly}, {"notify", kNotify},
      {"noprefix", kNoPrefix}, {"tabstop", kTabStop}};
  for (const auto& [name, flag] : flags)
    if (name == word) return flag;
  return std::nullopt;
}

std::optional<uint32_t> StyleOf(std::string_view word) {
  using namespace dialog_style;
  static const std::pair<std::string_view, uint32_t> styles[] = {
      {"popup", kPopup},           {"visible", kVisible},         {"caption", kCaption},
      {"sysmenu", kSysMenu},       {"modalframe", kModalFrame},   {"minimizebox", kMinimizeBox},
      {"maximizebox", kMaximizeBox}, {"appwindow", kAppWindow}};
  for (const auto& [name, style] : styles)
    if (name == word) return style;
  return std::nullopt;
}

// Calls `onLine(number, tokens)` for every non-empty line; stops at the first error.
template <typename OnLine>
bool ForEachLine(std::string_view text, int& lineNumber, std::string& error, OnLine onLine) {
  // On failure lineNumber is left at the failing line, and callers report that number.
  lineNumber = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    ++lineNumber;
    std::vector<Token> tokens;
    if (!Tokenize(line, tokens, error)) return false;
    // Lines that hold only blanks or a comment are counted but not passed to onLine.
    if (!tokens.empty() && !onLine(tokens, error)) return false;
    if (end == text.size()) break;
    pos = end + 1;
  }
  return true;
}

}  // namespace

TemplateParseResult ParseDialogTemplate(std::string_view text) {
  TemplateParseResult result;
  if (text.size() > kMaxTemplateBytes) {
    result.error = "template too large";
    return result;
  }
  DialogTemplate dlg;
  bool haveHeader = false;
  auto onLine = [&](const std::vector<Token>& t, std::string& error) {
    const std::string& word = t[0].text;
    // A later dialog line is also accepted and overwrites the id, caption and size.
    if (word == "dialog") {
      if (t.size() != 5 || !ToInt(t[1], dlg.id) || !t[2].quoted || !ToInt(t[3], dlg.width) ||
          !ToInt(t[4], dlg.height)) {
        error = "expected: dialog ID \"caption\" WIDTH HEIGHT";
        return false;
      }
      dlg.caption = Utf8ToUtf16(t[2].text);
      haveHeader = true;
      return true;
    }
    if (!haveHeader) {
      error = "the first line must be the dialog line";
      return false;
    }
    if (word == "font") {
      if (t.size() != 3 || !ToInt(t[1], dlg.fontPoints) || !t[2].quoted || dlg.fontPoints <= 0) {
        error = "expected: font POINTS \"face\"";
        return false;
      }
      dlg.fontFace = Utf8ToUtf16(t[2].text);
      return true;
    }
    // Both keywords use the same table and OR into dlg.style. kAppWindow's bit 16 keeps the
    // extended bit apart from the others. Names are matched case-sensitively.
    if (word == "style" || word == "exstyle") {
      for (size_t i = 1; i < t.size(); ++i) {
        auto style = StyleOf(t[i].text);
        // A quoted word is rejected even when it spells a style name.
        if (!style || t[i].quoted) {
          error = "unknown style " + t[i].text;
          return false;
        }
        dlg.style |= *style;
      }
      return true;
    }
    if (word == "control") {
      ControlTemplate c;
      // The size check comes first, so t[2] through t[7] are read only when they exist. A shorter
      // line gets the usage message.
      auto kind = t.size() >= 8 ? KindOf(t[1].text) : std::nullopt;
      if (!kind || !ToInt(t[2], c.id) || !t[3].quoted || !ToInt(t[4], c.x) || !ToInt(t[5], c.y) ||
          !ToInt(t[6], c.width) || !ToInt(t[7], c.height)) {
        error = "expected: control KIND ID \"text\" X Y WIDTH HEIGHT [flags]";
        return false;
      }
      c.kind = *kind;
      c.text = Utf8ToUtf16(t[3].text);
      for (size_t i = 8; i < t.size(); ++i) {
        auto flag = ControlFlagOf(t[i].text);
        if (!flag || t[i].quoted) {
          error = "unknown flag " + t[i].text;
          return false;
        }
        c.flags |= *flag;
      }
      // Controls without an id (kNoControlId) may repeat, but every other id must be unique. The
      // check uses a linear Find, so the work grows with the square of the control count, bounded
      // by kMaxTemplateControls.
      if (c.id != kNoControlId && dlg.Find(c.id)) {
        error = "duplicate control id " + std::to_string(c.id);
        return false;
      }
      if (dlg.controls.size() >= kMaxTemplateControls) {
        error = "too many controls";
        return false;
      }
      dlg.controls.push_back(std::move(c));
      return true;
    }
    error = "unknown line " + word;
    return false;
  };
  // On failure ForEachLine has already filled errorLine and error, and result.dialog stays empty.
  if (!ForEachLine(text, result.errorLine, result.error, onLine)) return result;
  if (!haveHeader) {
    // An errorLine of 0 means the error is not tied to one line.
    result.errorLine = 0;
    result.error = "no dialog line";
    return result;
  }
  result.errorLine = 0;
  result.dialog = std::move(dlg);
  return result;
}

namespace {

// All string_view members point into the registered resource bytes; no copies are kept.
struct Registry {
  std::mutex mutex;
  std::map<int, std::string_view> templateTexts;
  std::map<int, std::unique_ptr<DialogTemplate>> templates;  // parsed on first use
  // Replaced templates stay alive: callers may still hold pointers to them.
  std::vector<std::unique_ptr<DialogTemplate>> retired;
  std::map<int, std::u16string> strings;
  std::map<int, std::string_view> icons;
};

Registry& TheRegistry() {
  // Never destroyed, so lookups made while other statics are being destroyed still find it.
  static Registry* registry = new Registry();  // used until the process ends
  return *registry;
}

// Runs with the registry mutex held. Each line is applied as it is parsed, so lines before a bad
// line stay registered, and a later entry with the same number overwrites an earlier one. Errors
// go only to standard error.
void AddStringTable(Registry& r, std::string_view text) {
  int lineNumber = 0;
  std::string error;
  bool ok = ForEachLine(text, lineNumber, error, [&](const std::vector<Token>& t, std::string& err) {
    int id = 0;
    if (t.size() != 2 || !ToInt(t[0], id) || !t[1].quoted) {
      err = "expected: NUMBER \"text\"";
      return false;
    }
    r.strings[id] = Utf8ToUtf16(t[1].text);
    return true;
  });
  if (!ok) std::fprintf(stderr, "string table, line %d: %s\n", lineNumber, error.c_str());
}

}  // namespace

void RegisterResources(const EmbeddedResource* resources, size_t count) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (size_t i = 0; i < count; ++i) {
    const EmbeddedResource& res = resources[i];
    switch (res.kind) {
      case ResourceKind::DialogTemplate:
        // The new text replaces the old one, and any cached parse is moved to retired, so the next
        // FindDialogTemplate parses the new text while old pointers stay valid.
        r.templateTexts[res.id] = res.bytes;
        if (auto it = r.templates.find(res.id); it != r.templates.end()) {
          r.retired.push_back(std::move(it->second));
          r.templates.erase(it);
        }
        break;
      // String tables ignore res.id, and each table is merged into the one strings map.
      case ResourceKind::StringTable: AddStringTable(r, res.bytes); break;
      case ResourceKind::IconPng: r.icons[res.id] = res.bytes; break;
    }
  }
}

const DialogTemplate* FindDialogTemplate(int id) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.templates.find(id); it != r.templates.end()) return it->second.get();
  auto text = r.templateTexts.find(id);
  if (text == r.templateTexts.end()) return nullptr;
  // Parsing runs under the lock, so concurrent lookups of the same number parse it only once.
  TemplateParseResult parsed = ParseDialogTemplate(text->second);
  if (!parsed) {
    std::fprintf(stderr, "dialog template %d, line %d: %s\n", id, parsed.errorLine, parsed.error.c_str());
    // Dropping the text makes later lookups return nullptr without parsing or reporting again,
    // until the number is registered anew.
    r.templateTexts.erase(text);
    return nullptr;
  }
  auto& slot = r.templates[id];
  slot = std::make_unique<DialogTemplate>(std::move(*parsed.dialog));
  return slot.get();
}

std::u16string LoadResourceString(int id) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.strings.find(id);
  // Returns a copy, so the caller holds nothing that points into the map once the lock is
  // released.
  return it == r.strings.end() ? std::u16string() : it->second;
}

std::string_view LoadIconBytes(int id) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.icons.find(id);
  return it == r.icons.end() ? std::string_view() : it->second;
}
