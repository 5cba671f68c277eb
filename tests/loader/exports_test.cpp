// The library as a caller sees it: loaded by path, entries found by name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/winapi/bstr.h"
#include "platform/core/files.h"
#include "platform/winapi/hresult.h"

namespace {

namespace fs = std::filesystem;

// The path is built from QM_BIN_DIR, which the build must define, and every test in this file
// loads or inspects this one library.
const std::string kLibrary = std::string(QM_BIN_DIR) + "/libBrindlecap.so";

// Runs the command through the shell with popen and returns all it wrote to standard output.
// Standard error is captured only when the command redirects it with 2>&1. If popen fails, the
// result is empty and status is left as the caller set it. status gets the exit code when the
// child exited normally, and -1 otherwise, for example when a signal killed it.
std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// One temporary directory and one dlopen handle are shared by every test in the suite. Both are
// created once before the first test and released after the last.
class ExportsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable array
    // rather than a string literal.
    char pattern[] = "/tmp/qm_exports_XXXXXX";
    dir_ = mkdtemp(pattern);
    // page.html has a title and one paragraph, and the tests expect its text as "T\r\nHello".
    // data.xyz has a type the tests expect no filter for.
    std::ofstream(dir_ / "page.html") << "<html><head><title>T</title></head><body><p>Hello</p></body></html>";
    std::ofstream(dir_ / "data.xyz") << "no filter";
    // RTLD_NOW resolves every reference when the library loads, so an unresolved one fails here
    // and not at its first call. RTLD_LOCAL keeps the exports out of global lookup, so every
    // lookup goes through handle_.
    handle_ = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  static void TearDownTestSuite() {
    // handle_ stays null when dlopen failed, and dlclose is called only on a handle that was
    // opened.
    if (handle_) dlclose(handle_);
    fs::remove_all(dir_);
  }
  // A failed dlopen stops each test here, showing dlerror's message, before any dlsym call is made
  // on a null handle.
  void SetUp() override { ASSERT_NE(handle_, nullptr) << dlerror(); }

