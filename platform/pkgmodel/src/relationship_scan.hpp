// Reading a relationships part as a stream, for its targets only: what it holds never needs to
// fit in memory, whatever the part's size.
#pragma once

#include <expat.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pkgmodel/relationship.hpp"

namespace opc::detail {

class RelationshipScanner {
 public:
  // `found` is called for each relationship of the part, in order; `sourceUri` is its source.
  RelationshipScanner(std::string sourceUri, std::function<void(const Relationship&)> found);
  RelationshipScanner(const RelationshipScanner&) = delete;
  RelationshipScanner& operator=(const RelationshipScanner&) = delete;

  // The next piece of the part's bytes; false once the part is known to be unreadable.
  bool feed(std::string_view piece);
  // After the last piece: why the part cannot be read as relationships, empty when it can.
  // A document type declaration makes it unreadable: packages never carry one.
  std::string finish();

 private:
  struct ParserFree {
    void operator()(XML_ParserStruct* p) const noexcept { XML_ParserFree(p); }
  };
  static void XMLCALL start(void* self, const XML_Char* name, const XML_Char** attributes);
  static void XMLCALL end(void* self, const XML_Char* name);
  static void XMLCALL doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int);
  void stop(std::string why);
  bool check(XML_Status status);

  std::string sourceUri_;
  std::function<void(const Relationship&)> found_;
  std::unique_ptr<XML_ParserStruct, ParserFree> parser_;
  int depth_ = 0;
  bool sawRoot_ = false;
  std::string problem_;
};

}  // namespace opc::detail
