// Package fixtures and outside checks for the package tests.
#include "opc_check.hpp"
#include "program_run.hpp"

#include <gtest/gtest.h>
#include <zip.h>
#include <pugixml.hpp>

#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

namespace opccheck {
namespace {

struct ZipCloser {
  void operator()(zip_t* z) const noexcept { zip_discard(z); }
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

vtest::ProgramRun run(const std::string& command) { return vtest::runCommand(command); }

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

void xmllint(const std::filesystem::path& xml, const char* schema, const std::string& what) {
  const std::filesystem::path schemas(VELTRA_OPC_SCHEMAS);
  const auto r = run("XML_CATALOG_FILES=" + quoted(schemas / "catalog.xml") +
                     " /usr/bin/xmllint --nonet --noout --schema " + quoted(schemas / schema) + " " + quoted(xml));
  EXPECT_EQ(r.status, 0) << what << " fails " << schema << ":\n" << r.out;
}

std::string resolve(const std::string& source, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target;
  std::string base = source.substr(0, source.rfind('/') + 1);
  std::vector<std::string> out;
  std::stringstream parts(base.substr(1) + target);
  for (std::string seg; std::getline(parts, seg, '/');) {
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
    } else if (seg != "." && !seg.empty()) {
      out.push_back(seg);
    }
  }
  std::string path;
  for (const auto& s : out) path += "/" + s;
  return path;
}

}  // namespace

void writeZip(const std::filesystem::path& file, const std::vector<Item>& items) {
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  ASSERT_TRUE(z) << "cannot create " << file;
  for (const auto& item : items) {
    zip_source_t* s = zip_source_buffer(z.get(), item.bytes.data(), item.bytes.size(), 0);
    const zip_int64_t i = zip_file_add(z.get(), item.name.c_str(), s, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(i, 0) << item.name;
    zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(i), item.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  ASSERT_EQ(zip_close(z.get()), 0) << zip_strerror(z.get());
  static_cast<void>(z.release());
}

ZipContent readZip(const std::filesystem::path& file) {
  ZipContent content;
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!z) {
    ADD_FAILURE() << file << " is no readable ZIP file (libzip error " << error << ")";
    return content;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(z.get(), 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(f, bytes.data(), st.size), static_cast<zip_int64_t>(st.size)) << st.name;
    zip_fclose(f);
    content.bytes[st.name] = bytes;
    content.method[st.name] = st.comp_method;
    content.order.emplace_back(st.name);
  }
  return content;
}

std::vector<Item> packageItems(const std::string& defaults, const std::string& overrides,
                               const std::string& relationships, std::vector<Item> parts) {
  std::vector<Item> items;
  items.push_back(
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
           defaults + overrides + "</Types>"});
  items.push_back({"_rels/.rels",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                       relationships + "</Relationships>"});
  for (auto& p : parts) items.push_back(std::move(p));
  return items;
}

std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void expectValidPackage(const std::filesystem::path& file) {
  const auto zip = readZip(file);
  const std::filesystem::path out = file.string() + ".check";
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  const auto save = [&](const std::string& name) {
    const auto p = out / (std::to_string(std::hash<std::string>{}(name)) + ".xml");
    std::ofstream(p, std::ios::binary) << zip.bytes.at(name);
    return p;
  };

  // Content types: every item has one, and none is declared twice.
  ASSERT_TRUE(zip.bytes.contains("[Content_Types].xml")) << file;
  xmllint(save("[Content_Types].xml"), "opc-contentTypes.xsd", "[Content_Types].xml");
  pugi::xml_document types;
  ASSERT_TRUE(types.load_string(zip.bytes.at("[Content_Types].xml").c_str()));
  std::map<std::string, std::string> defaults, overrides;
  std::set<std::string> folded;  // part names compare ignoring ASCII case
  for (const auto& [name, bytes] : zip.bytes) folded.insert(lower("/" + name));
  for (const auto e : types.document_element().children()) {
    const std::string kind = e.name();
    if (kind == "Default") {
      EXPECT_TRUE(defaults.emplace(lower(e.attribute("Extension").value()), e.attribute("ContentType").value()).second)
          << "Default " << e.attribute("Extension").value() << " twice";
    } else if (kind == "Override") {
      EXPECT_TRUE(overrides.emplace(lower(e.attribute("PartName").value()), e.attribute("ContentType").value()).second)
          << "Override " << e.attribute("PartName").value() << " twice";
      EXPECT_TRUE(folded.contains(lower(e.attribute("PartName").value())))
          << "Override for a missing part " << e.attribute("PartName").value();
    }
  }
  std::string corePart;
  for (const auto& [name, bytes] : zip.bytes) {
    EXPECT_EQ(bytes.find("<!DOCTYPE"), std::string::npos) << name;
    if (name == "[Content_Types].xml" || name.ends_with("/")) continue;
    const auto dot = name.rfind('.');
    const auto lastSlash = name.rfind('/');
    const bool hasExtension = dot != std::string::npos && (lastSlash == std::string::npos || dot > lastSlash);
    const bool typed =
        overrides.contains(lower("/" + name)) || (hasExtension && defaults.contains(lower(name.substr(dot + 1))));
    EXPECT_TRUE(typed) << name << " has no content type";
    if (!name.ends_with(".rels")) continue;
    // Relationships: schema, unique identifiers, internal targets that exist.
    xmllint(save(name), "opc-relationships.xsd", name);
    pugi::xml_document rels;
    ASSERT_TRUE(rels.load_string(bytes.c_str())) << name;
    const auto slash = name.rfind("_rels/");
    const std::string source = "/" + name.substr(0, slash) + name.substr(slash + 6, name.size() - slash - 6 - 5);
    std::set<std::string> ids;
    for (const auto r : rels.document_element().children("Relationship")) {
      EXPECT_TRUE(ids.insert(r.attribute("Id").value()).second)
          << name << ": id " << r.attribute("Id").value() << " twice";
      if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
      const auto target = resolve(source == "/" ? "/" : source, r.attribute("Target").value());
      EXPECT_TRUE(zip.bytes.contains(target.substr(1))) << name << ": target " << target << " does not exist";
      if (std::string_view(r.attribute("Type").value()) ==
          "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties") {
        corePart = target.substr(1);
        EXPECT_EQ(overrides[lower(target)], "application/vnd.openxmlformats-package.core-properties+xml");
      }
    }
  }
  if (!corePart.empty()) {
    xmllint(save(corePart), "opc-coreProperties.xsd", corePart);
    const std::regex modified(
        R"(<(\w+:)?modified [^>]*xsi:type="(\w+:)?W3CDTF">\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ</(\w+:)?modified>)");
    EXPECT_TRUE(std::regex_search(zip.bytes.at(corePart), modified)) << zip.bytes.at(corePart);
  }
  // An independent reader: python-docx's OPC layer loads every part reachable by relationships.
  const auto r =
      run("/usr/bin/python3 -c 'import sys\n"
          "from docx.opc.package import OpcPackage\n"
          "p = OpcPackage.open(sys.argv[1])\n"
          "print(len(list(p.iter_parts())), \"parts\")\n"
          "print(\"modified\", p.core_properties.modified)' " +
          quoted(file));
  EXPECT_EQ(r.status, 0) << "python-docx cannot open " << file << ":\n" << r.out;
  std::filesystem::remove_all(out);
}

}  // namespace opccheck

#include <sys/resource.h>
#include <csignal>
#include <random>

namespace opccheck {

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  previous_ = limit.rlim_cur;
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = previous_;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, handler_);
}

std::string binaryBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i < 256 ? i : random() & 0xFF);
  return bytes;
}

}  // namespace opccheck
