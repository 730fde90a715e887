// What a module uses to declare its message identifiers and raise or warn under them. The
// declarations are written by the build from one list per module or library (see
// cmake/message_table.cmake); a list line such as
//   error indexNotInRange
// becomes
//   namespace VELTRA::pictdata::pixload {
//   struct indexNotInRange : qrfl::ErrorId<"VELTRA:pictdata:pixload", "indexNotInRange"> {};
//   }
//   inline constexpr qrfl::Raiser<VELTRA::pictdata::pixload::indexNotInRange> raiseIndexNotInRange;
// and a place in the module's MessageTable, and the module calls
//   raiseIndexNotInRange();   // never returns
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#include "libqrfl/base_msg_id.hpp"
#include "libqrfl/exception.hpp"
#include "libqrfl/host_error.hpp"

namespace qrfl {

// A string usable as a template argument.
template <std::size_t N>
struct FixedString {
  char text[N]{};
  constexpr FixedString(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

enum class MsgKind { error, warning };

// An identifier with its kind and the types of its arguments, in order. Each argument type is
// one of std::int64_t, std::uint64_t, std::string, std::u16string.
template <MsgKind Kind, FixedString Component, FixedString Key, typename... Args>
struct MsgId {
  static constexpr MsgKind kind = Kind;
  static constexpr std::string_view component = Component.view();
  static constexpr std::string_view key = Key.view();
  static constexpr std::size_t arity = sizeof...(Args);
  using Arguments = std::tuple<Args...>;
};

template <FixedString Component, FixedString Key, typename... Args>
using ErrorId = MsgId<MsgKind::error, Component, Key, Args...>;
template <FixedString Component, FixedString Key, typename... Args>
using WarningId = MsgId<MsgKind::warning, Component, Key, Args...>;

template <typename Tag, typename... Args>
BaseMsgID makeBaseMsgID(Args&&... args) {
  BaseMsgID msg;
  msg.arguments.reserve(sizeof...(Args));
  msg.component = Tag::component;
  msg.key = Tag::key;
  (msg.arguments.emplace_back(std::forward<Args>(args)), ...);
  return msg;
}

template <typename Tag, typename Args = typename Tag::Arguments>
struct Raiser;

// Raises the error `Tag` with its arguments; never returns, whether or not the host's raise does.
template <typename Tag, typename... Args>
struct Raiser<Tag, std::tuple<Args...>> {
  static_assert(Tag::kind == MsgKind::error);
  [[noreturn]] void operator()(Args... args) const {
    const Exception<Tag> error(makeBaseMsgID<Tag>(std::move(args)...));
    do_legacy_hv_error(error);
    throw error;
  }
};

template <typename Tag, typename Args = typename Tag::Arguments>
struct HostRaiser;

// Raises the error `Tag` straight in the caller, as the host's own libraries do: throws the
// host error, which no module's `catch (const std::exception&)` stops.
template <typename Tag, typename... Args>
struct HostRaiser<Tag, std::tuple<Args...>> {
  static_assert(Tag::kind == MsgKind::error);
  [[noreturn]] void operator()(Args... args) const { raiseHostError(makeBaseMsgID<Tag>(std::move(args)...)); }
};

template <typename Tag, typename Args = typename Tag::Arguments>
struct Thrower;

// Throws the typed error `Tag` without raising it in the host: the caller decides.
template <typename Tag, typename... Args>
struct Thrower<Tag, std::tuple<Args...>> {
  static_assert(Tag::kind == MsgKind::error);
  [[noreturn]] void operator()(Args... args) const { throw Exception<Tag>(makeBaseMsgID<Tag>(std::move(args)...)); }
};

template <typename Tag, typename Args = typename Tag::Arguments>
struct Warner;

// Shows the warning `Tag` with its arguments and returns.
template <typename Tag, typename... Args>
struct Warner<Tag, std::tuple<Args...>> {
  static_assert(Tag::kind == MsgKind::warning);
  void operator()(Args... args) const { hvWarningMsgId(makeBaseMsgID<Tag>(std::move(args)...)); }
};

// A module's list of identifiers, so that a test can check each against the catalog.
template <typename... Tags>
struct MessageTable {
  template <typename F>
  static void forEach(F&& visit) {
    (visit(std::string(Tags::component) + ":" + std::string(Tags::key), Tags::kind, Tags::arity), ...);
  }
};

}  // namespace qrfl
