// What the engine and a quillmere-worker say to each other over a Channel.
//
//   worker -> engine  Hello     once, when the worker is locked in and ready
//   engine -> worker  Request   with the document's descriptor
//   worker -> engine  Text*     the text, in order, each at most kMaxPayloadBytes
//   worker -> engine  Result    the end of that document
//
// Every field has a fixed size or a named bound; a message that does not
// decode is the peer's fault and ends the conversation.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/output_format.h"

constexpr uint32_t kWorkerProtocolVersion = 1;
// The descriptor number a worker finds its end of the socket pair on.
constexpr int kWorkerChannelFd = 3;
// Bounds of the short texts in messages.
constexpr size_t kMaxTypeWordBytes = 32;
constexpr size_t kMaxNoteBytes = 1024;
// The document's file name, as the structured outputs record it.
constexpr size_t kMaxSourceNameBytes = 4096;

enum class WorkerMessage : uint8_t { Hello = 1, Request = 2, Text = 3, Result = 4 };

// Which conversion the worker runs: the library's extraction (LoadDoc's
// text), tco's or xto's.
enum class ConversionKind : uint8_t { Library = 0, Tco = 1, Xto = 2 };

// Sandbox layers, as bits of WorkerHello::missingLayers.
enum SandboxLayer : uint32_t {
  kLayerNoNewPrivileges = 1u << 0,
  kLayerSeccomp = 1u << 1,
  kLayerLandlock = 1u << 2,
  kLayerResourceLimits = 1u << 3,
};

struct WorkerHello {
  uint32_t version = kWorkerProtocolVersion;
  uint32_t missingLayers = 0;  // layers the kernel lacks (0 with --no-sandbox: none wanted)
  bool sandboxed = false;
  // A worker built with the address sanitizer cannot live under an
  // address-space limit; the engine then sets none.
  bool acceptsAddressLimit = true;
  bool testHooks = false;  // built for tests only
};

struct ConversionRequest {
  ConversionKind kind = ConversionKind::Library;
  std::string type;  // the extension or tco's mode word, lower case
  // xto's options.
  bool pdfPhysicalLayout = false;
  bool pdfPageBreaks = true;
  int32_t pdfFirstPage = 1;
  int32_t pdfLastPage = 0;
  uint64_t maxOutputBytes = 0;  // 0: the converters' own bound
  // Markdown and JSON are rendered from the type's filter whatever the kind.
  OutputFormat format = OutputFormat::Text;
  std::string sourceName;  // the file name without its folder (bytes)
};

struct ConversionAnswer {
  int32_t exitCode = 0;     // in the converters' vocabulary (tco, xto; 0 or 1 for the library)
  int32_t libraryCode = 0;  // the library's HRESULT (Library kind)
  bool written = false;     // the text sent is the document's text, to be kept
  bool tooLarge = false;    // cut at the output bound
  bool outOfMemory = false; // an allocation failed during the document
  std::string note;         // a short message for people, as the converters print
};

std::string EncodeHello(const WorkerHello& hello);
std::optional<WorkerHello> DecodeHello(std::string_view payload);
std::string EncodeRequest(const ConversionRequest& request);
std::optional<ConversionRequest> DecodeRequest(std::string_view payload);
std::string EncodeAnswer(const ConversionAnswer& answer);
std::optional<ConversionAnswer> DecodeAnswer(std::string_view payload);

// "seccomp, Landlock" for the bits set; empty for none.
std::string SandboxLayerNames(uint32_t layers);
