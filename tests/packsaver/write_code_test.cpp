// "writeCode" and the code-file writer: UTF-8 text, a file written whole or not at all.
#include <gtest/gtest.h>

#include "libqri18n/utf.hpp"
#include "libqrrichscript/rich_script_file_writer.hpp"
#include "packsaver_fixture.hpp"

namespace {

using pstest::PacksaverTest;
using qrrichscript::RichScriptFileWriter;

// Saves code through the module's command and through the writer class directly, then compares the
// bytes on disk. All tests but the last also list the folder, so a leftover temporary file fails
// them too. The failure and discard tests start from a file with known old text, which has to
// survive unchanged.
TEST_F(PacksaverTest, WriteCodeWritesTheTextAsUtf8) {
  // In the last case é becomes two bytes, each Japanese character three, and U+1F600, a surrogate
  // pair in the UTF-16 input, one four-byte sequence. The CR LF pair stays as given.
  const struct {
    std::u16string code;
    std::string bytes;
  } cases[] = {
      {u"", ""},
      {u"x = 1;\n", "x = 1;\n"},
      {u"caf\u00E9 = '\u65E5\u672C'; % \U0001F600\r\n",
       "caf\xC3\xA9 = '\xE6\x97\xA5\xE6\x9C\xAC'; % \xF0\x9F\x98\x80\r\n"},
  };
  const auto file = dir / "app.vm";
  // The first case creates the file, empty; the later ones replace what the case before left.
  for (const auto& c : cases) {
    const auto command = vtest::text("writeCode");
    const auto target = vtest::text(file.string());
    const auto code = vtest::text16(c.code);
    vtest::call("packsaver", 0, {command.get(), target.get(), code.get()});
    EXPECT_EQ(opccheck::fileBytes(file), c.bytes);
    EXPECT_EQ(opccheck::folderEntries(dir.path()), std::vector<std::string>{"app.vm"});  // nothing left beside it
  }
}

TEST_F(PacksaverTest, WriteCodeThatCannotWriteLeavesTheFileAsItWas) {
  const auto existing = writeFile("app.vm", "old code\n");
  // The folder to write in does not exist; the path is a folder; the disk is full.
  auto e = runError({"writeCode", path("missing/app.vm"), "x"});
  EXPECT_EQ(e.identifier, "VELTRA:richscript:cannotWriteFile") << e.message;
  // The explicit length 5 keeps the leading NUL. Without it the literal would convert to an empty
  // string, and the call would name the existing file itself.
  e = runError({"writeCode", existing.string() + std::string("\0.bak", 5), "x"});
  EXPECT_NE(e.message.find("NUL"), std::string::npos) << e.message;
  std::filesystem::create_directory(dir / "folder");
  e = runError({"writeCode", path("folder"), "x"});
  EXPECT_EQ(e.identifier, "VELTRA:safewrite:notRegularFile") << e.message;
  {
    // The 5000 bytes of code overrun this limit of 1000 part way through the write; the block ends
    // the limit's lifetime before the checks below.
    opccheck::FileSizeLimit limit(1000);
    e = runError({"writeCode", existing.string(), std::string(5000, 'y')});
  }
  EXPECT_EQ(e.identifier, "VELTRA:richscript:cannotWriteFile") << e.message;
  EXPECT_EQ(opccheck::fileBytes(existing), "old code\n");
  EXPECT_EQ(opccheck::folderEntries(dir.path()), (std::vector<std::string>{"app.vm", "folder"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

TEST_F(PacksaverTest, AWriterLeftUnclosedOrDiscardedWritesNothing) {
  const auto existing = writeFile("app.vm", "old code\n");
  const auto fresh = dir / "new.vm";
  for (const bool discard : {false, true}) {
    for (const auto& file : {existing, fresh}) {
      // Built inside the loop so that it is destroyed on each pass: with discard false,
      // destruction alone ends the writer, and no close is ever called.
      RichScriptFileWriter writer(qri18n::toUtf16(file.string()), {u"", u""});
      writer.setVELTRACode(u"new code");
      if (discard) writer.close(true);
    }
  }
  EXPECT_EQ(opccheck::fileBytes(existing), "old code\n");
  EXPECT_EQ(opccheck::folderEntries(dir.path()), std::vector<std::string>{"app.vm"});
}

TEST_F(PacksaverTest, TheWriterKeepsAnExistingFilesModeAndWritesItsAnnotation) {
  const auto file = writeFile("app.vm", "old");
  // This is mode 0640, which differs from the 0644 a new file gets under the common umask 022, so
  // a replacement that lost the mode would show.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  RichScriptFileWriter writer(qri18n::toUtf16(file.string()), {u"layout", u"grid"});
  writer.setVELTRACode(u"x = 1;");
  writer.close(false);
  EXPECT_EQ(opccheck::fileBytes(file), "x = 1;\n%% layout: grid\n");
  EXPECT_EQ(
      std::filesystem::status(file).permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
  try {
    writer.close(false);
    ADD_FAILURE() << "a second close was accepted";
  } catch (const qrfl::HostError& e) {
    EXPECT_EQ(e.identifier, "VELTRA:richscript:writerClosed");
  }
}

}  // namespace
