// The OCR module: leptonica decodes the picture, Tesseract reads it, behind
// the plain interface of ocr_module.h. One engine per process, used by one
// thread at a time: a worker reads one page after another, and parallelism
// comes from running several workers.
#include "filters/ocr/ocr_module.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

// A page image with no resolution of its own (GIF, WebP, most photos) is
// taken to be a letter or A4 page this wide, in inches.
constexpr double kAssumedPageWidthInches = 8.5;
// Resolutions outside these are a wrong header, not a scanner's setting.
constexpr int kMinPlausibleDpi = 70;
constexpr int kMaxPlausibleDpi = 1200;
// Below this a page is enlarged to kReadingDpi first: Tesseract's models read
// text best at 20-40 pixels per line, which small scans do not give.
constexpr int kMinReadingDpi = 250;
constexpr int kReadingDpi = 300;
// A first reading under this mean confidence may be a page on its side or
// upside down: orientation detection is asked then, and only then, so
// upright pages pay nothing for it.
constexpr int kOrientationCheckConfidence = 70;
// Orientation detection's own confidence needed before a page is turned.
constexpr float kMinOrientationConfidence = 1.5f;

// The median filter's window, in pixels at the reading resolution.
constexpr int kMedianSize = 3;

struct PixFree {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

struct TextFree {
  void operator()(char* text) const { delete[] text; }
};
using TextPtr = std::unique_ptr<char, TextFree>;

// Tesseract and the orientation data, loaded on first use and kept for the
// process (a worker reads many pages).
class Engine {
 public:
  int Prepare(const OcrParams& params) {
    const std::string key = std::string(params.dataDirectory) + "\n" + params.language;
    if (reader_ && key == readerKey_) return kOcrOk;
    reader_.reset();
    auto reader = std::make_unique<tesseract::TessBaseAPI>();
    if (reader->Init(params.dataDirectory, params.language, tesseract::OEM_LSTM_ONLY) != 0) return kOcrNoLanguage;
    // Tesseract's diagnostics are of no use to a person converting documents.
    reader->SetVariable("debug_file", "/dev/null");
    // Leptonica's adaptive Otsu thresholds each tile on its own: text on
    // coloured table cells and unevenly lit pages, which one threshold for
    // the whole page loses, stays readable.
    reader->SetVariable("thresholding_method", "1");
    // Columns, tables and figures: the page's own layout, not one block.
    reader->SetPageSegMode(tesseract::PSM_AUTO);
    reader_ = std::move(reader);
    readerKey_ = key;
    return kOcrOk;
  }

  // Missing orientation data only means pages are read as they stand.
  tesseract::TessBaseAPI* Orientation(const OcrParams& params) {
    if (orientationTried_) return orientation_.get();
    orientationTried_ = true;
    auto orientation = std::make_unique<tesseract::TessBaseAPI>();
    if (orientation->Init(params.dataDirectory, "osd", tesseract::OEM_TESSERACT_ONLY) != 0) return nullptr;
    orientation->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    orientation_ = std::move(orientation);
    return orientation_.get();
  }

  tesseract::TessBaseAPI& Reader() { return *reader_; }
  std::mutex mutex;

