// quillmere-worker: converts documents for the engine, one after another,
// over the socket pair it finds on descriptor 3 (platform/ipc). It never
// opens a document or writes a file by name: each document comes as an open
// descriptor and its text goes back over the socket. Once its libraries and
// data are loaded it locks itself in (platform/sandbox) before the first
// document.
#include <arpa/inet.h>
#include <malloc.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <poppler-document.h>
#include <poppler-version.h>
#include <string>
#include <string_view>

#include "converters/common/text_output.h"
#include "converters/tco/tco_convert.h"
#include "converters/xto/xto_convert.h"
#include "filters/core/lazy_libraries.h"
#include "filters/core/chunk_filter.h"
#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/core/text_gatherer.h"
#include "filters/mail/mime_module.h"
#include "filters/core/module_loader.h"
#include "filters/pdf/pdf_module.h"
#include "filters/ocr/ocr.h"
#include "filters/pdf/pdf_text.h"
#include "platform/core/files.h"
#include "platform/core/text.h"
#include "platform/ipc/channel.h"
#include "platform/ipc/worker_protocol.h"
#include "platform/sandbox/sandbox.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QM_WORKER_ADDRESS_SANITIZER 1
#endif

namespace {

const char kUsage[] =
    "Usage: quillmere-worker [--no-sandbox]\n"
    "  or:  quillmere-worker --help | --version\n"
    "\n"
    "Converts documents to text for quillmere-batch and the Quillmere dialog, which\n"
    "start it with one end of a socket pair on descriptor 3. It is not meant to be\n"
    "run by hand.\n"
    "\n"
    "Each request carries the document as an open descriptor; the answer is the\n"
    "text in pieces and a result in the words of xto and tco (exit codes 0, 1, 2, 3,\n"
    "4, 99). The worker opens no document and writes no file by name.\n"
    "\n"
    "Before the first document the worker locks itself in: no new privileges; a\n"
    "system-call filter refusing sockets, exec, new processes and tracing; read-only\n"
    "access to poppler's data, iconv's modules, fonts and OCR's language data,\n"
    "nothing writable; no file may grow and no core is dumped. A layer the kernel\n"
    "lacks is reported to the engine, which says so once.\n"
    "\n"
    "Options:\n"
    "  --no-sandbox   do not lock in (for debugging)\n"
    "  -h, --help     print this help and end\n"
    "  -v, --version  print the version and end\n";

// Allocations below this come from the heap, and the heap keeps this much free.
constexpr int kHeapKeepBytes = 64 << 20;

// Set when an allocation fails during a document, however the filter then
// handled the failure: the document's reason is then out-of-memory.
volatile sig_atomic_t allocationFailed = 0;
void OnAllocationFailure() {
  allocationFailed = 1;
  std::set_new_handler(nullptr);  // the next failure throws
  throw std::bad_alloc();
}

// The text of one document, to the engine in pieces of at most
// kMaxPayloadBytes; what is not committed is dropped by the engine.
class ChannelTarget final : public TextTarget {
 public:
  explicit ChannelTarget(Channel& channel) : channel_(channel) {}
  bool Open() override { return open_ = true; }
  bool IsOpen() const override { return open_; }
  bool Write(std::string_view utf8) override {
    open_ = true;
    while (!utf8.empty()) {
      const size_t take = std::min(utf8.size(), kMaxPayloadBytes - buffer_.size());
      buffer_.append(utf8.substr(0, take));
      utf8.remove_prefix(take);
      if (buffer_.size() == kMaxPayloadBytes && !Flush()) return false;
    }
    return true;
  }
  bool Commit() override {
    open_ = true;
    committed_ = Flush();
    return committed_;
  }
  void Abandon() override { buffer_.clear(); }
  bool Committed() const { return committed_; }
  bool Sent() const { return sent_ > 0 || !buffer_.empty(); }
  // False when the engine is gone.
  bool Flush() {
    if (buffer_.empty()) return !lost_;
    if (!channel_.Send(uint8_t(WorkerMessage::Text), buffer_)) lost_ = true;
    sent_ += buffer_.size();
    buffer_.clear();
    return !lost_;
  }
  bool Lost() const { return lost_; }

