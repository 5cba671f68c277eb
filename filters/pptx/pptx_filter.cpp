#include "pptx_filter.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "filters/core/filter_input.h"
#include "filters/embedded/embedded_documents.h"
#include "filters/core/registry.h"
#include "filters/zipxml/block_builder.h"
#include "filters/core/list_numbers.h"
#include "filters/zipxml/package_metadata.h"
#include "filters/zipxml/opc.h"
#include "filters/zipxml/package_types.h"
#include "filters/zipxml/sniff.h"
#include "filters/zipxml/xml_reader.h"

namespace {
// Slides we read from one presentation.
constexpr size_t kMaxSlides = 100000;
// SmartArt data parts read per slide.
constexpr size_t kMaxDiagramsPerSlide = 64;
// Chart parts read per slide, and the names kept from one chart.
constexpr size_t kMaxChartsPerSlide = 64;
constexpr size_t kMaxChartNames = 10000;
// Comment parts read per slide.
constexpr size_t kMaxCommentParts = 16;
// Columns or rows one table cell may say it spans.
constexpr long kMaxCellSpan = 1024;

bool IsP(std::string_view ns) { return NsIs(ns, "/presentationml/2006/main") || NsIs(ns, "/ooxml/presentationml/main"); }
bool IsA(std::string_view ns) { return NsIs(ns, "/drawingml/2006/main") || NsIs(ns, "/ooxml/drawingml/main"); }
bool IsDiagram(std::string_view ns) { return NsIs(ns, "/drawingml/2006/diagram") || NsIs(ns, "/ooxml/drawingml/diagram"); }
bool IsChart(std::string_view ns) { return NsIs(ns, "/drawingml/2006/chart") || NsIs(ns, "/ooxml/drawingml/chart"); }

std::string_view RelId(const XmlElement& e, std::string_view local) { return e.attributes.Get("/relationships", local); }

// Automatic numbering of a text body's paragraphs (a:buAutoNum): one count
// per indent level, continued by the next numbered paragraph of that level
// and scheme, ended by an unnumbered paragraph of that level.
class AutoNumbers {
 public:
  static constexpr int kLevels = 9;
  void Reset() {
    for (auto& level : levels_) level = {};
  }
  // The label of a numbered paragraph at `level`.
  std::string Next(int level, std::string_view scheme, long startAt) {
    Level& l = levels_[level];
    if (l.active && l.scheme == scheme) ++l.count;
    else l = {true, std::string(scheme), startAt};
    for (int deeper = level + 1; deeper < kLevels; ++deeper) levels_[deeper] = {};
    return Label(scheme, l.count);
  }
  void Unnumbered(int level) { levels_[level] = {}; }

 private:
  struct Level {
    bool active = false;
    std::string scheme;
    long count = 0;
  };
  static std::string Label(std::string_view scheme, long n) {
    NumberStyle style = NumberStyle::Decimal;
    if (scheme.starts_with("romanLc")) style = NumberStyle::LowerRoman;
    else if (scheme.starts_with("romanUc")) style = NumberStyle::UpperRoman;
    else if (scheme.starts_with("alphaLc")) style = NumberStyle::LowerLetter;
    else if (scheme.starts_with("alphaUc")) style = NumberStyle::UpperLetter;
    const std::string number = FormatListNumber(n, style);
    if (scheme.ends_with("ParenBoth")) return "(" + number + ")";
    if (scheme.ends_with("ParenR")) return number + ")";
    if (scheme.ends_with("Plain")) return number;
    return number + ".";
  }
  Level levels_[kLevels];
};

// A layout or master contributes only the text outside its placeholders
// (whose text is the prompts "Click to edit Master title style" and the like).
enum class SlidePartKind { Slide, Notes, Diagram, Layout, Comments };

// DrawingML text of a slide, a notes slide or a SmartArt data part. On a
// slide the title placeholder's text is a heading; each comment of a
// comments part is a section of its own.
class SlideReader final : public XmlHandler {
 public:
  SlideReader(BlockBuilder& out, ChunkSink& sink, SlidePartKind kind) : out_(out), sink_(sink), kind_(kind) {}

