// The typed message-identifier errors: one class per identifier, all sharing the host's interfaces.
#pragma once

#include <boost/exception/exception.hpp>
#include <exception>
#include <string>

#include "libqrfl/base_msg_id.hpp"

namespace qrfl {

class [[gnu::visibility("default")]] IException : public virtual boost::exception_detail::clone_base {
 public:
  ~IException() noexcept override;
  virtual const char* what() const noexcept = 0;
  virtual std::u16string convert_str(const std::string& text) const;
  virtual std::string convert_str(const std::u16string& text) const;
  virtual std::u16string ToUstringImpl() const;
};

class [[gnu::visibility("default")]] IUserException : public virtual IException{};

class [[gnu::visibility("default")]] IMsgIDException : public virtual IUserException {
 public:
  virtual std::string get_error_id() const = 0;
  virtual std::u16string GetUnicodeMessageTxt() const = 0;
  virtual const BaseMsgID& getBaseMsgID() const = 0;
};

// The catalog's text for a message, with its arguments filled in (defined by the catalog).
std::string formatMessage(const BaseMsgID& msg);

// `Tag` names the identifier (a class named by the key, inside namespaces named by the component);
// `Base` is the standard exception it also is.
template <typename Tag, typename Base = std::exception>
class Exception final : public IMsgIDException, public Base {
 public:
  explicit Exception(BaseMsgID msg) : msg_(std::move(msg)), id_(msg_.identifier()), text_(formatMessage(msg_)) {}

  const boost::exception_detail::clone_base* clone() const override { return new Exception(*this); }
  [[noreturn]] void rethrow() const override { throw *this; }
  ~Exception() noexcept override = default;
  const char* what() const noexcept override { return text_.c_str(); }
  std::u16string ToUstringImpl() const override { return convert_str(text_); }
  std::string get_error_id() const override { return id_; }
  std::u16string GetUnicodeMessageTxt() const override { return convert_str(text_); }
  const BaseMsgID& getBaseMsgID() const override { return msg_; }

 private:
  BaseMsgID msg_;
  std::string id_;
  std::string text_;
};

}  // namespace qrfl
