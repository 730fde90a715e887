// veltra tiff-dirs FILE [--tags] [--json]: lists the image directories of a TIFF file, SubIFDs
// beneath the directory that names them, with the --index or --offset that `veltra pixload`
// takes to read each, what a read gives, and with --tags every tag of each.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "../command.hpp"
#include "../command_line.hpp"
#include "json_text.hpp"
#include "libqrfl/exception.hpp"
#include "libqrfl/host_error.hpp"
#include "libqri18n/path.hpp"
#include "libqri18n/utf.hpp"
#include "pixtiff/pixtiff.hpp"
#include "pixtiff/tags.hpp"

namespace veltra {
namespace {

using pixtiff::ListedDirectory;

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

template <typename T>
std::string jsonOptional(const std::optional<T>& v) {
  return v ? std::to_string(*v) : std::string("null");
}

// A number as JSON takes it: shortest round trip for doubles; JSON has no infinities or NaN,
// so those (a rational over 0) are null.
std::string numberText(double v) {
  if (!std::isfinite(v)) return "null";
  char buffer[32];
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, v);
    if (std::strtod(buffer, nullptr) == v) break;
  }
  // A decimal stays one when read back: 72.0, not 72.
  std::string text(buffer);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}
std::string numberText(std::uint64_t v) { return std::to_string(v); }
std::string numberText(std::int64_t v) { return std::to_string(v); }

std::string hexText(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The forms of the Python side: text as a string, bytes as hex digits, one number as itself,
// several as an array. `limit` cuts long arrays short for the text listing (0: never).
std::string valueText(const pixtiff::TagValue& value, std::size_t limit) {
  return std::visit(
      [&](const auto& data) -> std::string {
        using Data = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<Data, std::string>) {
          return jsonString(pixtiff::textAsUtf8(data));
        } else if constexpr (std::is_same_v<Data, std::vector<std::uint8_t>>) {
          if (limit && data.size() > limit) {
            return "\"" + hexText({data.begin(), data.begin() + static_cast<std::ptrdiff_t>(limit)}) + "...\" (" +
                   std::to_string(data.size()) + " bytes)";
          }
          return "\"" + hexText(data) + "\"";
        } else {
          if (data.size() == 1) return numberText(data[0]);
          std::string out = "[";
          for (std::size_t i = 0; i < data.size(); ++i) {
            if (limit && i == limit) return out + ", ... (" + std::to_string(data.size()) + " values)]";
            out += (i ? ", " : "") + numberText(data[i]);
          }
          return out + "]";
        }
      },
      value.data);
}

void printText(std::ostream& out, const std::vector<ListedDirectory>& dirs, int depth, const pixtiff::TagFile* tags) {
  for (const auto& listed : dirs) {
    const pixtiff::Description& d = *listed.description;
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ');
    if (d.index) {
      out << "index " << *d.index + 1;
    } else {
      out << "subifd";
    }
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
    out << "  reads " << d.dtypeName() << " " << d.length << "x" << d.width << "x" << d.outputSamples() << "\n";
    if (tags) {
      const std::string indent(static_cast<std::size_t>(depth) * 2 + 4, ' ');
      std::vector<qrfl::BaseMsgID> notes;
      for (const auto& tag : tags->tags(d.offset, &notes)) {
        out << indent << tag.code << " " << (tag.name.empty() ? "(unknown)" : tag.name) << ": "
            << valueText(tag.value, 16) << "\n";
      }
      for (const auto& note : notes)
        std::cerr << "warning: " << note.identifier() << ": " << qrfl::formatMessage(note) << "\n";
    }
    printText(out, listed.subIfds, depth + 1, tags);
  }
}

