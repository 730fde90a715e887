// veltra tiff-dirs FILE [--json]: lists the image directories of a TIFF file, SubIFDs beneath
// the directory that names them, with the --index or --offset that `veltra pixload` takes to
// read each.
#include <iostream>
#include <string>

#include "../command.hpp"
#include "../command_line.hpp"
#include "json_text.hpp"
#include "libqrfl/host_error.hpp"
#include "libqri18n/path.hpp"
#include "libqri18n/utf.hpp"
#include "pixtiff/pixtiff.hpp"

namespace veltra {
namespace {

using pixtiff::ListedDirectory;

// Codes are the values of the TIFF PhotometricInterpretation tag. One without a name here is still
// listed by its number, so 7 gives "photometric 7" and the listing never stops on an unusual file.
std::string photometricName(std::uint16_t code) {
  switch (code) {
    case 0:
      return "MinIsWhite";
    case 1:
      return "MinIsBlack";
    case 2:
      return "RGB";
    case 3:
      return "Palette";
    case 4:
      return "Mask";
    case 5:
      return "Separated";
    case 6:
      return "YCbCr";
    case 8:
      return "CIELab";
    case 32844:
      return "LogL";
    case 32845:
      return "LogLuv";
    default:
      return "photometric " + std::to_string(code);
  }
}

// Falls back to the number as photometricName does: 4 gives "format 4".
std::string sampleFormatName(std::uint16_t code) {
  switch (code) {
    case 1:
      return "uint";
    case 2:
      return "int";
    case 3:
      return "float";
    default:
      return "format " + std::to_string(code);
  }
}

// Gives a bare JSON number or the word null, never a quoted string, so callers put it straight
// after the key.
template <typename T>
std::string jsonOptional(const std::optional<T>& v) {
  return v ? std::to_string(*v) : std::string("null");
}

// Writes one line for each directory, then calls itself for its SubIFDs one level deeper, so
// children follow their parent directly. Depth 2 indents by four spaces; an empty list ends the
// recursion.
void printText(std::ostream& out, const std::vector<ListedDirectory>& dirs, int depth) {
  for (const auto& listed : dirs) {
    const pixtiff::Description& d = *listed.description;
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ');
    // The index is held from zero and shown from one: a stored 0 prints as "index 1". A directory
    // without an index is marked "subifd" and has to be told apart by its offset.
    if (d.index) {
      out << "index " << *d.index + 1;
    } else {
      out << "subifd";
    }
    // A compression without a name shows its code instead. Any planar configuration other than 2
    // reads as "contig".
    out << "  offset " << d.offset << "  " << d.width << "x" << d.length << "  " << d.samplesPerPixel << "x"
        << d.bitsPerSample << "-bit " << sampleFormatName(d.sampleFormat) << "  "
        << (d.photometric ? photometricName(*d.photometric) : std::string("no photometric")) << "  "
        << (d.compressionName.empty() ? "compression " + std::to_string(d.compression) : d.compressionName) << "  "
        << (d.planarConfig == 2 ? "separate" : "contig") << "  ";
    if (d.tiled) {
      out << "tiles " << d.tileWidth << "x" << d.tileLength;
    } else {
      out << "strips of " << d.rowsPerStripTag << " rows";
    }
    out << "\n";
    printText(out, listed.subIfds, depth + 1);
  }
}

// Writes the list as one array and nests through "subifds"; an empty list gives "[]", which ends
// the recursion. No newline is added, since the same function also writes the inner arrays.
void printJson(std::ostream& out, const std::vector<ListedDirectory>& dirs) {
  out << "[";
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const pixtiff::Description& d = *dirs[i].description;
    // Counted from one as in the text form, and null where the directory has no index.
    const std::optional<std::uint32_t> index = d.index ? std::optional<std::uint32_t>(*d.index + 1) : std::nullopt;
    // Both layouts keep the same keys: a tiled directory has null for rows_per_strip, a stripped
    // one null for tile_width and tile_length.
    const auto ifTiled = [&](std::uint32_t v) { return d.tiled ? std::optional<std::uint32_t>(v) : std::nullopt; };
    const auto ifStripped = d.tiled ? std::nullopt : std::optional<std::uint32_t>(d.rowsPerStripTag);
    // The comma goes before every element but the first, so none trails. Sample format and
    // photometric stay numeric codes here, unlike in the text form.
    out << (i ? ", " : "") << "{\"index\": " << jsonOptional(index) << ", \"offset\": " << d.offset
        << ", \"width\": " << d.width << ", \"length\": " << d.length
        << ", \"samples_per_pixel\": " << d.samplesPerPixel << ", \"bits_per_sample\": " << d.bitsPerSample
        << ", \"sample_format\": " << d.sampleFormat << ", \"photometric\": " << jsonOptional(d.photometric)
        << ", \"compression\": " << (d.compressionName.empty() ? std::string("null") : jsonString(d.compressionName))
        << ", \"compression_code\": " << d.compression << ", \"planar_config\": " << d.planarConfig
        << ", \"tile_width\": " << jsonOptional(ifTiled(d.tileWidth))
        << ", \"tile_length\": " << jsonOptional(ifTiled(d.tileLength))
        << ", \"rows_per_strip\": " << jsonOptional(ifStripped) << ", \"subifds\": ";
    // Supplies the value of the "subifds" key just written, so it must come before the closing
    // brace.
    printJson(out, dirs[i].subIfds);
    out << "}";
  }
  out << "]";
}

// Lists the directories of `file` on `out`, as text or as one JSON array.
void listTiffDirectories(std::ostream& out, const std::string& file, bool json) {
  const std::u16string path = qri18n::toUtf16(file);
  std::vector<ListedDirectory> dirs;
  try {
    // The whole list is read before anything is printed, so a failure here leaves no partial
    // output on `out`.
    dirs = pixtiff::listDirectories(make_native_access_form(make_native_form(path, true)), path);
  } catch (const qrfl::IMsgIDException& e) {
    qrfl::raiseHostError(e.getBaseMsgID());
  }
  if (json) {
    printJson(out, dirs);
    out << "\n";
  } else {
    printText(out, dirs, 0);
  }
}

int runTiffDirs(const std::vector<std::string>& args) {
  CommandLine line;
  bool json = false;
  std::vector<std::string> files;  // after "--" a FILE may start with dashes
  line.flag("--json", json);
  line.positionals(files);
  // A false result leads to the help text and exit code 0. It is tested before the FILE checks, so
  // help needs no FILE.
  if (!line.parse(args)) {
    printHelp("tiff-dirs",
              "Lists the image directories of a TIFF file in file order, each SubIFD indented beneath the\n"
              "directory that names it: the --index (main directories) and --offset that `veltra pixload`\n"
              "takes to read it, size, samples, bits, sample format, photometric interpretation,\n"
              "compression, planar configuration, and tile size or rows per strip.\n\n"
              "  --json   print one JSON array of objects, each with its \"subifds\"");
    return 0;
  }
  if (files.empty()) throw UsageError("tiff-dirs needs a FILE");
  if (files.size() > 1) throw UsageError("only one FILE may be given");
  listTiffDirectories(std::cout, files[0], json);
  return 0;
}

// Constructing this object at namespace scope ties the command name to runTiffDirs. The usage line
// here is separate from the help text above, so a new option has to be added to both.
const CommandRegistration registration{
    {"tiff-dirs", "tiff-dirs FILE [--json]", "list the image directories and SubIFDs of a TIFF file", runTiffDirs}};

}  // namespace
}  // namespace veltra
