// Checks a module's identifier table against the host's message catalog: every identifier has
// an entry, and the entry's placeholders {1}..{n} match the identifier's argument count.
#pragma once

#include <gtest/gtest.h>

#include "libqrfl/catalog.hpp"
#include "libqrfl/msgid.hpp"

namespace vtest {

template <typename Table>
void expectCatalogCovers() {
  Table::forEach([](const std::string& id, qrfl::MsgKind, std::size_t arity) {
    const auto text = qrfl::catalogText(id);
    ASSERT_TRUE(text.has_value()) << id << " has no catalog entry";
    EXPECT_EQ(qrfl::highestPlaceholder(*text), static_cast<int>(arity)) << id << ": " << *text;
  });
}

}  // namespace vtest
