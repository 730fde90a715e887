// What the package tests share: ZIP fixtures made with libzip, whole-file snapshots, and the
// outside checks every package a test produces must pass (the OPC schemas through xmllint, the
// rules the schemas cannot express, and an independent OPC reader).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace opccheck {

struct Item {
  std::string name;
  std::string bytes;
  bool stored = false;  // else deflated
};

// Writes a ZIP file holding `items`, in order.
void writeZip(const std::filesystem::path& file, const std::vector<Item>& items);

// The items of a ZIP file by name, and each one's compression method (libzip's numbers).
struct ZipContent {
  std::map<std::string, std::string> bytes;
  std::map<std::string, int> method;
  std::vector<std::string> order;
};
ZipContent readZip(const std::filesystem::path& file);

// A minimal package: content types, package relationships and the given parts, with
// `relationships` the Relationship elements of _rels/.rels and `overrides`/`defaults` the
// elements of [Content_Types].xml.
std::vector<Item> packageItems(const std::string& defaults, const std::string& overrides,
                               const std::string& relationships, std::vector<Item> parts);

std::string fileBytes(const std::filesystem::path& file);
// Every entry of a folder, by name.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

// Checks `file` as a package: XML items against the OPC schemas (xmllint), content types for
// every item, unique identifiers and existing internal targets, a W3CDTF UTC dcterms:modified,
// no DTDs; and opens it with python-docx's OPC layer. Failures are reported to GoogleTest.
void expectValidPackage(const std::filesystem::path& file);

}  // namespace opccheck

namespace opccheck {

// While it lives, files cannot grow beyond `bytes`: writes past that fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long previous_;
  void (*handler_)(int);
};

// Bytes of every value 0..255, repeated pseudo-randomly so that deflate cannot shrink them.
std::string binaryBytes(std::size_t size, unsigned seed = 1);

}  // namespace opccheck
