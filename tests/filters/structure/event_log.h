// A receiver that keeps what a filter said about its text, in the shapes the
// tests compare: headings, list items, table cells, sections, links, images,
// metadata, and whether blocks and sections nested as they must.
#pragma once
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filters/core/chunk_filter.h"
#include "filters/core/registry.h"
#include "platform/core/text.h"

struct EventLog final : StreamReceiver {
  struct Heading {
    int level;
    std::string text;
    bool operator==(const Heading&) const = default;
  };
  struct Item {
    int level;
    std::string label, text;
    bool operator==(const Item&) const = default;
  };
  struct Cell {
    std::string text;
    int colSpan = 1, rowSpan = 1;
  };
  using Table = std::vector<std::vector<Cell>>;
  struct Section {
    stream::SectionKind kind;
    std::string label, text;
  };

  // Deques: an open block's text is written through a pointer into them.
  std::deque<Heading> headings;
  std::deque<Item> items;
  std::deque<Table> tables;      // outermost tables only
  std::deque<Section> sections;  // every section but pages, in order of beginning
  int64_t pages = 0;             // the last page number begun
  std::deque<std::pair<std::string, std::string>> links;    // target, text
  std::vector<std::pair<std::string, std::string>> images;  // alt, name
  std::map<std::string, std::string> metadata;
  std::string text;        // all text, layout included: the plain view
  std::string structured;  // text without layout
  std::string nestingError;

  bool Chunk(CHUNK_BREAKTYPE breakType) override {
    if (!text.empty() && breakType != CHUNK_NO_BREAK) text += '\n';
    if (!structured.empty() && breakType != CHUNK_NO_BREAK) structured += '\n';
    return true;
  }
  bool Text(std::string_view utf8) override {
    text += utf8;
    if (layout_ > 0) return true;
    structured += utf8;
    for (std::string* sink : open_) *sink += utf8;
    return true;
  }
  bool Event(const stream::Event& e) override {
    using stream::EventKind;
    switch (e.kind) {
      case EventKind::BeginLayout: ++layout_; break;
      case EventKind::EndLayout:
        if (--layout_ < 0) Fail("layout ends unopened");
        break;
      case EventKind::Metadata: metadata[e.name] = e.text; break;
      case EventKind::Image: images.emplace_back(e.text, e.name); break;
      case EventKind::BeginLink:
        links.emplace_back(e.name, "");
        Open("link", &links.back().second);
        break;
      case EventKind::EndLink: Close("link"); break;
      case EventKind::BeginBlock: BeginBlock(e); break;
      case EventKind::EndBlock: Close(std::string(stream::BlockKindName(e.block))); break;
      case EventKind::BeginSection:
        if (e.section == stream::SectionKind::Page) {
          if (e.number != pages + 1) Fail("page " + std::to_string(e.number) + " after " + std::to_string(pages));
          pages = e.number;
          Open("page", nullptr);
        } else {
          // A nested document counts its own pages.
          if (e.section == stream::SectionKind::Attachment || e.section == stream::SectionKind::Embedded) {
            outerPages_.push_back(pages);
            pages = 0;
          }
          sections.push_back({e.section, e.label, ""});
          Open(std::string(stream::SectionKindName(e.section)), &sections.back().text);
        }
        break;
      case EventKind::EndSection:
        Close(std::string(stream::SectionKindName(e.section)));
        if ((e.section == stream::SectionKind::Attachment || e.section == stream::SectionKind::Embedded) &&
            !outerPages_.empty()) {
          pages = outerPages_.back();
          outerPages_.pop_back();
        }
        break;
    }
    return true;
  }
  // Checks at the end that everything begun has ended.
  void Finish() {
    if (!stack_.empty()) Fail(stack_.back().name + " never ends");
    if (layout_ != 0) Fail("layout never ends");
  }

 private:
  struct OpenEntry {
    std::string name;
    std::string* text;
  };
  void BeginBlock(const stream::Event& e) {
    using stream::BlockKind;
    const std::string name(stream::BlockKindName(e.block));
    std::string* target = nullptr;
    if (e.block == BlockKind::Heading) {
      headings.push_back({e.level, ""});
      target = &headings.back().text;
    } else if (e.block == BlockKind::ListItem) {
      items.push_back({e.level, e.label, ""});
      target = &items.back().text;
    } else if (e.block == BlockKind::Table) {
      if (++tableDepth_ == 1) tables.emplace_back();
    } else if (e.block == BlockKind::Row && tableDepth_ == 1) {
      tables.back().emplace_back();
    } else if (e.block == BlockKind::Cell && tableDepth_ == 1 && !tables.back().empty()) {
      tables.back().back().push_back({"", e.colSpan, e.rowSpan});
      target = &tables.back().back().back().text;
    }
    Open(name, target);
  }
  void Open(std::string name, std::string* target) {
    stack_.push_back({std::move(name), target});
    if (target) open_.push_back(target);
  }
  void Close(const std::string& name) {
    if (stack_.empty() || stack_.back().name != name) {
      Fail(name + " ends while " + (stack_.empty() ? std::string("nothing") : stack_.back().name) + " is open");
      return;
    }
    if (stack_.back().text) open_.pop_back();
    if (name == "table") --tableDepth_;
    stack_.pop_back();
  }
  void Fail(const std::string& what) {
    if (nestingError.empty()) nestingError = what;
  }
  std::vector<OpenEntry> stack_;
  std::vector<std::string*> open_;
  int layout_ = 0;
  int tableDepth_ = 0;
  std::vector<int64_t> outerPages_;
};

// The events of the document at `path` (its extension picks the filter),
// read to the end; `code` is what Stream returned.
struct StreamedDocument {
  HRESULT code = E_FAIL;
  EventLog log;
};
inline StreamedDocument StreamDocument(const std::string& path) {
  StreamedDocument out;
  const std::u16string name = Utf8ToUtf16(path);
  IFilter* filter = nullptr;
  if (FAILED(CreateFilterForType(FilterTypeOfPath(name), name.c_str(), &filter)) || !filter) return out;
  std::unique_ptr<IFilter, void (*)(IFilter*)> owned(filter, [](IFilter* f) { f->Release(); });
  uint32_t flags = 0;
  if (FAILED(out.code = filter->Init(0, 0, nullptr, &flags))) return out;
  auto* chunks = dynamic_cast<ChunkFilter*>(filter);
  if (!chunks) return out;
  out.code = chunks->Stream(out.log);
  out.log.Finish();
  return out;
}
