// Raising errors in the caller, and the test setting that makes the raise come back.
#include "libqrfl/host_error.hpp"

#include <optional>
#include <utility>

#include "libqri18n/utf.hpp"

namespace qrfl {
namespace {

// Turns a message into a HostError with identifier, formatted text and arguments, and throws it
// towards the caller. raiseHostError throws in every case, whereas do_legacy_hv_error stores the
// error in returnedError and returns while legacyErrorReturns is set.
bool legacyErrorReturns = false;
std::optional<HostError> returnedError;

HostError toHostError(const BaseMsgID& msg) { return HostError{msg.identifier(), formatMessage(msg), msg.arguments}; }

}  // namespace

std::string argumentText(const MsgArg& arg) {
  struct Visitor {
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(std::uint64_t v) const { return std::to_string(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const std::u16string& v) const { return qri18n::toUtf8(v); }
  };
  return std::visit(Visitor{}, arg);
}

void raiseHostError(const BaseMsgID& msg) { throw toHostError(msg); }

bool setLegacyErrorReturns(bool returns) { return std::exchange(legacyErrorReturns, returns); }

// Points at the stored error itself, so the next recorded one overwrites it; switching the setting
// off does not clear it.
const HostError* lastReturnedError() { return returnedError ? &*returnedError : nullptr; }

}  // namespace qrfl

void do_legacy_hv_error(const qrfl::IUserException& error) {
  qrfl::HostError raised;
  // Only an IMsgIDException carries an identifier and arguments; another user exception passes on
  // just its what() text.
  if (const auto* withId = dynamic_cast<const qrfl::IMsgIDException*>(&error)) {
    raised = qrfl::toHostError(withId->getBaseMsgID());
  } else {
    raised.message = error.what();
  }
  if (qrfl::legacyErrorReturns) {
    qrfl::returnedError = std::move(raised);
    return;
  }
  throw raised;
}
