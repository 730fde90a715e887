// The content type of a part: a media type ("type/subtype", with parameters), checked on construction.
#pragma once

#include <string>
#include <string_view>

namespace opc {

class ContentType {
 public:
  // Raises "VELTRA:opc:invalidContentType" for text that is no media type.
  explicit ContentType(std::u16string_view text);
  explicit ContentType(std::string_view text);

  const std::string& str() const { return text_; }
  // Media types compare ignoring ASCII case.
  friend bool operator==(const ContentType& a, const ContentType& b);

 private:
  std::string text_;
};

}  // namespace opc