  XmlAction Start(const XmlElement& e) override {
    const std::string_view n = e.local;
    Tag tag = Tag::Other;
    if (IsA(e.ns)) {
      if (n == "p") {
        out_.BeginParagraph();
        paragraphLevel_ = 0;
        paragraphNumbered_ = false;
        tag = Tag::P;
      } else if (n == "pPr") {
        paragraphLevel_ = int(AttributeNumber(e.attributes.Get("", "lvl"), 0));
        if (paragraphLevel_ >= AutoNumbers::kLevels) paragraphLevel_ = AutoNumbers::kLevels - 1;
        tag = Tag::ParagraphProps;
      } else if (n == "buAutoNum" && !tags_.empty() && tags_.back() == Tag::ParagraphProps) {
        paragraphNumbered_ = true;
        const std::string label =
            numbers_.Next(paragraphLevel_, e.attributes.Get("", "type"), AttributeNumber(e.attributes.Get("", "startAt"), 1));
        if (!excluded_) out_.TextUtf8(label + " ");
        return XmlAction::Skip;
      } else if (n == "txBody") {
        numbers_.Reset();
      } else if (n == "t") {
        tag = Tag::T;
      } else if (n == "br") {
        if (!excluded_) out_.Text(u'\n');
        return XmlAction::Skip;
      } else if (n == "tbl") {
        out_.BeginTable();
        tag = Tag::Table;
      } else if (n == "tr") {
        out_.BeginRow();
        tag = Tag::Row;
      } else if (n == "tc") {
        // A cell a merge covers shows in the plain layout alone.
        const bool covered = e.attributes.Get("", "hMerge") == "1" || e.attributes.Get("", "vMerge") == "1";
        out_.BeginCell(covered ? BlockBuilder::CellKind::Covered : BlockBuilder::CellKind::Own);
        const long columns = AttributeNumber(e.attributes.Get("", "gridSpan"), 1);
        const long rows = AttributeNumber(e.attributes.Get("", "rowSpan"), 1);
        if (!covered && (columns > 1 || rows > 1))
          out_.CellSpan(int32_t(std::min(columns, kMaxCellSpan)), int32_t(std::min(rows, kMaxCellSpan)));
        tag = Tag::Cell;
      } else if (n == "rPr" || n == "endParaRPr" || n == "bodyPr" || n == "lstStyle" ||
                 n == "tblPr" || n == "tblGrid" || n == "tcPr" || n == "spPr" || n == "extLst") {
        return XmlAction::Skip;
      }
    } else if (IsChart(e.ns) && n == "chart") {
      const std::string id(RelId(e, "id"));
      if (!id.empty() && charts.size() < kMaxChartsPerSlide) charts.push_back(id);
      return XmlAction::Skip;
    } else if (IsP(e.ns)) {
      if (n == "sp" || n == "graphicFrame") {
        excluded_ = false;
        titleShape_ = false;
        tag = Tag::Shape;
      } else if (n == "ph" && kind_ == SlidePartKind::Slide) {
        const std::string_view type = e.attributes.Get("", "type");
        titleShape_ = type == "title" || type == "ctrTitle";
        return XmlAction::Skip;
      } else if (n == "ph" && kind_ == SlidePartKind::Layout) {
        excluded_ = true;
        return XmlAction::Skip;
      } else if (kind_ == SlidePartKind::Comments && n == "cm") {
        out_.Flush();
        sink_.BeginSection(stream::SectionKind::Comment);
        out_.BeginParagraph();
        tag = Tag::Comment;
      } else if (kind_ == SlidePartKind::Comments && n == "text") {
        tag = Tag::T;
      } else if (n == "ph" && kind_ == SlidePartKind::Notes) {
        // A notes page shows the slide image, its number, header, footer and
        // date as placeholders too; only the notes body is the speaker's text.
        const std::string_view type = e.attributes.Get("", "type");
        if (type == "sldImg" || type == "sldNum" || type == "hdr" || type == "ftr" || type == "dt") excluded_ = true;
        return XmlAction::Skip;
      } else if (n == "txBody") {
        if (excluded_) return XmlAction::Skip;
        numbers_.Reset();
        if (titleShape_ && !inHeading_) {
          out_.Flush();
          sink_.BeginBlock(stream::BlockKind::Heading, 2);
          inHeading_ = true;
        }
      } else if (n == "extLst" || n == "timing" || n == "transition" || n == "clrMapOvr" || n == "txStyles" ||
                 n == "clrMap" || n == "hf") {
        return XmlAction::Skip;
      }
    } else if (IsDiagram(e.ns)) {
      if (n == "relIds") {
        const std::string id(RelId(e, "dm"));
        if (!id.empty() && diagrams.size() < kMaxDiagramsPerSlide) diagrams.push_back(id);
        return XmlAction::Skip;
      }
      if (n == "prSet" || n == "spPr" || n == "cxnLst" || n == "bg" || n == "whole" || n == "extLst")
        return XmlAction::Skip;
    }
    tags_.push_back(tag);
    return XmlAction::Enter;
  }

