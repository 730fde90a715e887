// packsaver's entry: exact command matching, the refusal of unusable inputs, no outputs, and
// the translation of standard exceptions.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <typeinfo>

#include "catalog_check.hpp"
#include "libqrrichscript/messages.hpp"
#include "libqrsafewrite/messages.hpp"
#include "messages.hpp"
#include "packsaver/plain_exception.hpp"
#include "packsaver_fixture.hpp"

namespace {

using pstest::PacksaverTest;

// Each near miss gets two usable text inputs, so only its name can be the reason that nothing is
// written.
TEST_F(PacksaverTest, OnlyTheExactCommandNamesMatch) {
  const auto target = dir / "target";
  const std::u16string names[] = {
      u"WriteCode",
      u"writecode",
      u"writeCode ",
      u" writeCode",
      u"writeCod",
      u"write",
      u"writeCodeX",
      std::u16string(u"writeCode\0", 10),
      u"writeCod\u0435",
      u"setScreenForgeDatA",
      u"setscreenforgedata",
      u"setScreenForgeData ",
      u"setScreenForgeDat",
      u"setScreenForgeDataX",
      u"",
      u"unknown",
      u"writeCodesetScreenForgeData",
  };
  for (const auto& name : names) {
    const auto command = vtest::text16(name);
    const auto second = vtest::text(target.string());
    const auto third = vtest::text(target.string());
    const auto result = vtest::call("packsaver", 1, {command.get(), second.get(), third.get()});
    EXPECT_EQ(result.outputs.size(), 1u);
    // One output was asked for, so its slot exists, but it stays null.
    EXPECT_EQ(result.outputs[0], nullptr);
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_FALSE(std::filesystem::exists(target)) << name.size();
  }
  // A name that matches nothing does nothing, whatever else the call holds.
  const auto unknown = vtest::text("unknown");
  const auto number = vtest::scalar(3);
  // Under a known command both calls would raise tooFewInputs, so the name has to be matched
  // before the inputs are counted.
  EXPECT_NO_THROW(vtest::call("packsaver", 0, {unknown.get()}));
  EXPECT_NO_THROW(vtest::call("packsaver", 0, {unknown.get(), number.get()}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(PacksaverTest, FillsNoOutputSlotEvenWhenOutputsAreAsked) {
  const auto data = writeFile("data.vdat", "model");
  // The size is asserted first because a loop over an empty list would pass without checking a
  // slot.
  auto result = run({"writeCode", path("app.vm"), "x = 1;"}, 3);
  ASSERT_EQ(result.outputs.size(), 3u);
  for (const auto& out : result.outputs) EXPECT_EQ(out, nullptr);
  result = run({"setScreenForgeData", path("app.zip"), data.string()}, 2);
  for (const auto& out : result.outputs) EXPECT_EQ(out, nullptr);
  opccheck::expectValidPackage(dir / "app.zip");
}

TEST_F(PacksaverTest, RefusesUnusableInputsBeforeUsingAny) {
  // A real package stands at the path the setScreenForgeData rows name, so unchanged bytes at the
  // end show that they were refused before any update.
  opccheck::writeZip(dir / "app.zip", opccheck::packageItems("", "", "", {}));
  const auto before = opccheck::fileBytes(dir / "app.zip");
  const auto data = writeFile("data.vdat", "model");
  const auto number = vtest::scalar(1);
  // A cell is not text even when the one thing in it is.
  const auto cellInput = vtest::cell({vtest::text("x").release()});
  // The count and the positions in the messages include the command: "writeCode" alone is "given
  // 1", and the path after it is Input 2. Texts are released into the rows as raw pointers, which
  // the loop below must destroy.
  const struct {
    std::vector<const hvArray*> inputs;
    const char* identifier;
    const char* says;
  } cases[] = {
      {{}, "VELTRA:screenforge:packsaver:noCommand", "command name"},
      {{number.get()}, "VELTRA:screenforge:packsaver:commandNotText", "must be text"},
      {{vtest::text("writeCode").release()}, "VELTRA:screenforge:packsaver:tooFewInputs", "given 1"},
      {{vtest::text("writeCode").release(), vtest::text(path("code.vm")).release()},
       "VELTRA:screenforge:packsaver:tooFewInputs",
       "given 2"},
      {{vtest::text("writeCode").release(), number.get(), vtest::text("x").release()},
       "VELTRA:screenforge:packsaver:inputNotText",
       "Input 2"},
      {{vtest::text("writeCode").release(), vtest::text(path("code.vm")).release(), number.get()},
       "VELTRA:screenforge:packsaver:inputNotText",
       "Input 3"},
      {{vtest::text("writeCode").release(), vtest::text(path("code.vm")).release(), cellInput.get()},
       "VELTRA:screenforge:packsaver:inputNotText",
       "Input 3"},
      {{vtest::text("setScreenForgeData").release(), vtest::text(path("app.zip")).release()},
       "VELTRA:screenforge:packsaver:tooFewInputs",
       "\"setScreenForgeData\" needs three"},
      {{vtest::text("setScreenForgeData").release(), vtest::text(path("app.zip")).release(), number.get()},
       "VELTRA:screenforge:packsaver:inputNotText",
       "Input 3"},
      {{vtest::text("setScreenForgeData").release(), cellInput.get(), vtest::text(data.string()).release()},
       "VELTRA:screenforge:packsaver:inputNotText",
       "Input 2"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop, so a call that is wrongly accepted is compared with an empty error
    // and not with the previous row's.
    qrfl::HostError e;
    try {
      vtest::call("packsaver", 0, c.inputs);
      // ADD_FAILURE lets the test go on to free this row's inputs and try the other rows; FAIL
      // would return at once.
      ADD_FAILURE() << "accepted a call for " << c.identifier;
    } catch (const qrfl::HostError& raised) {
      e = raised;
    }
    EXPECT_EQ(e.identifier, c.identifier) << e.message;
    EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
    for (const auto* input : c.inputs) {
      // number and cellInput appear in several rows and still belong to their holders, so
      // destroying them here would free them too early and then again.
      if (input != number.get() && input != cellInput.get()) hvDestroyArray(const_cast<hvArray*>(input));
    }
  }
  // Comparing inside EXPECT_TRUE keeps the package's binary bytes out of a failure report.
  EXPECT_TRUE(opccheck::fileBytes(dir / "app.zip") == before);
  EXPECT_FALSE(std::filesystem::exists(dir / "code.vm"));
}

TEST(PlainExceptions, AStandardExceptionLeavesAsAPlainOneWithTheSameText) {
  try {
    packsaver::withPlainExceptions([] { throw std::length_error("a length error while writing"); });
    // Reached only if the wrapper swallowed the exception.
    ADD_FAILURE() << "nothing was thrown";
  } catch (const std::length_error&) {
    // This handler must stand before the one for std::exception, which would also catch a
    // length_error and hide that the type was kept.
    ADD_FAILURE() << "the derived type got through";
  } catch (const std::exception& e) {
    // typeid on the reference gives the type of the object thrown, so a class derived from
    // PlainException would fail here too.
    EXPECT_EQ(typeid(e), typeid(packsaver::PlainException));
    EXPECT_STREQ(e.what(), "a length error while writing");
  }
  // The host's own errors, and anything else, pass through unchanged.
  EXPECT_THROW(packsaver::withPlainExceptions([] {
                 throw qrfl::HostError{"VELTRA:x:y", "text", {}};
               }),
               qrfl::HostError);
  // An int has no std::exception base, so it shows that the wrapper does not convert or swallow
  // what it cannot name.
  EXPECT_THROW(packsaver::withPlainExceptions([] { throw 7; }), int);
}

TEST_F(PacksaverTest, ATypedErrorThatComesBackFromTheHostReachesItAsPlainText) {
  // When the host's raise returns, the raiser throws its typed error, a std::exception: at the
  // entry it becomes a plain exception, which keeps the text and drops the identifier.
  const bool previous = qrfl::setLegacyErrorReturns(true);
  // The command alone is too few inputs, which in the normal mode arrives with the tooFewInputs
  // identifier.
  const auto e = runError({"writeCode"});
  // Put back before the checks: tests that compare identifiers would find them empty if the
  // setting stayed on.
  qrfl::setLegacyErrorReturns(previous);
  EXPECT_EQ(e.identifier, "");
  EXPECT_NE(e.message.find("The command \"writeCode\" needs three inputs"), std::string::npos) << e.message;
}

// A command can also fail with errors from the libraries beneath it, such as
// VELTRA:richscript:cannotWriteFile, so their message lists are checked along with packsaver's
// own.
TEST(PacksaverMessages, EveryIdentifierHasACatalogEntry) {
  vtest::expectCatalogCovers<packsaver::Messages>();
  vtest::expectCatalogCovers<qrrichscript::Messages>();
  vtest::expectCatalogCovers<qrsafewrite::Messages>();
}

}  // namespace
