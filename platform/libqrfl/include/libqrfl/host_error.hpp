// The host's side of errors and warnings: raising in the caller, showing warnings, and the error
// a caller of a module sees.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "libqrfl/base_msg_id.hpp"
#include "libqrfl/exception.hpp"

namespace qrfl {

// A warning as the host recorded it.
struct [[gnu::visibility("default")]] Warning {
  std::string identifier;
  std::string message;
  std::vector<MsgArg> arguments;
};

// An error raised in the calling script. Deliberately not a std::exception: a module's
// `catch (const std::exception&)` must not swallow the host's unwinding.
struct [[gnu::visibility("default")]] HostError {
  std::string identifier;  // empty when the error has none
  std::string message;     // formatted text
  std::vector<MsgArg> arguments;
  std::vector<Warning> warnings{};  // what the failed call warned before it failed (set by the call boundary)
};

// Raises a host error with the catalog's text for `msg`; never returns.
[[noreturn]] void raiseHostError(const BaseMsgID& msg);

// Test setting: when true, do_legacy_hv_error records the error and returns instead of raising,
// so that a raiser's own fallback throw is exercised. Returns the previous value.
bool setLegacyErrorReturns(bool returns);
// The last error do_legacy_hv_error recorded while the setting above was on.
const HostError* lastReturnedError();

// Who records warnings: the host's call boundary pushes a recorder for each call. Warnings are
// also shown on standard error unless the host turned that off.
using WarningHandler = std::function<void(const Warning&)>;
void pushWarningHandler(WarningHandler handler);
void popWarningHandler();
// Whether warnings are also shown on standard error (default true). Returns the previous value.
bool setWarningsShown(bool shown);

// Formats an argument as message text (integers in decimal, UTF-16 as UTF-8).
std::string argumentText(const MsgArg& arg);

}  // namespace qrfl

// Raises `error` in the calling script: unwinds to the host's call boundary.
void do_legacy_hv_error(const qrfl::IUserException& error);

// Records the warning for the current call and shows it; returns and the module goes on.
void hvWarningMsgId(const qrfl::BaseMsgID& msg);
