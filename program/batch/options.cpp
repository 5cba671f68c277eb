/*
 * Turns the argument list of the batch command into a BatchOptions record and composes the --help
 * text. ParseBatchOptions walks the arguments once. It splits long options at '=' and short
 * clusters into single flags, and hands each value to a small parser (ParseNumber, ParseSize,
 * ParseShard, ParseTypes) that checks its range. The first bad value ends the parse with a message
 * and no options, and checks that involve several options run only after the loop. BatchHelpText
 * fills the placeholders of kHelpBody from the document type table and the installed OCR languages
 * on its first call, then keeps the result.
 */
#include "program/batch/options.h"

#include <charconv>

#include "platform/core/text.h"
#include "program/engine/doc_types.h"
#include "program/engine/job.h"

namespace {

// Accepts only a whole decimal integer inside [low, high]. from_chars skips no blanks and takes no
// '+', so "12x", " 12", "+12" and "" all fail, either through the error code or because p stops
// short of end. A value too large for long long also fails through the error code. Example: "8"
// with range 1..64 sets out = 8 and returns true.
bool ParseNumber(const std::string& text, long long low, long long high, long long& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end && out >= low && out <= high;
}

// Joins the installed OCR languages with ", " in the order InstalledOcrLanguages gives them, for
// error and help messages. An empty set reads "none", so the parentheses around it are never
// empty.
std::string InstalledLanguageList() {
  std::string list;
  for (const std::string& language : InstalledOcrLanguages()) list += (list.empty() ? "" : ", ") + language;
  return list.empty() ? "none" : list;
}

// Lists every extension of kDocTypes in table order, comma-separated without spaces, for the
// message about an unknown --types word.
std::string KnownTypes() {
  std::string known;
  for (const DocTypeRow& row : kDocTypes) {
    if (!known.empty()) known += ',';
    known += Utf16ToUtf8(row.extension);
  }
  return known;
}

// "pdf", ".pdf", "PDF" and "doc, pdf" all name types.
bool ParseTypes(const std::string& list, TypeFilter& filter, std::string& error) {
  // Starts from an empty filter, so a repeated --types replaces the earlier list instead of adding
  // to it.
  filter = TypeFilter::None();
  size_t start = 0;
  // The bound is <= rather than <, so the piece after a final comma is still looked at. With
  // "doc," the second pass sees an empty word and skips it; with an empty list the single pass
  // finds nothing.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string word = list.substr(start, comma - start);
    const size_t first = word.find_first_not_of(" \t");
    // Trims spaces and tabs at both ends. A piece of only blanks becomes empty and is skipped, so
    // "doc, ,pdf" names two types.
    word = first == std::string::npos ? std::string() : word.substr(first, word.find_last_not_of(" \t") - first + 1);
    // Drops one leading dot, so ".pdf" and "pdf" look up the same word, while "..pdf" is looked up
    // as ".pdf".
    if (!word.empty() && word[0] == '.') word.erase(0, 1);
    if (!word.empty()) {
      const auto type = DocTypeOfExtension(word);
      if (!type) {
        error = "unknown document type '" + word + "' (known: " + KnownTypes() + ")";
        return false;
      }
      filter.Set(*type, true);
    }
    start = comma + 1;
  }
  // Pieces that were all blank, as in "" or " , ", leave the filter empty, and that is an error
  // rather than a filter that takes nothing.
  if (filter == TypeFilter::None()) {
    error = "--types names no document type";
    return false;
  }
  return true;
}