void printJson(std::ostream& out, const std::vector<ListedDirectory>& dirs, const pixtiff::TagFile* tags) {
  out << "[";
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const pixtiff::Description& d = *dirs[i].description;
    const std::optional<std::uint32_t> index = d.index ? std::optional<std::uint32_t>(*d.index + 1) : std::nullopt;
    const auto ifTiled = [&](std::uint32_t v) { return d.tiled ? std::optional<std::uint32_t>(v) : std::nullopt; };
    const auto ifStripped = d.tiled ? std::nullopt : std::optional<std::uint32_t>(d.rowsPerStripTag);
    out << (i ? ", " : "") << "{\"index\": " << jsonOptional(index) << ", \"offset\": " << d.offset
        << ", \"width\": " << d.width << ", \"length\": " << d.length
        << ", \"samples_per_pixel\": " << d.samplesPerPixel << ", \"bits_per_sample\": " << d.bitsPerSample
        << ", \"sample_format\": " << d.sampleFormat << ", \"photometric\": " << jsonOptional(d.photometric)
        << ", \"compression\": " << (d.compressionName.empty() ? std::string("null") : jsonString(d.compressionName))
        << ", \"compression_code\": " << d.compression << ", \"planar_config\": " << d.planarConfig
        << ", \"tile_width\": " << jsonOptional(ifTiled(d.tileWidth))
        << ", \"tile_length\": " << jsonOptional(ifTiled(d.tileLength))
        << ", \"rows_per_strip\": " << jsonOptional(ifStripped);
    out << ", \"shape\": [" << d.length << ", " << d.width << ", " << d.outputSamples()
        << "], \"dtype\": " << jsonString(d.dtypeName());
    if (tags) {
      std::vector<qrfl::BaseMsgID> notes;
      const auto list = tags->tags(d.offset, &notes);
      out << ", \"tags\": [";
      for (std::size_t t = 0; t < list.size(); ++t) {
        const auto& tag = list[t];
        out << (t ? ", " : "") << "{\"code\": " << tag.code
            << ", \"name\": " << (tag.name.empty() ? std::string("null") : jsonString(tag.name))
            << ", \"type\": " << tag.value.type << ", \"count\": " << tag.value.count
            << ", \"value\": " << valueText(tag.value, 0) << "}";
      }
      out << "], \"tag_warnings\": [";
      for (std::size_t n = 0; n < notes.size(); ++n) {
        out << (n ? ", " : "") << "{\"identifier\": " << jsonString(notes[n].identifier())
            << ", \"message\": " << jsonString(qrfl::formatMessage(notes[n])) << "}";
      }
      out << "]";
    }
    out << ", \"subifds\": ";
    printJson(out, dirs[i].subIfds, tags);
    out << "}";
  }
  out << "]";
}

// Lists the directories of `file` on `out`, as text or as one JSON array, with their tags.
void listTiffDirectories(std::ostream& out, const std::string& file, bool json, bool withTags) {
  const std::u16string path = qri18n::fromNative(file);  // bytes that are not UTF-8 kept as escapes
  try {
    const auto dirs = pixtiff::listDirectories(make_native_access_form(make_native_form(path, true)), path);
    const std::optional<pixtiff::TagFile> tags =
        withTags ? std::optional<pixtiff::TagFile>(std::in_place, file) : std::nullopt;
    // The whole listing is made before any of it is printed, so that an error prints alone.
    std::ostringstream text;
    if (json) {
      printJson(text, dirs, tags ? &*tags : nullptr);
      text << "\n";
    } else {
      printText(text, dirs, 0, tags ? &*tags : nullptr);
    }
    out << text.str();
  } catch (const qrfl::IMsgIDException& e) {
    qrfl::raiseHostError(e.getBaseMsgID());
  }
}

int runTiffDirs(const std::vector<std::string>& args) {
  CommandLine line;
  bool json = false;
  bool tags = false;
  std::vector<std::string> files;  // after "--" a FILE may start with dashes
  line.flag("--json", json);
  line.flag("--tags", tags);
  line.positionals(files);
  if (!line.parse(args)) {
    printHelp("tiff-dirs",
              "Lists the image directories of a TIFF file in file order, each SubIFD indented beneath the\n"
              "directory that names it: the --index (main directories) and --offset that `veltra pixload`\n"
              "takes to read it, size, samples, bits, sample format, photometric interpretation,\n"
              "compression, planar configuration, tile size or rows per strip, and what reading it\n"
              "gives (numpy dtype, rows x columns x samples).\n\n"
              "  --tags   also every tag of each directory, in file order: code, libtiff's name, value\n"
              "           (text as text, bytes as hex digits, rationals as decimals)\n"
              "  --json   print one JSON array of objects, each with its \"subifds\" (and \"tags\":\n"
              "           code, name or null, type, count, value; \"tag_warnings\" for entries left out)");
    return 0;
  }
  if (files.empty()) throw UsageError("tiff-dirs needs a FILE");
  if (files.size() > 1) throw UsageError("only one FILE may be given");
  listTiffDirectories(std::cout, files[0], json, tags);
  return 0;
}

const CommandRegistration registration{{"tiff-dirs", "tiff-dirs FILE [--tags] [--json]",
                                        "list the image directories and SubIFDs of a TIFF file", runTiffDirs}};

}  // namespace
}  // namespace veltra
