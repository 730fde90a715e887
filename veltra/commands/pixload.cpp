// veltra pixload: reads one image of a TIFF file with the pixload module, as the host's image
// functions do, and reports, saves or previews what came back.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>

#include "../command.hpp"
#include "../command_line.hpp"
#include "array_files.hpp"
#include "cli_messages.hpp"
#include "json_text.hpp"
#include "libgw/module_host.hpp"
#include "libqrtiffgwutils/qrtiffgwutils.hpp"
#include "pixrequest/pixload_request.hpp"
#include "preview.hpp"

namespace veltra {
namespace {

using pixrequest::Axis;

// Reads one TIFF image through the pixload module and reports, saves, previews or times the
// result. parse turns the arguments into Options, and runPixload chooses the stream for the report
// and calls readAndReport. That function checks the outputs, builds the request, calls the module,
// repeats the call if timing is wanted, writes the files and reports last. Errors from those steps
// come back to runPixload, which shows them through reportError with status 1; usage errors arise
// in parse, outside that try block, and go on to the caller.
struct Options {
  std::string file;
  double index = 1;
  // Stays empty unless given, so the request can tell no offset from an offset of 0.
  std::optional<double> offset;
  std::optional<Axis> rows, cols;
  std::optional<std::filesystem::path> out, colormapOut, preview;
  bool json = false;
  std::optional<int> times;
};

// The whole text must be used up: `12x` stops at the x and is refused. Empty text needs its own
// test, because strtod then stops at the terminator just as it does after a good number. strtod
// also takes `inf`, which the STOP of an axis relies on.
double number(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') throw UsageError(option + " expects a number, not '" + text + "'");
  return v;
}

// Takes exactly two colons. For `0:2:10` they are at 1 and 3, which gives the parts `0`, `2` and
// `10`.
Axis axis(const std::string& option, const std::string& text) {
  const auto first = text.find(':');
  // Without a first colon the search is skipped, since npos + 1 would wrap to 0 and start again
  // from the beginning.
  const auto second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos || text.find(':', second + 1) != std::string::npos)
    throw UsageError(option + " expects START:INCR:STOP, not '" + text + "'");
  // Braced values are evaluated from left to right, so with several bad parts the first is the one
  // reported.
  return {number(option, text.substr(0, first)), number(option, text.substr(first + 1, second - first - 1)),
          number(option, text.substr(second + 1))};
}

// The options of `args`; none when help was asked for.
std::optional<Options> parse(const std::vector<std::string>& args) {
  CommandLine line;
  std::optional<std::string> index, offset, rows, cols, out, colormapOut, preview, times;
  std::vector<std::string> files;
  Options o;
  line.option("--index", index);
  line.option("--offset", offset);
  line.option("--rows", rows);
  line.option("--cols", cols);
  line.option("--out", out);
  line.option("--colormap-out", colormapOut);
  line.option("--preview", preview);
  line.flag("--json", o.json);
  line.option("--time", times);
  line.positionals(files);
  // Comes before the checks below, so help works without a FILE.
  if (!line.parse(args)) return std::nullopt;
  if (files.empty()) throw UsageError("pixload needs a FILE");
  if (files.size() > 1) throw UsageError("only one FILE may be given");
  o.file = files[0];
  if (index) o.index = number("--index", *index);
  if (offset) o.offset = number("--offset", *offset);
  if (rows) o.rows = axis("--rows", *rows);
  if (cols) o.cols = axis("--cols", *cols);
  if (out) o.out = *out;
  if (colormapOut) o.colormapOut = *colormapOut;
  if (preview) o.preview = *preview;
  if (times) {
    const double n = number("--time", *times);
    // Written as a negation so that NaN, for which both comparisons are false, is refused too. The
    // upper bound keeps the conversion to int in range.
    if (!(n >= 1 && n <= 1e6) || n != std::floor(n))
      throw UsageError("--time expects a whole number of runs, at least 1");
    o.times = static_cast<int>(n);
  }
  return o;
}

// The request the host's image functions build; an axis not given is read whole.
hvArrayPtr request(const Options& o) {
  pixrequest::Request q{o.file, o.index, o.offset};
  // With neither axis given no region is set at all, instead of one made of two default axes.
  if (o.rows || o.cols) q.region = pixrequest::Region{o.rows.value_or(Axis{}), o.cols.value_or(Axis{})};
  return pixrequest::requestArray(q);
}

// Gives `480x640x3` with the separator `x`, and the inside of a JSON array with a comma.
std::string dimsText(const hvArray* a, const char* separator) {
  std::string s;
  for (std::size_t i = 0; i < hvGetNumberOfDimensions(a); ++i) {
    if (i) s += separator;
    s += std::to_string(hvGetDimensions(a)[i]);
  }
  return s;
}

// 17 significant digits are enough to read any double back exactly, and a whole number such as 8
// still prints as `8`.
std::string numberText(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}

// An error of the read or of a write: with --json one object {"error": {"identifier": ...,
// "message": ...}} where the report goes; else the error line on standard error, followed by
// libtiff's first recorded reason when there is one (the module's identifier alone may not say
// what was wrong with the file).
int reportError(bool json, std::ostream& report, const std::string& identifier, const std::string& message) {
  if (json) {
    report << "{\"error\": {\"identifier\": " << jsonString(identifier) << ", \"message\": " << jsonString(message)
           << "}}\n";
  } else {
    printError(std::cerr, identifier, message);
    if (const auto reason = QRTIFFfirstRecordedError()) std::cerr << "  libtiff: " << *reason << "\n";
  }
  return 1;
}

// Reads as `o` asks and reports on `report`; errors are the caller's to show.
int readAndReport(const Options& o, std::ostream& report) {
  // Outputs that cannot be written are refused before the read, which may be long; so are two
  // that name one file (through links and hard links too), of which the second would replace
  // the first.
  const std::pair<const char*, const std::optional<std::filesystem::path>*> outputs[] = {
      {"--out", &o.out}, {"--colormap-out", &o.colormapOut}, {"--preview", &o.preview}};
  std::vector<std::pair<const char*, OutputTarget>> checked;
  for (const auto& [option, path] : outputs) {
    if (!*path) continue;
    const OutputTarget target = checkWritable(**path);
    for (const auto& [earlier, other] : checked) {
      // Each output is compared with those accepted before it, so an error names the earlier
      // option first. Testing `target` alone for a device is enough, because equal identities mean
      // the same file.
      if (!target.device && target.identity == other.identity)
        raiseOutputsNameOneFile(earlier, option, (*path)->string());
    }
    checked.emplace_back(option, target);
  }
  const hvArrayPtr req = request(o);
  const hvArray* inputs[] = {req.get()};
  auto& host = gw::ModuleHost::instance();
  // Asks for three outputs: the image, its colormap and the info structure. This call also serves
  // as the warm-up for `--time`, and its results and warnings are the ones reported.
  gw::CallResult result = host.call("pixload", 3, inputs);

  std::optional<double> medianMs;
  if (o.times) {
    // Warnings were shown once by the call above.
    const bool shown = qrfl::setWarningsShown(false);
    std::vector<double> ms;
    for (int i = 0; i < *o.times; ++i) {
      const auto start = std::chrono::steady_clock::now();
      gw::CallResult again = host.call("pixload", 3, inputs);
      // The clock is read while `again` still exists, so releasing its arrays is not part of the
      // measured time.
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Puts back the setting that was in force before the timed calls.
    qrfl::setWarningsShown(shown);
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    // An odd count has a middle value. For an even one the two around the middle are averaged, so
    // 3, 4, 6 and 9 give (4 + 6) / 2 = 5.
    medianMs = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  }

  // These pointers borrow from `result`, which must stay alive until the report is done. If an
  // output is absent, at() throws and runPixload reports that as an error.
  const hvArray* image = result.outputs.at(0).get();
  const hvArray* colormap = result.outputs.at(1).get();
  const hvArray* info = result.outputs.at(2).get();
  const double photo = hvGetScalar(hvGetField(info, 0, "Photo"));
  const double bits = hvGetScalar(hvGetField(info, 0, "BitsPerSample"));

  // The files are written before the report, so a failed write yields the error alone and no
  // summary that looks like success.
  if (o.out) writeNpy(*o.out, image);
  if (o.colormapOut) writeNpy(*o.colormapOut, colormap);
  if (o.preview) writePngPreview(*o.preview, image, colormap, bits, photo);

  if (o.json) {
    // Only the warnings' identifiers are listed, each quoted and separated by commas; without
    // warnings the JSON array is empty.
    std::string w;
    for (const auto& warning : result.warnings) w += (w.empty() ? "" : ", ") + jsonString(warning.identifier);
    // JSON has no NaN, so a NaN Photo becomes null here, while the plain summary spells it out.
    report << "{\"class\": " << jsonString(className(image)) << ", \"size\": [" << dimsText(image, ", ")
           << "], \"Photo\": " << (std::isnan(photo) ? "null" : numberText(photo))
           << ", \"BitsPerSample\": " << numberText(bits) << ", \"colormap_size\": [" << dimsText(colormap, ", ")
           << "], \"warnings\": [" << w << "]}\n";
  } else {
    report << className(image) << " " << dimsText(image, "x") << ", Photo "
           << (std::isnan(photo) ? "NaN" : numberText(photo)) << ", BitsPerSample " << numberText(bits);
    if (!hvIsEmpty(colormap)) report << ", colormap " << dimsText(colormap, "x");
    report << "\n";
  }
  if (medianMs) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", *medianMs);
    report << "time_ms: " << text << "\n";
  }
  // These notes go to standard error, so they mix neither with a report nor with a file sent to
  // standard output.
  if (o.out) std::cerr << "image written to " << o.out->string() << "\n";
  if (o.colormapOut) std::cerr << "colormap written to " << o.colormapOut->string() << "\n";
  if (o.preview) std::cerr << "preview written to " << o.preview->string() << "\n";
  return 0;
}

int runPixload(const std::vector<std::string>& args) {
  const std::optional<Options> parsed = parse(args);
  if (!parsed) {
    printHelp("pixload",
              "Reads one image of a TIFF file with the pixload module and prints a summary line\n"
              "(class, size, photometric interpretation, bits per sample).\n\n"
              "  --index N                one-based image number (default 1)\n"
              "  --offset BYTES           file offset of an image directory (a SubIFD, say); wins over --index\n"
              "  --rows START:INCR:STOP   zero-based rows to read, STOP inclusive, may be inf\n"
              "  --cols START:INCR:STOP   zero-based columns to read, likewise\n"
              "  --out IMAGE.npy          save the image as a NumPy file\n"
              "  --colormap-out CMAP.npy  save the colormap as a NumPy file\n"
              "  --preview IMAGE.png      save a PNG a person can look at\n"
              "  --json                   print one JSON object instead of the summary\n"
              "  --time N                 time N module calls after one warm-up; print the median\n\n"
              "Options take their value as --name VALUE or --name=VALUE; -- ends the options.");
    return 0;
  }
  const Options& o = *parsed;
  // A file written to standard output must not be followed by the report.
  const bool outputIsStdout = (o.out && isStandardOutput(*o.out)) ||
                              (o.colormapOut && isStandardOutput(*o.colormapOut)) ||
                              (o.preview && isStandardOutput(*o.preview));
  // Errors follow the same choice: with `--json` the error object is written to this stream too.
  std::ostream& report = outputIsStdout ? std::cerr : std::cout;
  try {
    return readAndReport(o, report);
  } catch (const qrfl::HostError& e) {
    return reportError(o.json, report, e.identifier, e.message);
  } catch (const std::exception& e) {
    // Exceptions of this kind carry no identifier, so an empty one is passed on.
    return reportError(o.json, report, "", e.what());
  }
}

const CommandRegistration registration{
    {"pixload",
     "pixload FILE [--index N] [--offset BYTES] [--rows START:INCR:STOP] [--cols START:INCR:STOP] [--out IMAGE.npy] "
     "[--colormap-out CMAP.npy] [--preview IMAGE.png] [--json] [--time N]",
     "read one image of a TIFF file with the pixload module", runPixload}};

}  // namespace
}  // namespace veltra