// "2G", "512M", "1048576": bytes, with an optional K, M, G or T (powers of 1024).
bool ParseSize(const std::string& text, uint64_t& out) {
  // An empty argument, as from "--memory-limit=", is refused before text.back() would be called on
  // an empty string.
  if (text.empty()) return false;
  uint64_t unit = 1;
  std::string digits = text;
  switch (text.back()) {
    case 'K': case 'k': unit = uint64_t(1) << 10; break;
    case 'M': case 'm': unit = uint64_t(1) << 20; break;
    case 'G': case 'g': unit = uint64_t(1) << 30; break;
    case 'T': case 't': unit = uint64_t(1) << 40; break;
    default: break;
  }
  // Only a recognised suffix letter is removed. Any other last character stays in the digits and
  // makes ParseNumber fail, and a bare "G" leaves no digits and fails.
  if (unit != 1) digits.pop_back();
  long long n = 0;
  // The upper bound is divided by the unit, which keeps the product at most 2^50 bytes, so it
  // cannot overflow. For G the digits may go up to 2^20, and "2G" gives 2 * 2^30 = 2147483648.
  if (!ParseNumber(digits, 1, (1LL << 50) / int64_t(unit), n)) return false;
  out = uint64_t(n) * unit;
  // Sizes below kMinMemoryLimit fail here: "63M" (66060288 bytes) is refused, while "64M"
  // (67108864) passes.
  return out >= kMinMemoryLimit;
}

// Splits "I/N" at the first slash, and a text with no slash fails.
bool ParseShard(const std::string& text, int& index, int& count) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  long long i = 0, n = 0;
  if (!ParseNumber(text.substr(slash + 1), 1, 1'000'000, n)) return false;
  if (!ParseNumber(text.substr(0, slash), 0, n - 1, i)) return false;
  index = int(i);
  count = int(n);
  return true;
}

}  // namespace