 private:
  Channel& channel_;
  std::string buffer_;
  uint64_t sent_ = 0;
  bool open_ = false;
  bool committed_ = false;
  bool lost_ = false;
};

std::u16string_view UpToNul(std::u16string_view text) { return text.substr(0, text.find(u'\0')); }

// The filter of the request's type, initialised as the library does; a
// failure is the answer's. The plain text needs no events.
ComPtr<IFilter> OpenFilter(const ConversionRequest& request, std::shared_ptr<const ByteSource> source,
                           ConversionAnswer& answer) {
  IFilter* raw = nullptr;
  HRESULT hr = CreateFilterForSource(Utf8ToUtf16(request.type), std::move(source), &raw);
  ComPtr<IFilter> filter(raw);
  uint32_t flags = 0;
  if (SUCCEEDED(hr) && request.format == OutputFormat::Text) ReadPlainTextOnly(*filter.get());
  if (SUCCEEDED(hr)) hr = filter->Init(kLibraryInitFlags, 0, nullptr, &flags);
  answer.libraryCode = hr;
  if (FAILED(hr)) {
    answer.exitCode = ExitCodeForFilterFailure(hr);
    return {};
  }
  return filter;
}

// The library's text of a document (what LoadDoc gives), in our text files'
// bytes, as the engine's in-process path writes it.
void ConvertLibraryType(const ConversionRequest& request, std::shared_ptr<const ByteSource> source,
                        ChannelTarget& target, ConversionAnswer& answer) {
  ComPtr<IFilter> filter = OpenFilter(request, source, answer);
  if (!filter) return;
  GatheredText gathered = GatherFilterText(*filter.get(), kMaxDocChars);
  filter.Reset();
  answer.libraryCode = gathered.code;
  const std::string bytes = WithCrLf(Utf16ToUtf8(UpToNul(gathered.text)));
  gathered.text = {};
  if (!target.Write(bytes)) return;
  if (target.Commit()) answer.written = true;
  answer.exitCode = FAILED(gathered.code) ? (bytes.empty() ? ExitCodeForFilterFailure(gathered.code) : kExitPartial)
                    : gathered.code == S_FALSE ? kExitPartial
                                               : kExitOk;
  answer.tooLarge = gathered.code == S_FALSE;
}

// Markdown or JSON, for every type: the type's filter read through the
// renderer of that format.
void ConvertRendered(const ConversionRequest& request, std::shared_ptr<const ByteSource> source,
                     ChannelTarget& target, ConversionAnswer& answer, uint64_t maxBytes) {
  ComPtr<IFilter> filter = OpenFilter(request, source, answer);
  if (!filter) return;
  const StreamedText streamed =
      StreamRenderedText(filter.get(), request.format, {request.sourceName, request.type}, target, maxBytes);
  answer.libraryCode = streamed.tooLarge ? S_FALSE : streamed.code;
  answer.tooLarge = streamed.tooLarge;
  answer.written = streamed.written;
  answer.exitCode = ExitCodeForStreamedText(streamed);
}

#ifdef QM_WORKER_TEST_HOOKS
// A document that starts with this line asks the test worker to misbehave.
constexpr std::string_view kTestHookPrefix = "QM-WORKER-TEST:";
constexpr size_t kTestAllocationStep = size_t(64) << 20;

std::string Attempt(const char* what, int rc) {
  return std::string(what) + ": " + (rc == 0 ? "allowed" : std::string("refused (") + std::strerror(errno) + ")") + "\n";
}

// True when the document was a test request (answered here).
bool RunTestHook(int fd, ChannelTarget& target, ConversionAnswer& answer) {
  // Every document this process has been handed, test requests or not.
  static uint64_t served = 0;
  ++served;
  char head[64];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n <= 0 || !std::string_view(head, size_t(n)).starts_with(kTestHookPrefix)) return false;
  std::string_view word(head + kTestHookPrefix.size(), size_t(n) - kTestHookPrefix.size());
  word = word.substr(0, word.find_first_of("\r\n "));
  if (word == "loop") {
    for (;;) asm volatile("");
  }
  if (word == "crash") std::abort();
  if (word == "alloc") {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
      answer.exitCode = kExitOther;
      answer.libraryCode = E_FAIL;
      answer.note = "no memory limit: the test allocation was not run";
      return true;
    }
    struct Block {
      Block* next;
    };
    Block* blocks = nullptr;
    try {
      for (;;) {
        auto* block = static_cast<Block*>(::operator new(kTestAllocationStep));
        // The address-space bound bites at the allocation; touching every
        // page would only make the test slow.
        block->next = blocks;
        blocks = block;
      }
    } catch (const std::bad_alloc&) {
    }
    while (blocks) {
      Block* next = blocks->next;
      ::operator delete(blocks);
      blocks = next;
    }
    answer.exitCode = kExitOther;
    answer.libraryCode = E_OUTOFMEMORY;
    answer.note = "out of memory";
    answer.outOfMemory = true;
    return true;
  }
  if (word == "served") {
    target.Write(std::to_string(served));
    target.Commit();
    answer.written = true;
    return true;
  }
  if (word == "flood") {
    const std::string line(1023, 'x');
    while (target.Write(line + "\n")) {
    }
    return true;
  }
  if (word == "probe") {
    std::string report;
    const int file = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    report += Attempt("open /etc/passwd", file >= 0 ? 0 : -1);
    if (file >= 0) ::close(file);
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int connected = -1;
    if (sock >= 0) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(9);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      connected = ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
      // A refused connection still reached the network.
      if (connected != 0 && errno == ECONNREFUSED) connected = 0;
      ::close(sock);
    }
    report += Attempt("connect 127.0.0.1", connected);
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    char* const envp[] = {nullptr};
    // exec is tried in a child when there may be one, so that an allowed
    // exec does not replace this worker.
    const pid_t child = ::fork();
    if (child == 0) {
      ::execve("/bin/true", argv, envp);
      ::_exit(errno == EPERM || errno == EACCES ? 101 : 102);
    }
    report += Attempt("fork", child > 0 ? 0 : -1);
    if (child > 0) {
      int status = 0;
      ::waitpid(child, &status, 0);
      errno = EPERM;
      report += Attempt("exec /bin/true", WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1);
    } else {
      report += Attempt("exec /bin/true", ::execve("/bin/true", argv, envp));
    }
    target.Write(report);
    target.Commit();
    answer.written = true;
    return true;
  }
  return false;
}
#endif