  template <typename F>
  static F Find(const char* name) {
    // A name that is not found records a test failure but still returns null, cast to F.
    void* symbol = dlsym(handle_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F>(symbol);
  }
  // Returns a newly allocated BSTR holding the path of name inside dir_, converted by
  // PathFromNative. The caller frees it with SysFreeString.
  static BSTR PathOf(const char* name) { return SysAllocString(PathFromNative((dir_ / name).string()).c_str()); }

  static inline fs::path dir_;
  static inline void* handle_ = nullptr;
};

using PlainLoadDoc = HRESULT (*)(BSTR*, BSTR*);
// Members take the object as a first, hidden argument.
using MemberLoadDoc2 = long (*)(void*, BSTR&, BSTR&);
using MemberLoadDoc1 = BSTR (*)(void*, BSTR&);
using Constructor = void (*)(void*);
using Assign = void* (*)(void*, const void*);
using MemberInt = int (*)(void*);
using DisplayBstr = int (*)(void*, BSTR*);

// nm -D --defined-only lists the dynamic symbols the library defines. The last field of each line
// is taken as the name, and the set must equal these thirteen, so adding or removing an export
// fails here.
TEST_F(ExportsTest, ExactlyTheThirteenNamesAreExported) {
  int status = -1;
  const std::string listing = RunCommand("nm -D --defined-only '" + kLibrary + "'", &status);
  // A nonzero status stops the test before an empty or partial listing is compared.
  ASSERT_EQ(status, 0) << "nm is needed to list the exports";
  std::set<std::string> names;
  size_t pos = 0;
  while (pos < listing.size()) {
    const size_t end = listing.find('\n', pos);
    // The last line may have no newline; then npos makes substr take the rest of the listing.
    const std::string line = listing.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? listing.size() : end + 1;
    const size_t space = line.rfind(' ');
    // A line such as "0000000000001234 T LoadDoc" gives "LoadDoc". Lines without a space are
    // skipped.
    if (space != std::string::npos) names.insert(line.substr(space + 1));
  }
  const std::set<std::string> expected = {
      "LoadDoc",
      "_ZN11CBrindlecap7LoadDocERPDsS1_",   // CBrindlecap::LoadDoc(BSTR&, BSTR&)
      "_ZN11CBrindlecap7LoadDocERPDs",      // CBrindlecap::LoadDoc(BSTR&)
      "_ZN11CBrindlecapC1Ev",               // CBrindlecap::CBrindlecap()
      "_ZN11CBrindlecapaSERKS_",            // CBrindlecap::operator=
      "_ZN11CBrindlecap5HelloEv",           // CBrindlecap::Hello()
      "_ZN11CBrindlecap11DisplayBSTREPPDs",  // CBrindlecap::DisplayBSTR(BSTR*)
      "_Z12fnBrindlecapv",
      "nBrindlecap",
      "getNum",
      "getStr",
      "dspStr",
      "dspStr2",
  };
  EXPECT_EQ(names, expected);
}

TEST_F(ExportsTest, PlainLoadDoc) {
  auto loadDoc = Find<PlainLoadDoc>("LoadDoc");
  BSTR mine = SysAllocString(u"mine");
  BSTR text = mine;

  // A null path pointer, a pointer to a null BSTR and an empty string are each rejected before
  // *text is written, so text still holds mine after each call.
  EXPECT_EQ(loadDoc(nullptr, &text), E_POINTER);  // no path variable at all
  EXPECT_EQ(text, mine);
  BSTR path = nullptr;
  EXPECT_EQ(loadDoc(&path, &text), E_POINTER);
  EXPECT_EQ(text, mine);
  path = SysAllocString(u"");
  EXPECT_EQ(loadDoc(&path, &text), E_INVALIDARG);
  EXPECT_EQ(text, mine);
  SysFreeString(path);

  path = PathOf("page.html");
  EXPECT_EQ(loadDoc(&path, &text), S_OK);  // releases "mine"
  EXPECT_EQ(BstrView(text), u"T\r\nHello");
  EXPECT_EQ(BstrView(path), PathFromNative((dir_ / "page.html").string()));  // the caller's, untouched
  SysFreeString(path);

  path = PathOf("data.xyz");
  EXPECT_EQ(loadDoc(&path, &text), E_FAIL);  // no filter for the type
  // Unlike the argument errors above, a failure after the arguments pass leaves null in the
  // output.
  EXPECT_EQ(text, nullptr);
  SysFreeString(path);
}

// Calls the C++ members directly by their mangled names, passing the eight zeroed bytes as the
// hidden object argument.
TEST_F(ExportsTest, MemberLoadDocOverloads) {
  alignas(8) unsigned char object[8] = {};
  Find<Constructor>("_ZN11CBrindlecapC1Ev")(object);
  // operator= is given a source at object + 1 and must return its own object pointer.
  EXPECT_EQ(Find<Assign>("_ZN11CBrindlecapaSERKS_")(object, object + 1), object);

  auto loadDoc2 = Find<MemberLoadDoc2>("_ZN11CBrindlecap7LoadDocERPDsS1_");
  BSTR path = PathOf("page.html");
  BSTR text = nullptr;
  EXPECT_EQ(loadDoc2(object, path, text), S_OK);
  EXPECT_EQ(BstrView(text), u"T\r\nHello");
  SysFreeString(text);
  SysFreeString(path);

  auto loadDoc1 = Find<MemberLoadDoc1>("_ZN11CBrindlecap7LoadDocERPDs");
  struct Row {
    const char16_t* path;
    const char* file;
    bool expectNull;
    std::u16string text;
  } rows[] = {
      {u"", nullptr, false, u""},  // rejected before the output is touched: the new empty string
      {nullptr, "missing.html", true, u""},
      {nullptr, "page.html", false, u"T\r\nHello"},
  };
  for (const Row& row : rows) {
    BSTR p = row.file ? PathOf(row.file) : SysAllocString(row.path);
    BSTR result = loadDoc1(object, p);
    // The message names the row, since failures inside the loop otherwise look alike.
    EXPECT_EQ(result == nullptr, row.expectNull) << (row.file ? row.file : "empty path");
    EXPECT_EQ(BstrView(result), row.text);
    SysFreeString(result);
    SysFreeString(p);
  }
  // A null BSTR path also yields a non-null string of length zero, like the empty path and unlike
  // a missing file.
  BSTR nullPath = nullptr;
  BSTR result = loadDoc1(object, nullPath);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(SysStringLen(result), 0u);
  SysFreeString(result);
}

// Covers entries that read no document: fixed return values, an exported int variable, and
// functions that print to standard error, whose lines are compared at the end.
TEST_F(ExportsTest, DemonstrationEntries) {
  EXPECT_EQ(Find<int (*)()>("_Z12fnBrindlecapv")(), 42);
  EXPECT_EQ(Find<int (*)()>("getNum")(), 5);
  // nBrindlecap is a data symbol, so dlsym gives the variable's address, and the test reads the
  // value through it.
  EXPECT_EQ(*Find<int*>("nBrindlecap"), 0);

  unsigned char object[8] = {};
  // Everything written to standard error until GetCapturedStderr is kept, so the expected lines
  // below follow the order of the calls.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Find<MemberInt>("_ZN11CBrindlecap5HelloEv")(object), 1);
  BSTR shown = SysAllocString(u"shown text");
  EXPECT_EQ(Find<DisplayBstr>("_ZN11CBrindlecap11DisplayBSTREPPDs")(object, &shown), 1);
  BSTR none = nullptr;
  // A null BSTR is shown as an empty text, which gives the line "[] ".
  EXPECT_EQ(Find<DisplayBstr>("_ZN11CBrindlecap11DisplayBSTREPPDs")(object, &none), 1);

  BSTR caption = SysAllocString(u"cap");
  BSTR out = nullptr;
  EXPECT_EQ(Find<int (*)(BSTR*, BSTR*)>("getStr")(&caption, &out), 5);
  EXPECT_EQ(BstrView(out), u"Hello 55");
  EXPECT_EQ(Find<int (*)(BSTR)>("dspStr")(caption), 6);

  // dspStr2 overwrites the variable without releasing what it held.
  BSTR held = SysAllocString(u"held");
  BSTR variable = held;
  EXPECT_EQ(Find<int (*)(BSTR, BSTR*)>("dspStr2")(caption, &variable), 6);
  EXPECT_EQ(BstrView(variable), u"Hello 66");
  EXPECT_EQ(BstrView(held), u"held");
  const std::string shownLines = testing::internal::GetCapturedStderr();
  // Each line has the form "[" + caption + "] " + text, and the bracket is empty for the member
  // calls, which take no caption.
  EXPECT_EQ(shownLines,
            "[] Hello\n"
            "[] shown text\n"
            "[] \n"
            "[cap] Hello\n"
            "[cap] Hello\n"
            "[cap] Hello str_a\n"
            "[held] Hello str_b\n");
  // After dspStr2, held and variable are different strings, so each of the five is freed once.
  for (BSTR s : {shown, caption, out, held, variable}) SysFreeString(s);
}

TEST_F(ExportsTest, LoaddocToolWritesTextAndReportsTheCode) {
  const std::string tool = std::string(QM_BIN_DIR) + "/loaddoc";
  const fs::path out = dir_ / "out.txt";
  int status = -1;
  // 2>&1 folds the tool's standard error into the captured string, so the printed code can be
  // compared. Single quotes keep the paths whole for the shell.
  std::string err = RunCommand("'" + tool + "' '" + (dir_ / "page.html").string() + "' '" + out.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "0x00000000\n");
  // Binary mode reads the "\r\n" bytes exactly as they were written.
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "T\r\nHello");