  void End(std::string_view, std::string_view) override {
    const Tag tag = tags_.empty() ? Tag::Other : tags_.back();
    if (!tags_.empty()) tags_.pop_back();
    switch (tag) {
      case Tag::P:
        if (!paragraphNumbered_) numbers_.Unnumbered(paragraphLevel_);
        out_.EndParagraph();
        break;
      case Tag::Table: out_.EndTable(); break;
      case Tag::Row: out_.EndRow(); break;
      case Tag::Cell: out_.EndCell(); break;
      case Tag::Comment:
        out_.EndParagraph();
        out_.Flush();
        sink_.EndSection(stream::SectionKind::Comment);
        break;
      case Tag::Shape:
        if (inHeading_) {
          out_.Flush();
          sink_.EndBlock(stream::BlockKind::Heading);
          inHeading_ = false;
        }
        titleShape_ = false;
        break;
      default: break;
    }
  }

  void Text(std::string_view utf8) override {
    if (!excluded_ && !tags_.empty() && tags_.back() == Tag::T) out_.TextUtf8(utf8);
  }

  std::vector<std::string> diagrams;  // SmartArt data relationship ids, in tree order
  std::vector<std::string> charts;    // chart relationship ids, in tree order

 private:
  enum class Tag : unsigned char { Other, P, ParagraphProps, T, Table, Row, Cell, Shape, Comment };
  BlockBuilder& out_;
  ChunkSink& sink_;
  AutoNumbers numbers_;
  int paragraphLevel_ = 0;
  bool paragraphNumbered_ = false;
  SlidePartKind kind_;
  std::vector<Tag> tags_;
  bool excluded_ = false;
  bool titleShape_ = false;  // the shape is the slide's title placeholder
  bool inHeading_ = false;
};

// A chart's title, its category names and its series names, as the chart
// shows them: an empty title shows "Chart Title", or the series name when
// there is one series.
class ChartReader final : public XmlHandler {
 public:
  XmlAction Start(const XmlElement& e) override {
    if (!IsChart(e.ns) && !IsA(e.ns)) return XmlAction::Enter;
    const std::string_view n = e.local;
    if (IsChart(e.ns)) {
      if (n == "title" && series_ == 0 && !inSeries_) {
        hasTitle_ = true;
        inTitle_ = true;
      } else if (n == "autoTitleDeleted") {
        titleDeleted_ = e.attributes.Get("", "val") == "1" || e.attributes.Get("", "val") == "true";
      } else if (n == "ser") {
        inSeries_ = true;
        ++series_;
      } else if (n == "tx" && inSeries_) {
        inSeriesName_ = true;
      } else if (n == "cat" && inSeries_) {
        inCategories_ = true;
      } else if (n == "v") {
        inValue_ = true;
        value_.clear();
      } else if (n == "spPr" || n == "txPr" || n == "val" || n == "xVal" || n == "yVal" || n == "extLst" ||
                 n == "dLbls" || n == "valAx" || n == "externalData") {
        return XmlAction::Skip;
      }
    } else if (n == "t" && inTitle_) {
      inTitleText_ = true;
    } else if (n == "p" && inTitle_ && !title_.empty()) {
      title_ += ' ';
    }
    return XmlAction::Enter;
  }