// Options are taken in order, and a later one overwrites an earlier one of the same kind, so the
// last -j wins. The result carries options only on success; any failure returns at once with error
// set and options left empty.
ParseResult ParseBatchOptions(const std::vector<std::string>& args) {
  BatchOptions o;
  ParseResult result;
  // fail stores the message and returns a copy of result, whose options were never set, so each
  // return fail(...) yields an error result.
  auto fail = [&result](std::string message) {
    result.error = std::move(message);
    return result;
  };
  bool optionsEnded = false;
  // The rest of a cluster of short options ("-qj2" is "-q -j2").
  std::string pending;
  // The loop also continues while pending holds flags, so a cluster in the last argument is
  // finished after i has reached args.size().
  for (size_t i = 0; i < args.size() || !pending.empty(); ++i) {
    std::string arg;
    if (!pending.empty()) {
      arg = std::move(pending);
      pending.clear();
      --i;  // these flags came from args[i - 1]: take no new argument for them
    } else {
      arg = args[i];
    }
    // These all become sources: everything after "--", an empty argument, a word not starting with
    // '-', and a lone "-". A lone "-" is refused after the loop, with a pointer to --files-from -.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      o.sources.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value", "-jN" / "-oDIR", and flags run together ("-q0").
    std::string name = arg, inlineValue;
    bool hasInline = false;
    // Only long options take "=value". "--output=dir" splits into the name "--output" and the
    // inline value "dir", while "--output=" gives an empty inline value, which the directory check
    // refuses.
    if (arg.rfind("--", 0) == 0) {
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
        hasInline = true;
      }
    } else if (arg.size() > 2 && (arg[1] == 'j' || arg[1] == 'o')) {
      name = arg.substr(0, 2);
      inlineValue = arg.substr(2);
      hasInline = true;
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);
      pending = "-" + arg.substr(2);
    }
    // value gives the inline part when there is one. Otherwise it consumes the next argument by
    // advancing i, which the for loop then steps past. At the end of args it returns false, and
    // each caller turns that into its own message.
    auto value = [&](std::string& out) {
      if (hasInline) {
        out = inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    // A flag written as "--name=value" has hasInline set, so its branch is not taken and the
    // argument ends as an unknown option.
    auto takesNoValue = [&] { return !hasInline; };
    std::string v;
    if (name == "-h" || name == "--help") {
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else if (name == "-o" || name == "--output") {
      // An empty directory is refused whether it came inline or as a separate argument.
      if (!value(v) || v.empty()) return fail(name + " needs a directory");
      o.outputDir = v;
    } else if (name == "--no-recursive" && takesNoValue()) {
      o.recursive = false;
    } else if (name == "--files-from") {
      if (!value(v) || v.empty()) return fail("--files-from needs a file (or - for standard input)");
      o.filesFrom = v;
    } else if ((name == "-0" || name == "--null") && takesNoValue()) {
      o.nulSeparated = true;
    } else if (name == "--types") {
      if (!value(v)) return fail("--types needs a list such as doc,docx,pdf");
      std::string error;
      // ParseTypes fills o.types directly and writes its own message on failure.
      if (!ParseTypes(v, o.types, error)) return fail(error);
    } else if (name == "--tree" && takesNoValue()) {
      o.tree = true;
    } else if (name == "-j" || name == "--jobs") {
      long long n = 0;
      // One check covers both a missing value and a number outside 1..kMaxWorkers, including text
      // that is not a number.
      if (!value(v) || !ParseNumber(v, 1, kMaxWorkers, n))
        return fail(name + " needs a number from 1 to " + std::to_string(kMaxWorkers));
      o.workers = int(n);
    } else if (name == "--timeout") {
      long long n = 0;
      if (!value(v) || !ParseNumber(v, 1, kMaxTimeoutSeconds, n))
        return fail("--timeout needs a number of seconds from 1 to " + std::to_string(kMaxTimeoutSeconds));
      // The seconds go into a milliseconds field, so --timeout 600 becomes 600000 ms.
      o.timeout = std::chrono::seconds(n);
    } else if (name == "--progress-every") {
      long long n = 0;
      if (!value(v) || !ParseNumber(v, 1, kMaxProgressSeconds, n))
        return fail("--progress-every needs a number of seconds from 1 to " + std::to_string(kMaxProgressSeconds));
      o.progressEvery = std::chrono::seconds(n);
    } else if (name == "--memory-limit") {
      if (!value(v) || !ParseSize(v, o.memoryLimit))
        return fail("--memory-limit needs a size of at least 64M, such as 512M or 2G");
    } else if (name == "--isolation") {
      if (!value(v) || (v != "worker" && v != "process")) return fail("--isolation needs worker or process");
      o.isolation = v == "worker" ? Isolation::Worker : Isolation::Process;
    } else if (name == "--format") {
      // A missing value short-circuits to nullopt, so a missing word and an unknown word give the
      // same message.
      const std::optional<OutputFormat> format = value(v) ? ParseOutputFormatWord(v) : std::nullopt;
      if (!format) return fail("--format needs text, markdown or json");
      o.format = *format;
    } else if (name == "--ocr") {
      const std::optional<OcrMode> mode = value(v) ? OcrModeOfWord(v) : std::nullopt;
      if (!mode) return fail("--ocr needs auto, off or always");
      o.ocr.mode = *mode;
    } else if (name == "--ocr-lang") {
      // The whole value, e.g. "eng+deu", goes to OcrLanguageInstalled, and the message lists what
      // is installed.
      if (!value(v) || !OcrLanguageInstalled(v))
        return fail("--ocr-lang needs installed OCR languages joined by '+', e.g. eng+deu (installed: " +
                    InstalledLanguageList() + ")");
      o.ocr.language = v;
    } else if (name == "--no-sandbox" && takesNoValue()) {
      o.sandbox = false;
    } else if (name == "--resume" && takesNoValue()) {
      o.resume = true;
    } else if (name == "--skip-existing" && takesNoValue()) {
      o.skipExisting = true;
    } else if (name == "--overwrite" && takesNoValue()) {
      o.overwrite = true;
    } else if (name == "--retry-failed" && takesNoValue()) {
      // --retry-failed also turns on resume, so the flag alone takes up the earlier run and then
      // retries what it failed on.
      o.resume = true;
      o.retryFailed = true;
    } else if ((name == "-n" || name == "--dry-run") && takesNoValue()) {
      o.dryRun = true;
    } else if (name == "--shard") {
      if (!value(v) || !ParseShard(v, o.shardIndex, o.shardCount))
        return fail("--shard needs I/N with 0 <= I < N, e.g. 2/8");
    } else if (name == "--report") {
      if (!value(v) || v.empty()) return fail("--report needs a file (or - for standard output)");
      o.report = v;
    } else if ((name == "-q" || name == "--quiet") && takesNoValue()) {
      o.quiet = true;
    } else {
      return fail("unknown option '" + arg + "'");
    }
  }
  // Help and version are returned without the checks below, so "-h" alone succeeds without -o or a
  // source.
  if (o.help || o.version) {
    result.options = std::move(o);
    return result;
  }
  // The checks run in this order and only the first failure is reported. A run with neither -o nor
  // a source names only the missing directory.
  if (o.outputDir.empty()) return fail("no target directory: give -o DIR");
  if (o.sources.empty() && o.filesFrom.empty()) return fail("no source: give files, directories or --files-from");
  // -0 describes only the --files-from list, so it is refused without one.
  if (o.nulSeparated && o.filesFrom.empty()) return fail("-0 goes with --files-from");
  for (const auto& s : o.sources)
    if (s == "-") return fail("'-' is not a source; use --files-from -");
  // Only text output is accepted with process isolation; markdown and json are refused with this
  // message.
  if (o.format != OutputFormat::Text && o.isolation == Isolation::Process)
    return fail("--format markdown and json are made by workers: leave out --isolation process");
  result.options = std::move(o);
  return result;
}

// The help after its first lines; @NAME@ lines are filled from the type table.
constexpr const char* kHelpBody = R"HELP(
SOURCE is a document or a directory. Directories are searched with their
subdirectories; entries whose names start with a dot are left out below them.
Extensions match in any letter case. The list of documents is sorted by path
before the text files are named, so every run over the same tree names alike.
Text files are named DIR/NAME.txt after the document's name without its
extension (NAME.md, NAME.json with --format); a name used before in the same
run gets " (2)", " (3)", ...
Every run keeps a manifest in DIR/.quillmere: which document got which text
file, and how it went. A later run gives each document the name it had
before, even when documents of the same name were added or removed since,
and never gives a new document a name an earlier one holds.

Options:
  -o, --output DIR       write the text files into DIR (created if missing)
      --no-recursive     do not search the subdirectories of a SOURCE directory
      --files-from FILE  read more sources from FILE, one per line; - reads
                         standard input
  -0, --null             entries in the --files-from list end with NUL, not
                         a line end
      --types LIST       @TYPES@
      --tree             mirror the source tree under DIR: a document found
                         in SOURCE/a/b lands in DIR/a/b; a document named by a
                         relative path without .. keeps that path; others
                         land in DIR itself
  -j, --jobs N           run N conversions at a time (default: the number of
                         CPUs this process may use)
      --timeout SECONDS  end a conversion that runs longer than SECONDS on one
                         document; the document fails as timed out
                         (default: 600)
      --memory-limit SIZE
                         the address space each worker may use, e.g. 512M or
                         2G (default: 2G); a document that needs more fails
                         as out of memory and the run goes on
      --format FORMAT    what to write: text (the default), markdown
                         (CommonMark with GFM tables: headings, lists, tables,
                         page markers, notes, attachments, with the metadata
                         as YAML front matter) or json (one object per
                         document, described by document.schema.json); each
                         format keeps its own manifest (DIR/.quillmere/FORMAT)
      --isolation MODE   @ISOLATION@
      --ocr MODE         @OCR@
      --ocr-lang LIST    @OCRLANG@
      --no-sandbox       run the workers without their sandbox (debugging)
      --resume           take up an earlier run into the same DIR: skip what
                         it converted or failed on, by the manifest it kept in
                         DIR/.quillmere (a document changed since is converted
                         again)
      --retry-failed     with --resume, try the documents it failed on again
      --skip-existing    skip a document whose text file exists and is not
                         older than the document (target-newer)
      --overwrite        replace a file in DIR that Quillmere did not write;
                         without it such a file is kept and its document
                         skipped as target-exists (exit status 1)
  -n, --dry-run          list each document and its text file (SOURCE ->
                         TARGET, "(done)" when --resume would skip it),
                         convert nothing
      --shard I/N        convert only part I of N, counted from 0 as array
                         task indices are (0 <= I < N): documents I, I+N,
                         I+2N, ... of the sorted list; names are computed on
                         the whole list, so N runs over the same tree share
                         one job without overlap
      --report FILE      write one JSON object per document to FILE as each
                         document finishes (- for standard output), then one
                         summary object
  -q, --quiet            no progress line, no line per failed document and no
                         summary line
      --progress-every SECONDS
                         when standard error is not a terminal (a log), write
                         the progress line every SECONDS (default: 30)
  -h, --help             show this help and exit
      --version          show the version and exit

Report:
  Each line is one JSON object. A document's object has "source", "target",
  "status" ("converted", "partial", "failed" or "skipped"), "reason" (null,
  or one of "unsupported-type", "source-unreadable", "password-protected",
  "damaged", "too-large", "no-text", "timed-out", "converter-missing",
  "converter-crashed", "target-not-writable", "other", "target-newer",
  "out-of-memory", "source-missing", "converted-before", "failed-before",
  "target-exists", "no-text-layer"),
  "message", "converter" ("loader", "xto", "tco" or null), "exit" (the
  converter's exit code or null), "signal" (when a signal ended it),
  "hresult" (the library's result code, for the loader), "ms", "bytes", and
  from a worker "ocr_pages", "ocr_confidence" (mean, 0-100, or null),
  "ocr_poor_pages" and "ocr_unread_pages".
  The last object has no "source": "documents", "converted", "partial",
  "failed", "skipped", "ms", "interrupted" and "stopped" (a bound of the
  directory walk that left documents out, or null).

  Names that are not valid UTF-8 keep their bytes: each byte outside a valid
  sequence is written as the escape \udcXX, as Python's surrogateescape
  does, so os.fsencode(record["source"]) gives the name's bytes back.
  With --report -, standard output holds the report alone.

Progress:
  On a terminal, standard error shows done/total, failures, rate and the time
  left; otherwise a line of the same every 30 seconds. Each document that
  failed or was converted only partly is a line "quillmere-batch: PATH:
  REASON". A summary line ends the run.

Exit status:
  0    every document was converted, or skipped by --resume or
       --skip-existing
  1    some document was converted only partly or failed (an entry of
       --files-from that does not exist fails as source-missing), a file
       of DIR that Quillmere did not write was kept (target-exists), or a
       directory walk stopped at a bound
  2    bad arguments, a SOURCE that cannot be read (nothing is converted and
       DIR is not created), an unusable target directory or an unwritable
       report
  130  interrupted by SIGINT or SIGTERM: running converters are ended, no
       temporary file remains, and the report holds every finished document

quillmere-worker, the converters xto and tco and the library libBrindlecap.so
are taken from the directory of this program's executable (symbolic links are
followed). A worker sandbox layer the system lacks is named once on standard
error; the workers run with the others.
)HELP";

namespace {
// The types of a converter, upper case, comma-separated, in the table's order.
std::string TypeNames(bool (*wanted)(const DocTypeRow&)) {
  // Builds the list from kDocTypes in table order, with ", " between entries. The wanted predicate
  // picks the rows, so ComposeHelp gets all types, the loader's types and the rest from the same
  // loop.
  std::string names;
  for (const DocTypeRow& row : kDocTypes) {
    if (!wanted(row)) continue;
    if (!names.empty()) names += ", ";
    // Shifts each UTF-16 unit by the distance from 'a' to 'A' and narrows it to char, which turns
    // the extension u"docx" into "DOCX".
    for (char16_t c : row.extension) names += char(c - u'a' + u'A');
  }
  return names;
}

// `text` in lines of at most `width` characters, each after `indent`.
std::string Wrapped(const std::string& text, size_t width, const std::string& indent) {
  // Fills lines greedily. Words split at single spaces are added to the current line until the
  // next one would pass width, indent included. A word longer than the room still gets a line of
  // its own. With width 79 and a 25-space indent, a line holds at most 54 characters of text.
  std::string out, line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The + 1 counts the space that joins the word to the line.
    if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  // Every line, the last one included, ends with "\n", and an empty text gives an empty result.
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

// The help is wrapped to 79 columns, and option descriptions start at column 25, where the body's
// placeholders stand after the option names.
constexpr size_t kHelpWidth = 79;
constexpr size_t kOptionColumn = 25;

std::string ComposeHelp() {
  const std::string all = TypeNames([](const DocTypeRow&) { return true; });
  // Splits the types into those the loader reads in this process and those handed to a separate
  // converter, for the --isolation text.
  const std::string inProcess = TypeNames([](const DocTypeRow& r) { return r.converter == ConverterId::Loader; });
  const std::string separate = TypeNames([](const DocTypeRow& r) { return r.converter != ConverterId::Loader; });
  // Continuation lines of a filled placeholder are indented to the option column.
  const std::string column(kOptionColumn, ' ');
  std::string help = "Usage: quillmere-batch [OPTIONS] SOURCE... -o DIR\n";
  help += Wrapped("Convert office and web documents (" + all +
                      ") into UTF-8 text files, the way the Quillmere dialog does, from the command line.",
                  kHelpWidth, "");
  std::string body = kHelpBody;
  // Replaces only the first occurrence of mark; a mark missing from the body leaves the body
  // unchanged.
  const auto replace = [&](std::string_view mark, const std::string& text) {
    const size_t at = body.find(mark);
    if (at != std::string::npos) body.replace(at, mark.size(), text);
  };
  // Each mark includes its line end because Wrapped ends its text with one. substr(kOptionColumn)
  // removes the first wrapped line's indent, since the placeholder already stands at that column
  // in the body.
  replace("@TYPES@\n", Wrapped("take only these types from directories, e.g. doc,docx,pdf (default: all " +
                                    std::to_string(kDocTypeCount) + "); documents named directly are always converted",
                                kHelpWidth, column)
                            .substr(kOptionColumn));
  replace("@OCR@\n", Wrapped("pictures of text: auto (default) reads by OCR the PDF pages without text and image "
                              "files; off reads none (a scanned document then fails as no-text-layer); always "
                              "reads every PDF page by OCR, for a text layer that is garbage",
                              kHelpWidth, column)
                          .substr(kOptionColumn));
  replace("@OCRLANG@\n", Wrapped("the OCR languages joined by '+', e.g. eng+deu (installed: " +
                                      InstalledLanguageList() + "; default: " + DefaultOcrLanguage() + ")",
                                  kHelpWidth, column)
                              .substr(kOptionColumn));
  replace("@ISOLATION@\n",
          Wrapped("worker (default): every document is converted in a long-lived, sandboxed quillmere-worker, N of "
                  "them for -j N, each replaced after a crash, a limit or 1,000 documents; process: " + inProcess +
                      " in this process and one xto or tco process per " + separate + " document",
                  kHelpWidth, column)
              .substr(kOptionColumn));
  return help + body;
}
}  // namespace

const char* BatchHelpText() {
  // The text is composed on the first call only, as a function-local static, and the returned
  // pointer stays valid for the rest of the program. OCR languages installed after that call are
  // not shown.
  static const std::string help = ComposeHelp();
  return help.c_str();
}