 private:
  std::unique_ptr<tesseract::TessBaseAPI> reader_;
  std::string readerKey_;
  std::unique_ptr<tesseract::TessBaseAPI> orientation_;
  bool orientationTried_ = false;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

struct Reading {
  std::string text;
  int confidence = -1;
  bool timedOut = false;
};

// CPU time of this thread: a page's bound is the work spent on it, so a
// machine busy with other work does not cut pages short.
int64_t ThreadCpuMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct PageDeadline {
  int64_t endMilliseconds;
  bool passed = false;
};

bool PastDeadline(void* context, int /*words*/) {
  auto& deadline = *static_cast<PageDeadline*>(context);
  if (ThreadCpuMilliseconds() > deadline.endMilliseconds) deadline.passed = true;
  return deadline.passed;
}

Reading Recognize(tesseract::TessBaseAPI& reader, Pix* pix, int dpi, int32_t milliseconds) {
  Reading reading;
  reader.SetImage(pix);
  reader.SetSourceResolution(dpi);
  tesseract::ETEXT_DESC monitor;
  PageDeadline deadline{ThreadCpuMilliseconds() + milliseconds};
  monitor.cancel = PastDeadline;
  monitor.cancel_this = &deadline;
  reader.Recognize(&monitor);
  reading.timedOut = deadline.passed;
  if (TextPtr text{reader.GetUTF8Text()}) reading.text = text.get();
  const bool anyWord = reading.text.find_first_not_of(" \t\r\n\f") != std::string::npos;
  reading.confidence = anyWord ? reader.MeanTextConf() : -1;
  reader.Clear();
  return reading;
}

// Clockwise quarter turns that set the page upright, or 0.
int UprightQuarterTurns(tesseract::TessBaseAPI& orientation, Pix* pix, int dpi) {
  orientation.SetImage(pix);
  orientation.SetSourceResolution(dpi);
  int degrees = 0;
  float confidence = 0;
  const char* script = nullptr;
  float scriptConfidence = 0;
  const bool found = orientation.DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
  orientation.Clear();
  if (!found || confidence < kMinOrientationConfidence) return 0;
  // Tesseract gives the page's own clockwise turn; undoing it turns the
  // rest of the way round.
  return (4 - (degrees / 90) % 4) % 4;
}

int ResolutionOf(Pix* pix) {
  const int dpi = pixGetXRes(pix);
  if (dpi >= kMinPlausibleDpi && dpi <= kMaxPlausibleDpi) return dpi;
  const int estimated = int(std::lround(pixGetWidth(pix) / kAssumedPageWidthInches));
  return std::clamp(estimated, kMinPlausibleDpi, kMaxPlausibleDpi);
}

// Reads one decoded page and hands it to the callbacks; nonzero to stop.
int ReadPage(Pix* decoded, int dpi, const OcrParams& params, const OcrCallbacks& callbacks) {
  Engine& engine = TheEngine();
  if (const int prepared = engine.Prepare(params); prepared != kOcrOk) return -prepared;
  PixPtr page;
  // Enlarging is bounded by the same pixel bound as decoding.
  const double scale = double(kReadingDpi) / dpi;
  if (dpi < kMinReadingDpi &&
      double(pixGetWidth(decoded)) * pixGetHeight(decoded) * scale * scale <= double(params.maxPixels)) {
    page.reset(pixScale(decoded, float(scale), float(scale)));
    if (page) dpi = kReadingDpi;
  }
  if (!page) page.reset(pixClone(decoded));
  if (!page) return -kOcrOutOfMemory;
  // Grey and colour scans carry speckle (sensor noise, JPEG blocks) that
  // page segmentation takes for pictures; a small median filter removes it
  // and leaves strokes as they are. A bilevel page has no grey to smooth.
  if (pixGetDepth(page.get()) > 1) {
    PixPtr grey(pixConvertTo8(page.get(), 0));
    PixPtr smooth(grey ? pixMedianFilter(grey.get(), kMedianSize, kMedianSize) : nullptr);
    if (smooth) page = std::move(smooth);
  }

  Reading reading = Recognize(engine.Reader(), page.get(), dpi, params.pageMilliseconds);
  int rotation = 0;
  if (!reading.timedOut && reading.confidence < kOrientationCheckConfidence) {
    if (tesseract::TessBaseAPI* orientation = engine.Orientation(params)) {
      const int turns = UprightQuarterTurns(*orientation, page.get(), dpi);
      if (turns != 0) {
        PixPtr turned(pixRotateOrth(page.get(), turns));
        if (turned) {
          Reading again = Recognize(engine.Reader(), turned.get(), dpi, params.pageMilliseconds);
          if (again.confidence > reading.confidence) {
            reading = std::move(again);
            rotation = turns * 90;
          }
        }
      }
    }
  }
  const OcrPage result{reading.text.data(), reading.text.size(), reading.confidence, rotation,
                       reading.timedOut ? 1 : 0};
  return callbacks.page(callbacks.context, &result) ? 1 : 0;
}

// Reads every page of a TIFF, each checked from its own header first.
int ReadTiff(const l_uint8* data, size_t size, const OcrParams& params, const OcrCallbacks& callbacks) {
  for (int n = 0; n < params.maxPages; ++n) {
    l_int32 w = 0, h = 0, bps = 0, spp = 0, res = 0, cmap = 0, format = 0;
    if (readHeaderMemTiff(data, size, n, &w, &h, &bps, &spp, &res, &cmap, &format) != 0)
      return n == 0 ? kOcrNotImage : kOcrOk;
    if (uint64_t(w) * uint64_t(h) > params.maxPixels) return kOcrTooLarge;
    PixPtr pix(pixReadMemTiff(data, size, n));
    if (!pix) return kOcrDamaged;
    const int stop = ReadPage(pix.get(), ResolutionOf(pix.get()), params, callbacks);
    if (stop < 0) return -stop;
    if (stop) return kOcrOk;
  }
  return kOcrOk;
}

uint32_t Le(const l_uint8* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// A run-length compressed BMP (RLE8, RLE4), which leptonica refuses: decoded
// here into grey through its palette, every run bounded by the picture.
PixPtr DecodeRleBmp(const l_uint8* data, size_t size, uint64_t maxPixels, int& result) {
  result = kOcrNotImage;
  constexpr size_t kFileHeader = 14, kInfoHeader = 40;
  if (size < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M') return nullptr;
  const l_uint8* info = data + kFileHeader;
  const uint32_t infoSize = Le(info, 4);
  const int32_t width = int32_t(Le(info + 4, 4));
  const int32_t rawHeight = int32_t(Le(info + 8, 4));
  const uint32_t bits = Le(info + 14, 2), compression = Le(info + 16, 4);
  const bool rle8 = compression == 1 && bits == 8, rle4 = compression == 2 && bits == 4;
  // Compressed BMPs are stored bottom-up only.
  if ((!rle8 && !rle4) || width <= 0 || rawHeight <= 0 || infoSize < kInfoHeader) return nullptr;
  const int32_t height = rawHeight;
  if (uint64_t(width) * uint64_t(height) > maxPixels) {
    result = kOcrTooLarge;
    return nullptr;
  }
  result = kOcrDamaged;
  uint32_t colours = Le(info + 32, 4);
  if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
  const size_t paletteAt = kFileHeader + infoSize;
  if (paletteAt > size || (size - paletteAt) / 4 < colours) return nullptr;
  l_uint8 grey[256] = {};
  for (uint32_t i = 0; i < colours; ++i) {
    const l_uint8* bgr = data + paletteAt + 4 * i;
    grey[i] = l_uint8((bgr[0] * 114 + bgr[1] * 587 + bgr[2] * 299) / 1000);
  }
  const size_t pixelsAt = Le(data + 10, 4);
  if (pixelsAt >= size) return nullptr;
  PixPtr pix(pixCreate(width, height, 8));
  if (!pix) {
    result = kOcrOutOfMemory;
    return nullptr;
  }
  pixSetAllArbitrary(pix.get(), grey[0]);
  l_uint32* raster = pixGetData(pix.get());
  const l_int32 wpl = pixGetWpl(pix.get());
  const auto put = [&](int32_t x, int32_t row, l_uint8 index) {
    if (x < width && row < height) SET_DATA_BYTE(raster + size_t(height - 1 - row) * size_t(wpl), x, grey[index]);
  };
  size_t at = pixelsAt;
  int32_t x = 0, row = 0;
  while (at + 2 <= size && row < height) {
    const l_uint8 count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      for (int i = 0; i < count; ++i, ++x)
        put(x, row, rle8 ? value : l_uint8(i % 2 == 0 ? value >> 4 : value & 0x0f));
    } else if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (at + 2 > size) return nullptr;
      x += data[at];
      row += data[at + 1];
      at += 2;
    } else {
      const size_t bytes = rle8 ? value : (value + 1u) / 2u;
      if (at + bytes > size) return nullptr;
      for (int i = 0; i < value; ++i, ++x)
        put(x, row, rle8 ? data[at + i] : l_uint8(i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 0x0f));
      at += bytes + (bytes & 1);  // runs are padded to a 16-bit boundary
    }
  }
  const uint32_t pixelsPerMetre = Le(info + 24, 4);
  const int dpi = int(std::lround(pixelsPerMetre * 0.0254));
  pixSetResolution(pix.get(), dpi, dpi);
  result = kOcrOk;
  return pix;
}

int ReadImage(const char* bytes, size_t size, const OcrParams& params, const OcrCallbacks& callbacks) {
  const auto* data = reinterpret_cast<const l_uint8*>(bytes);
  l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, iscmap = 0;
  int rle = kOcrNotImage;
  if (PixPtr pix = DecodeRleBmp(data, size, params.maxPixels, rle)) {
    const int stop = ReadPage(pix.get(), ResolutionOf(pix.get()), params, callbacks);
    return stop < 0 ? -stop : kOcrOk;
  }
  if (rle != kOcrNotImage) return rle;
  if (pixReadHeaderMem(data, size, &format, &w, &h, &bps, &spp, &iscmap) != 0 || w <= 0 || h <= 0)
    return kOcrNotImage;
  if (L_FORMAT_IS_TIFF(format)) return ReadTiff(data, size, params, callbacks);
  PixPtr pix;
  const uint64_t pixels = uint64_t(w) * uint64_t(h);
  if (pixels > params.maxPixels) {
    // JPEG decodes at a half, a quarter or an eighth of its size directly;
    // other formats would have to be decoded whole first.
    if (format != IFF_JFIF_JPEG) return kOcrTooLarge;
    int reduction = 2;
    while (reduction < 8 && pixels / uint64_t(reduction * reduction) > params.maxPixels) reduction *= 2;
    if (pixels / uint64_t(reduction * reduction) > params.maxPixels) return kOcrTooLarge;
    l_int32 warnings = 0;
    pix.reset(pixReadMemJpeg(data, size, 0, reduction, &warnings, 0));
  } else {
    pix.reset(pixReadMem(data, size));
  }
  if (!pix) return kOcrDamaged;
  // A colour map is turned into grey or colour pixels; Tesseract reads no maps.
  if (pixGetColormap(pix.get())) pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
  if (!pix) return kOcrOutOfMemory;
  const int stop = ReadPage(pix.get(), ResolutionOf(pix.get()), params, callbacks);
  return stop < 0 ? -stop : kOcrOk;
}

int ReadPixels(const unsigned char* pixels, int32_t width, int32_t height, int32_t bytesPerPixel, int32_t bytesPerLine,
               int32_t dpi, const OcrParams& params, const OcrCallbacks& callbacks) {
  if (width <= 0 || height <= 0 || (bytesPerPixel != 1 && bytesPerPixel != 4) ||
      bytesPerLine < width * bytesPerPixel)
    return kOcrNotImage;
  if (uint64_t(width) * uint64_t(height) > params.maxPixels) return kOcrTooLarge;
  PixPtr pix(pixCreate(width, height, bytesPerPixel == 1 ? 8 : 32));
  if (!pix) return kOcrOutOfMemory;
  l_uint32* const raster = pixGetData(pix.get());
  const l_int32 wordsPerLine = pixGetWpl(pix.get());
  for (int32_t y = 0; y < height; ++y) {
    const unsigned char* line = pixels + size_t(y) * size_t(bytesPerLine);
    l_uint32* out = raster + size_t(y) * size_t(wordsPerLine);
    if (bytesPerPixel == 1) {
      for (int32_t x = 0; x < width; ++x) SET_DATA_BYTE(out, x, line[x]);
    } else {
      // Native-endian ARGB words; leptonica keeps RGBA, with alpha unused.
      for (int32_t x = 0; x < width; ++x) {
        uint32_t argb;
        std::memcpy(&argb, line + size_t(x) * 4, 4);
        out[x] = (argb << 8) | 0xff;
      }
    }
  }
  pixSetResolution(pix.get(), dpi, dpi);
  const int stop = ReadPage(pix.get(), ResolutionOf(pix.get()), params, callbacks);
  return stop < 0 ? -stop : kOcrOk;
}

template <typename Function>
int Guarded(Function&& function) {
  // Nothing may leave through the C interface.
  try {
    std::lock_guard lock(TheEngine().mutex);
    return function();
  } catch (const std::bad_alloc&) {
    return kOcrOutOfMemory;
  } catch (...) {
    return kOcrDamaged;
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int QuillmereOcrAbi() { return kOcrModuleAbi; }

__attribute__((visibility("default"))) int QuillmereOcrPrepare(const OcrParams* params) {
  // leptonica reports every oddity of a damaged file on standard error.
  setMsgSeverity(L_SEVERITY_NONE);
  return Guarded([&] { return TheEngine().Prepare(*params); });
}

__attribute__((visibility("default"))) int QuillmereOcrImage(const char* bytes, size_t size, const OcrParams* params,
                                                             const OcrCallbacks* callbacks) {
  setMsgSeverity(L_SEVERITY_NONE);
  return Guarded([&] { return ReadImage(bytes, size, *params, *callbacks); });
}

__attribute__((visibility("default"))) int QuillmereOcrPixels(const unsigned char* pixels, int32_t width,
                                                              int32_t height, int32_t bytesPerPixel,
                                                              int32_t bytesPerLine, int32_t dpi,
                                                              const OcrParams* params, const OcrCallbacks* callbacks) {
  setMsgSeverity(L_SEVERITY_NONE);
  return Guarded(
      [&] { return ReadPixels(pixels, width, height, bytesPerPixel, bytesPerLine, dpi, *params, *callbacks); });
}
}