  void End(std::string_view ns, std::string_view local) override {
    if (IsA(ns) && local == "t") inTitleText_ = false;
    if (!IsChart(ns)) return;
    if (local == "title") inTitle_ = false;
    else if (local == "ser") inSeries_ = false;
    else if (local == "tx") inSeriesName_ = false;
    else if (local == "cat") inCategories_ = false;
    else if (local == "v" && inValue_) {
      inValue_ = false;
      if (inSeriesName_ && seriesNames_.size() < kMaxChartNames) seriesNames_.push_back(value_);
      else if (inCategories_ && series_ == 1 && categories_.size() < kMaxChartNames) categories_.push_back(value_);
    }
  }

  void Text(std::string_view utf8) override {
    if (inValue_) value_ += utf8;
    else if (inTitleText_) title_ += utf8;
  }

  // The chart's text into `out`: title, categories, series names.
  void Emit(BlockBuilder& out) const {
    std::string title = title_;
    if (title.empty() && hasTitle_ && !titleDeleted_)
      title = series_ == 1 && !seriesNames_.empty() ? seriesNames_[0] : "Chart Title";
    auto line = [&](const std::vector<std::string>& names) {
      if (names.empty()) return;
      out.BeginParagraph();
      for (size_t i = 0; i < names.size(); ++i) {
        if (i) out.Text(u'\t');
        out.TextUtf8(names[i]);
      }
      out.EndParagraph();
    };
    if (!title.empty()) line({title});
    line(categories_);
    line(seriesNames_);
  }

 private:
  std::string title_, value_;
  std::vector<std::string> categories_, seriesNames_;
  size_t series_ = 0;
  bool hasTitle_ = false, titleDeleted_ = false;
  bool inTitle_ = false, inTitleText_ = false, inSeries_ = false, inSeriesName_ = false, inCategories_ = false,
       inValue_ = false;
};

class SlideListReader final : public XmlHandler {
 public:
  XmlAction Start(const XmlElement& e) override {
    if (!sawRoot) {
      sawRoot = true;
      if (!IsP(e.ns) || e.local != "presentation") return XmlAction::Stop;
      isPresentation = true;
    }
    if (IsP(e.ns) && e.local == "sldId") {
      if (ids.size() < kMaxSlides) ids.emplace_back(RelId(e, "id"));
      return XmlAction::Skip;
    }
    if (IsP(e.ns) && (e.local == "notesMasterIdLst" || e.local == "handoutMasterIdLst" || e.local == "sldMasterIdLst" ||
                      e.local == "defaultTextStyle" || e.local == "extLst"))
      return XmlAction::Skip;
    return XmlAction::Enter;
  }
  std::vector<std::string> ids;
  bool sawRoot = false;
  bool isPresentation = false;
};

// Parts already read, by the name they are stored under: each part of a
// presentation gives its text once, however many slides name it.
class ReadOnce {
 public:
  explicit ReadOnce(const ZipPackage& package) : package_(package) {}
  // The stored name of a part not read before (marking it read), or empty.
  std::string First(std::string_view target) {
    std::string part = package_.StoredName(target);
    if (part.empty() || !read_.insert(part).second) return {};
    return part;
  }