  // A failure without text writes nothing, and the code says why.
  const fs::path untouched = dir_ / "untouched.txt";
  std::ofstream(untouched) << "old";
  err = RunCommand("'" + tool + "' '" + (dir_ / "missing.html").string() + "' '" + untouched.string() + "' 2>&1",
                   &status);
  // With no text the tool exits with 1, prints the failure code, and leaves the existing file
  // holding "old".
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "0x80070002\n");
  std::ifstream old(untouched);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");

  // Without OUT the text goes to standard output.
  EXPECT_EQ(RunCommand("'" + tool + "' '" + (dir_ / "page.html").string() + "' 2>/dev/null", &status), "T\r\nHello");
  EXPECT_EQ(status, 0);

  // The library's limit (10,485,760 code units) is its string's: loaddoc
  // streams a longer text whole.
  const std::string line = std::string(999, 'x') + "\n";
  {
    std::ofstream big(dir_ / "long.txt", std::ios::binary);
    for (int i = 0; i < 12000; ++i) big << line;
  }
  const fs::path longOut = dir_ / "long-out.txt";
  err = RunCommand("'" + tool + "' '" + (dir_ / "long.txt").string() + "' '" + longOut.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "0x00000000\n");
  std::ifstream longText(longOut, std::ios::binary);
  const std::string written(std::istreambuf_iterator<char>(longText), {});
  // Counting only the x's makes the check independent of how line ends are written; the count must
  // be 12,000 × 999 = 11,988,000.
  EXPECT_EQ(size_t(std::count(written.begin(), written.end(), 'x')), size_t(12000) * 999);
}

}  // namespace
