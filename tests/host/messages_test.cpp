// The message catalog and the typed errors modules raise.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "catalog_check.hpp"
#include "cli_messages.hpp"
#include "libgw/messages.hpp"
#include "libhv/messages.hpp"
#include "libqrfl/catalog.hpp"
#include "libqrfl/msgid.hpp"
#include "probe_messages.hpp"
#include "vtutil/messages.hpp"

namespace {

// Holds the message catalog and the identifier tables against each other, then checks how a typed
// error turns into text. Tables are compared with the catalog in one direction, and the catalog
// with the messages.list files of the source tree in the other, so that neither side keeps an
// entry the other lacks. The remaining tests cover formatting and the component, key and arguments
// an error carries.
TEST(Catalog, CoversTheProbeModulesIdentifiers) { vtest::expectCatalogCovers<veltratest::probe::Messages>(); }

TEST(Catalog, CoversTheHostsOwnIdentifiers) {
  vtest::expectCatalogCovers<hv::Messages>();
  vtest::expectCatalogCovers<gw::Messages>();
  vtest::expectCatalogCovers<vtutil::Messages>();
  vtest::expectCatalogCovers<veltra::Messages>();
}

// The other way round from the tables' checks: every catalog text belongs to an identifier that
// some messages.list of the source tree declares, so no text outlives its identifier.
TEST(Catalog, EveryEntryBelongsToAListedIdentifier) {
  namespace fs = std::filesystem;
  std::set<std::string> listed;
  for (auto it = fs::recursive_directory_iterator(VELTRA_SOURCE_DIR); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.starts_with("build") || name.starts_with(".") || name == "fuzz-out")) {
      // Without this call the iterator would still descend into the folder on its next step;
      // `continue` alone skips just the folder's own entry.
      it.disable_recursion_pending();
      continue;
    }
    if (name != "messages.list") continue;
    std::ifstream list(it->path());
    // A component line holds for the error and warning lines after it in the same file: component
    // A:b followed by error c lists A:b:c.
    std::string component;
    for (std::string line; std::getline(list, line);) {
      std::istringstream words(line);
      std::string statement, word;
      words >> statement >> word;
      if (statement == "component") component = word;
      if (statement == "error" || statement == "warning") listed.insert(component + ":" + word);
    }
  }
  ASSERT_TRUE(listed.contains("VELTRA:pictdata:pixload:indexNotInRange"));  // the lists were found
  for (const auto& [id, text] : qrfl::catalogEntries())
    EXPECT_TRUE(listed.contains(id)) << id << " is in no messages.list";
}

TEST(Catalog, HostEntriesAreWellFormed) {
  for (const auto& [id, text] : qrfl::catalogEntries()) {
    EXPECT_NE(id.find(':'), std::string::npos) << id;
    EXPECT_FALSE(text.empty()) << id;
  }
  EXPECT_TRUE(qrfl::catalogText("VELTRA:gw:incompatibleModule").has_value());
  // Only numbers in braces count, and the highest one is returned, not how many there are: {1} and
  // {3} give 3, while {x} and {} are passed over.
  EXPECT_EQ(qrfl::highestPlaceholder("{1} and {3}, not {x} or {}"), 3);
}

TEST(Catalog, FormatsArgumentsAndNamesIdentifiersItLacks) {
  qrfl::BaseMsgID known{
      {std::int64_t{-3}, std::u16string(u"\u00e9"), std::string("s")}, "veltratest:probe", "withArguments"};
  EXPECT_EQ(qrfl::formatMessage(known), "The probe failed with -3 on \"\xc3\xa9\" while reading s.");
  qrfl::BaseMsgID unknown{{std::uint64_t{5}}, "nowhere", "missing"};
  // An identifier without a catalog text still yields a usable message, the full identifier
  // followed by its arguments in parentheses.
  EXPECT_EQ(qrfl::formatMessage(unknown), "nowhere:missing (5)");
}

TEST(TypedErrors, CarryTheirMessageIdentifier) {
  using Tag = veltratest::probe::withArguments;
  const qrfl::Exception<Tag> e(qrfl::makeBaseMsgID<Tag>(std::int64_t{1}, std::u16string(u"f"), std::string("t")));
  const qrfl::IMsgIDException& asId = e;
  const std::exception& asStd = e;
  EXPECT_EQ(asId.get_error_id(), "veltratest:probe:withArguments");
  EXPECT_EQ(asId.getBaseMsgID().component, "veltratest:probe");
  EXPECT_EQ(asId.getBaseMsgID().key, "withArguments");
  EXPECT_STREQ(asStd.what(), "The probe failed with 1 on \"f\" while reading t.");
  EXPECT_EQ(asId.GetUnicodeMessageTxt(), u"The probe failed with 1 on \"f\" while reading t.");
  std::unique_ptr<const boost::exception_detail::clone_base> copy(e.clone());
  // Boost carries exceptions between threads through clone and rethrow. The copy must come out
  // with its full type, or handlers for this one error would no longer match.
  EXPECT_THROW(copy->rethrow(), qrfl::Exception<Tag>);
}

TEST(TypedErrors, AnIdentifierWithoutArgumentsStillSendsComponentAndKey) {
  using Tag = veltratest::probe::noArguments;
  const auto msg = qrfl::makeBaseMsgID<Tag>();
  EXPECT_EQ(msg.component, "veltratest:probe");
  EXPECT_EQ(msg.key, "noArguments");
  EXPECT_TRUE(msg.arguments.empty());
}

}  // namespace