 private:
  const ZipPackage& package_;
  std::unordered_set<std::string> read_;
};

// Reads one part; SmartArt data parts and charts it names are read where
// they stand in the tree, after the shape's own text. `rels` are the part's
// relationships when the caller has them.
HRESULT ReadSlidePart(ZipPackage& package, const std::string& part, SlidePartKind kind, BlockBuilder& out,
                      ChunkSink& sink, ReadOnce& once, const Relationships* rels = nullptr) {
  SlideReader reader(out, sink, kind);
  const XmlResult result = ParsePart(package, part, reader, {.markupCompatibility = true});
  out.Flush();
  if (!result.ok()) return XmlResultCode(result);
  // SmartArt data parts name no further parts of their own: no cycles.
  if ((reader.diagrams.empty() && reader.charts.empty()) || kind == SlidePartKind::Diagram) return S_OK;
  Relationships own;
  if (!rels) {
    if (const XmlResult r = ReadRelationships(package, part, own); !r.ok()) return XmlResultCode(r);
    rels = &own;
  }
  for (const auto& id : reader.diagrams) {
    const Relationship* rel = rels->ById(id);
    if (!rel || rel->external) continue;
    const std::string diagram = once.First(rel->target);
    if (diagram.empty()) continue;
    if (const HRESULT hr = ReadSlidePart(package, diagram, SlidePartKind::Diagram, out, sink, once); FAILED(hr)) return hr;
  }
  // Charts: a damaged chart part costs its names, not the slide.
  for (const auto& id : reader.charts) {
    const Relationship* rel = rels->ById(id);
    if (!rel || rel->external) continue;
    const std::string chart = once.First(rel->target);
    if (chart.empty()) continue;
    ChartReader names;
    if (ParsePart(package, chart, names, {.markupCompatibility = true}).ok()) names.Emit(out);
  }
  out.Flush();
  return S_OK;
}

std::string MainPartName(ZipPackage& package) {
  return FindMainPart(package, kPresentationMainPartTypes);
}

// Reads a presentation a slide at a time (with its notes, comments, and the
// layout and master it brings first), so the text held stays about one
// slide's.
class PptxReader {
 public:
  // `bytes` must outlive the reader.
  HRESULT Start(std::string_view bytes) {
    if (const HRESULT hr = OpenDocumentPackage(bytes, package_); FAILED(hr)) return hr;
    const std::string main = MainPartName(package_);
    if (main.empty()) return FILTER_E_UNKNOWNFORMAT;
    SlideListReader list;
    if (const XmlResult r = ParsePart(package_, main, list); !r.ok() && list.isPresentation) return XmlResultCode(r);
    if (!list.isPresentation) return FILTER_E_UNKNOWNFORMAT;
    Relationships rels;
    if (const XmlResult r = ReadRelationships(package_, main, rels); !r.ok()) return XmlResultCode(r);
    slides_.reserve(list.ids.size());
    for (const auto& id : list.ids) {
      const Relationship* rel = rels.ById(id);
      // A slide the list names but the package lacks is a damaged package;
      // the slides before it are still read.
      if (!rel || rel->external || !package_.Has(rel->target)) {
        missing_ = true;
        break;
      }
      slides_.push_back(rel->target);
    }
    return S_OK;
  }

  // Reads slides until the sink holds `heldChars` code units: S_OK while
  // there is more, then S_FALSE or the failure (the text before it kept).
  HRESULT Continue(ChunkSink& sink, size_t heldChars) {
    BlockBuilder out(sink);
    if (first_ && next_ == 0 && !done_) {
      EmitCoreProperties(package_, sink);
      sink.Metadata("slides", std::to_string(slides_.size()));
    }
    while (next_ < slides_.size()) {
      if (sink.HeldChars() >= heldChars) return S_OK;
      // A hostile list may name one large slide over and over: read each once.
      const std::string slide = once_.First(slides_[next_++]);
      if (slide.empty()) continue;
      if (!first_) {
        sink.BeginLayout();
        out.BlankLine();
        sink.EndLayout();
      }
      first_ = false;
      sink.BeginSection(stream::SectionKind::Slide, int64_t(next_));
      const HRESULT hr = ReadSlide(slide, out, sink);
      sink.EndSection(stream::SectionKind::Slide);
      if (FAILED(hr)) return Done(hr);
      if (sink.Full()) return Done(E_OUTOFMEMORY);
    }
    if (done_) return S_FALSE;
    if (missing_) return Done(FILTER_E_UNKNOWNFORMAT);
    // Embedded documents last, after the host's own text.
    EmitEmbeddedDocuments(package_, "ppt/embeddings/", sink);
    return Done(S_FALSE);
  }