ConversionAnswer Convert(const ConversionRequest& request, int fd, ChannelTarget& target) {
  ConversionAnswer answer;
  auto source = std::make_shared<FileSource>();
  const ReadStatus opened = source->Adopt(fd, kMaxSourceFileBytes);
  const uint64_t maxBytes = request.maxOutputBytes ? request.maxOutputBytes : kMaxTextBytes;
  SetOcrOptions({OcrMode(request.ocrMode), request.ocrLanguage});
  TakeOcrTally();
#ifdef QM_WORKER_TEST_HOOKS
  if (RunTestHook(fd, target, answer)) return answer;
#endif
  if (opened != ReadStatus::Ok) {
    answer.libraryCode = FilterInputStatus(opened);
    answer.exitCode = ExitCodeForFilterFailure(answer.libraryCode);
    answer.note = "cannot read the document";
    return answer;
  }
  try {
    if (request.format != OutputFormat::Text) {
      ConvertRendered(request, source, target, answer, maxBytes);
    } else switch (request.kind) {
      case ConversionKind::Library: ConvertLibraryType(request, source, target, answer); break;
      case ConversionKind::Tco: {
        if (!IsTcoMode(request.type)) {
          answer.exitCode = kExitOther;
          answer.note = "no such mode: " + request.type;
          break;
        }
        const TcoOutcome outcome = ConvertWithTco(request.type, source, target, "the document", "the text", maxBytes);
        answer.exitCode = outcome.exitCode;
        answer.note = outcome.message;
        answer.tooLarge = outcome.tooLarge;
        answer.written = target.Committed();
        break;
      }
      case ConversionKind::Xto: {
        XtoOptions options;
        options.action = XtoOptions::Action::Convert;
        options.source = "the document";
        options.target = "the text";
        options.layout = request.pdfPhysicalLayout ? PdfLayout::Physical : PdfLayout::Reading;
        options.pageBreaks = request.pdfPageBreaks;
        options.firstPage = request.pdfFirstPage;
        options.lastPage = request.pdfLastPage;
        options.maxOutputBytes = maxBytes;
        options.ocr = CurrentOcrOptions();
        const XtoOutcome outcome = ConvertPdfToTarget(options, *source, target);
        answer.exitCode = outcome.exitCode;
        answer.note = outcome.message;
        answer.noTextLayer = outcome.noTextLayer;
        answer.written = target.Committed();
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    answer.exitCode = kExitOther;
    answer.libraryCode = E_OUTOFMEMORY;
    answer.note = "out of memory";
    answer.outOfMemory = true;
    answer.written = false;
  } catch (const std::exception& e) {
    answer.exitCode = kExitOther;
    answer.libraryCode = E_FAIL;
    answer.note = e.what();
    answer.written = false;
  }
  if (!answer.written) target.Abandon();
  const OcrTally tally = TakeOcrTally();
  answer.ocrPages = tally.pages;
  answer.ocrPoorPages = tally.poorPages;
  answer.ocrUnreadPages = tally.unreadPages;
  answer.ocrConfidence = tally.MeanConfidence();
  // An image with OCR off gives no text and no failure of its own.
  if (request.kind == ConversionKind::Library && tally.unreadPages > 0 && !target.Sent()) answer.noTextLayer = true;
  return answer;
}

// Loads now what documents would otherwise load lazily after the lock: the
// dynamic parts of the C++ runtime and poppler's global state.
void WarmUp() {
#ifdef QM_WORKER_MODULE_DIR
  // The test build lies beside the tests, its modules beside the programs.
  SetFilterModuleDirectory(QM_WORKER_MODULE_DIR);
#endif
  // The XML, HTML, ZIP and zlib libraries are opened by name on first use.
  LoadLazyLibrariesNow();
  SilencePopplerDiagnostics();
  // The filter modules are opened by name, which the sandbox forbids.
  OpenFilterModule(kMimeModuleFile);
  OpenFilterModule(kPdfModuleFile);
  // OCR's module, with Tesseract; its language data is read on first use,
  // which the sandbox allows.
  OpenOcrModule();
  static const char kNotQuiteAPdf[] = "%PDF-1.1\n%%EOF\n";
  delete poppler::document::load_from_raw_data(kNotQuiteAPdf, int(sizeof kNotQuiteAPdf - 1));
}

}  // namespace

int main(int argc, char** argv) {
  bool sandbox = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--help" || word == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (word == "--version" || word == "-v") {
      std::printf("quillmere-worker %s (poppler %s)\n", QM_VERSION, poppler::version_string().c_str());
      return 0;
    }
    if (word == "--no-sandbox") {
      sandbox = false;
      continue;
    }
    std::fprintf(stderr, "quillmere-worker: unknown option '%s'\n%s", argv[i], kUsage);
    return 99;
  }
  // The engine owns the worker's life: a terminal's signals go to it, not here.
  ::signal(SIGPIPE, SIG_IGN);
  // A worker never outlives the engine thread that started it, even when
  // stuck in a document and deaf to its channel.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  Channel channel{UniqueFd(kWorkerChannelFd)};

  // Freed memory stays in the heap for the next document instead of going
  // back to the system page by page: a worker lives for many documents, and
  // fresh pages cost a fault each (dearly on virtual machines). The heap is
  // still bounded by the address-space limit and the worker's recycling.
  ::mallopt(M_MMAP_THRESHOLD, kHeapKeepBytes);
  ::mallopt(M_TRIM_THRESHOLD, kHeapKeepBytes);
  WarmUp();
  WorkerHello hello;
#ifdef QM_WORKER_TEST_HOOKS
  hello.testHooks = true;
#endif
#ifdef QM_WORKER_ADDRESS_SANITIZER
  // The leak check at exit needs what the sandbox refuses (tracing the
  // threads, reading /proc): it runs now, once, and not at exit.
  __lsan_do_leak_check();
  hello.acceptsAddressLimit = false;
#endif
  if (sandbox) {
    const SandboxResult locked = EnterSandbox(DefaultWorkerRules());
    hello.sandboxed = true;
    hello.missingLayers = locked.missingLayers;
  }
  std::set_new_handler(OnAllocationFailure);
  if (!channel.Send(uint8_t(WorkerMessage::Hello), EncodeHello(hello))) return 0;

  for (;;) {
    Message message;
    const ReceiveStatus status = channel.Receive(message);
    if (status == ReceiveStatus::Closed) return 0;
    if (status != ReceiveStatus::Ok || message.kind != uint8_t(WorkerMessage::Request)) return 99;
    const std::optional<ConversionRequest> request = DecodeRequest(message.payload);
    if (!request || !message.fd.valid()) return 99;

    allocationFailed = 0;
    std::set_new_handler(OnAllocationFailure);
    ChannelTarget target(channel);
    ConversionAnswer answer = Convert(*request, message.fd.get(), target);
    message.fd.reset();
    if (target.Lost()) return 0;
    if (allocationFailed) {
      answer.outOfMemory = true;
      if (!answer.written && answer.exitCode == kExitOk) answer.exitCode = kExitOther;
    }
    if (!channel.Send(uint8_t(WorkerMessage::Result), EncodeAnswer(answer))) return 0;
  }
}