 private:
  HRESULT Done(HRESULT hr) {
    done_ = true;
    slides_.clear();
    next_ = 0;
    missing_ = false;
    return hr;
  }

  HRESULT ReadSlide(const std::string& slide, BlockBuilder& out, ChunkSink& sink) {
    Relationships slideRels;
    if (const XmlResult r = ReadRelationships(package_, slide, slideRels); !r.ok()) return XmlResultCode(r);
    if (const HRESULT hr = ReadSlidePart(package_, slide, SlidePartKind::Slide, out, sink, once_, &slideRels); FAILED(hr))
      return hr;
    if (const Relationship* notes = slideRels.FirstOfType("notesSlide"))
      if (const std::string part = once_.First(notes->target); !part.empty()) {
        // Gathered apart: a notes page without text is no Notes section.
        ChunkSink notesSink;
        BlockBuilder notesOut(notesSink);
        const HRESULT hr = ReadSlidePart(package_, part, SlidePartKind::Notes, notesOut, notesSink, once_);
        const bool any = notesSink.TotalChars() > 0;
        if (any) sink.BeginSection(stream::SectionKind::Notes);
        for (ChunkSink::Entry& entry : notesSink.Entries()) AppendEntry(sink, std::move(entry), entry.breakType);
        if (any) sink.EndSection(stream::SectionKind::Notes);
        if (FAILED(hr)) return hr;
      }
    // Comments after the notes (the older comment parts and the newer ones
    // both end their relationship type in "comments").
    size_t commentParts = 0;
    for (const Relationship& comments : slideRels.items) {
      if (comments.external || !comments.IsType("comments")) continue;
      if (++commentParts > kMaxCommentParts) break;
      const std::string part = once_.First(comments.target);
      if (part.empty()) continue;
      if (const HRESULT hr = ReadSlidePart(package_, part, SlidePartKind::Comments, out, sink, once_); FAILED(hr)) return hr;
    }
    // The text a layout and its master put on every slide that uses them,
    // once, after the first such slide.
    if (const Relationship* layout = slideRels.FirstOfType("slideLayout"); layout && package_.Has(layout->target)) {
      std::string master;
      Relationships layoutRels;
      if (ReadRelationships(package_, layout->target, layoutRels).ok())
        if (const Relationship* m = layoutRels.FirstOfType("slideMaster")) master = m->target;
      for (const std::string* target : {&layout->target, static_cast<const std::string*>(&master)}) {
        if (target->empty()) continue;
        const std::string part = once_.First(*target);
        if (part.empty()) continue;
        if (const HRESULT hr = ReadSlidePart(package_, part, SlidePartKind::Layout, out, sink, once_); FAILED(hr)) return hr;
      }
    }
    return S_OK;
  }

  ZipPackage package_;
  ReadOnce once_{package_};
  std::vector<std::string> slides_;
  size_t next_ = 0;
  bool missing_ = false;
  bool first_ = true;
  bool done_ = false;
};

}  // namespace

FilterBase* CreatePptxFilter() { return new SteppedFilter<PptxReader, kMaxDocumentBytes>(); }
QM_REGISTER_FILTER(u"pptx", CreatePptxFilter);

HRESULT ExtractPptx(std::string_view bytes, ChunkSink& sink) { return ExtractWithReader<PptxReader>(bytes, sink); }
