// The package file changes only at a successful close, in one replacement, and never leaves a
// temporary file behind.
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

#include "opc_check.hpp"
#include "package_fixture.hpp"
#include "pkgcore/stream_helper.hpp"

namespace {

using opctest::errorOf;
using opctest::OpenPackage;

// Each test gets a folder of its own, so a listing of that folder reveals leftover temporary
// files. `file` is built from `dir` and must stay declared after it; the file itself does not
// exist until a test writes it.
class CommitTest : public vtest::HostTest {
 protected:
  vtest::TempDir dir;
  std::filesystem::path file = dir / "app.zip";

  // A small package with one part and one relationship to it. Tests that loop call this again to
  // start each round from the same content.
  void writeFixture() {
    opccheck::writeZip(file,
                       opccheck::packageItems("", "", "<Relationship Id=\"rId1\" Type=\"urn:x\" Target=\"keep.xml\"/>",
                                              {{"keep.xml", "<keep/>"}}));
  }

  // Adds an incompressible part large enough to need more than `limit` bytes of file.
  static void addLargePart(opc::Package& package) {
    const auto part = package.createPart(opc::PartName(u"/large.bin"), opc::ContentType(u"application/octet-stream"),
                                         {opc::CompressionType::normal, 0});
    *part->getOutputStream() << opccheck::binaryBytes(300000);
    package.createInternalRelationship(u"urn:large", part->getName().getURI(), u"");
  }
};

TEST_F(CommitTest, APackageClosedWithoutErrorHoldsTheChangesAndKeepsTheFileMode) {
  writeFixture();
  ::chmod(file.c_str(), 0640);
  {
    // The inner block destroys the package before the checks, so they see the file as it is once
    // the package is gone.
    OpenPackage p(file);
    addLargePart(p.package);
    // The argument says whether to discard: false commits the changes, true drops them.
    p.package.close(false);
  }
  EXPECT_EQ(opccheck::readZip(file).bytes.at("large.bin"), opccheck::binaryBytes(300000));
  struct stat st {};
  ::stat(file.c_str(), &st);
  // The update replaces the file, and a new file would have the mode it was created with. The mode
  // of the old file, 0640 here, has to be carried over.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(opccheck::folderEntries(dir.path()), std::vector<std::string>{"app.zip"});
  opccheck::expectValidPackage(file);
}

TEST_F(CommitTest, APackageReleasedUnclosedOrClosedWithDiscardLeavesTheFileAsItWas) {
  writeFixture();
  const auto before = opccheck::fileBytes(file);
  // The first round just lets the destructor run, the second closes with discard. Both must drop
  // an added part as well as a deleted one.
  for (const bool closeWithDiscard : {false, true}) {
    {
      OpenPackage p(file);
      addLargePart(p.package);
      p.package.deletePart(opc::PartName(u"/keep.xml"));
      if (closeWithDiscard) p.package.close(true);
    }
    // Comparing inside EXPECT_TRUE keeps the binary content out of the failure message, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(opccheck::fileBytes(file) == before);
    EXPECT_EQ(opccheck::folderEntries(dir.path()), std::vector<std::string>{"app.zip"});
  }
}

TEST_F(CommitTest, AFullDiskLeavesTheFileByteIdenticalAndNoTemporaryFile) {
  writeFixture();
  const auto before = opccheck::fileBytes(file);
  {
    OpenPackage p(file);
    addLargePart(p.package);
    qrfl::HostError e;
    {
      // The limit is 65536 bytes and the new part has 300000 that do not compress, so writing
      // fails partway. The limit has a block of its own so that it is gone before the checks below
      // run.
      opccheck::FileSizeLimit limit(64 * 1024);
      e = errorOf([&] { p.package.close(false); });
    }
    EXPECT_EQ(e.identifier, "VELTRA:opc:cannotWritePackage");
    EXPECT_NE(e.message.find("left as it was"), std::string::npos) << e.message;
    // A failed close ends the package as well: it cannot be tried again on the same object, and a
    // second call is an error of state, not of writing.
    EXPECT_EQ(errorOf([&] { p.package.close(false); }).identifier, "VELTRA:opc:wrongPackageState");
  }
  EXPECT_TRUE(opccheck::fileBytes(file) == before);
  EXPECT_EQ(opccheck::folderEntries(dir.path()), std::vector<std::string>{"app.zip"});
}

TEST_F(CommitTest, ANewPackageAppearsOnlyWhenItsCloseSucceeds) {
  {
    // There is no file yet, so opening for update starts a new package. Neither the open nor the
    // failed close may leave anything in the folder.
    OpenPackage p(file);
    addLargePart(p.package);
    opccheck::FileSizeLimit limit(64 * 1024);
    EXPECT_EQ(errorOf([&] { p.package.close(false); }).identifier, "VELTRA:opc:cannotWritePackage");
  }
  EXPECT_TRUE(opccheck::folderEntries(dir.path()).empty());
  {
    // Released without a close, a new package leaves no trace either.
    OpenPackage p(file);
    addLargePart(p.package);
  }
  EXPECT_TRUE(opccheck::folderEntries(dir.path()).empty());
  {
    OpenPackage p(file);
    addLargePart(p.package);
    p.package.close(false);
  }
  const auto zip = opccheck::readZip(file);
  EXPECT_EQ(zip.method.at("large.bin"), ZIP_CM_DEFLATE);  // compression type "normal"
  EXPECT_TRUE(zip.bytes.contains("[Content_Types].xml"));
  opccheck::expectValidPackage(file);
}

TEST_F(CommitTest, ASecondUpdateOfAPackageIsRefusedWhileTheFirstIsOpen) {
  writeFixture();
  const auto before = opccheck::fileBytes(file);
  {
    OpenPackage first(file);
    addLargePart(first.package);
    // The error comes from the constructor of the second package: the lock is taken at open and
    // held until the first one is closed, so two updates cannot both start from the same content.
    EXPECT_EQ(errorOf([&] { OpenPackage second(file); }).identifier, "VELTRA:safewrite:busy");
    // Reading needs no lock.
    OpenPackage reader(file, opc::OpenMode::read);
    first.package.close(false);
  }
  EXPECT_FALSE(opccheck::fileBytes(file) == before);
  OpenPackage again(file);  // the lock went with the first update
  again.package.close(true);
}

// What another program (one that takes no lock) may do to the file between open and close: the
// close is refused and the file keeps what that program left.
TEST_F(CommitTest, AnUpdateIsRefusedWhenTheFileChangedSinceItWasRead) {
  // `existed` tells whether the package is opened on a file or on a free name, and `entries` is
  // what the folder must hold after the refused close. For the removed file that is nothing: the
  // close must not bring it back.
  const struct {
    const char* what;
    bool existed;
    std::function<void(const std::filesystem::path&)> change;
    std::vector<std::string> entries;
  } cases[] = {
      {"rewritten in place",
       true,
       [](const auto& f) { std::ofstream(f, std::ios::binary | std::ios::app) << "more"; },
       {"app.zip"}},
      {"replaced by another file",
       true,
       [](const auto& f) {
         // The rename puts a different file under the same name, whereas the case above alters the
         // file that was opened. Both have to be noticed.
         std::ofstream(f.string() + ".other", std::ios::binary) << "another file";
         std::filesystem::rename(f.string() + ".other", f);
       },
       {"app.zip"}},
      {"removed", true, [](const auto& f) { std::filesystem::remove(f); }, {}},
      {"created where there was none",
       false,
       [](const auto& f) { std::ofstream(f, std::ios::binary) << "another file"; },
       {"app.zip"}},
  };
  for (const auto& c : cases) {
    // Each round starts without the file, because the last case needs the name to be free when the
    // package is opened.
    std::filesystem::remove(file);
    if (c.existed) writeFixture();
    OpenPackage p(file);
    addLargePart(p.package);
    c.change(file);
    // Taken after the change and before the close, so it is the other program's content that must
    // survive. It is empty when the file was removed.
    const std::string after = std::filesystem::exists(file) ? opccheck::fileBytes(file) : std::string();
    EXPECT_EQ(errorOf([&] { p.package.close(false); }).identifier, "VELTRA:safewrite:changedSinceRead") << c.what;
    EXPECT_EQ(opccheck::folderEntries(dir.path()), c.entries) << c.what;
    if (std::filesystem::exists(file)) {
      EXPECT_TRUE(opccheck::fileBytes(file) == after) << c.what;
    }
  }
}

TEST_F(CommitTest, AFolderThatDoesNotExistIsAnErrorAtOpenOrClose) {
  const auto missing = dir / "no-such-folder" / "app.zip";
  const auto e = errorOf([&] {
    OpenPackage p(missing);
    addLargePart(p.package);
    p.package.close(false);
  });
  // Either step may report the missing folder, so both identifiers are accepted. The check after
  // this one makes sure that the folder was not created on the way.
  EXPECT_TRUE(e.identifier == "VELTRA:opc:cannotOpenPackage" || e.identifier == "VELTRA:opc:cannotWritePackage")
      << e.identifier;
  EXPECT_TRUE(opccheck::folderEntries(dir.path()).empty());
}

}  // namespace

namespace {

// The part takes the data file whole and reads it at close. A file that changes in between,
// or while it is read, fails the close under its own identifier and leaves the package as it was.
TEST_F(CommitTest, AFileAPartTookThatChangesBeforeOrDuringTheCloseLeavesThePackageAsItWas) {
  const auto data = dir / "design.vdat";
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"grown", [&] { std::ofstream(data, std::ios::binary | std::ios::app) << "more"; }},
      {"cut short", [&] { std::filesystem::resize_file(data, 1000); }},
      {"rewritten at the same size",
       [&] {
         // Opening for both input and output keeps the content; output alone would cut the file to
         // nothing. Seven bytes are written at offset 5000 of 200000, so the size stays the same
         // and a comparison of sizes would miss the change.
         std::fstream f(data, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(5000);
         f << "changed";
       }},
  };
  for (const auto& c : changes) {
    writeFixture();
    std::ofstream(data, std::ios::binary) << opccheck::binaryBytes(200000);
    const auto before = opccheck::fileBytes(file);
    const auto e = errorOf([&] {
      OpenPackage p(file);
      const auto part = p.package.createPart(opc::PartName(u"/data.bin"), opc::ContentType(u"application/octet-stream"),
                                             {opc::CompressionType::normal, 0});
      opc::FileInputStream input(data);
      // ASSERT_TRUE returns from the lambda and not from the test. A failed copy would then skip
      // the close, and errorOf would report that no error was raised.
      ASSERT_TRUE(opc::StreamHelper::copyStreamToStream(input, *part->getOutputStream()));
      // The order matters: the part has already taken the file when it changes, and the close,
      // which reads the data, comes afterwards.
      c.change();
      p.package.close(false);
    });
    EXPECT_EQ(e.identifier, "VELTRA:opc:sourceFileChanged") << c.what << ": " << e.message;
    EXPECT_TRUE(opccheck::fileBytes(file) == before) << c.what;
    // The data file belongs to the caller, so it stays in the folder next to the package.
    EXPECT_EQ(opccheck::folderEntries(dir.path()), (std::vector<std::string>{"app.zip", "design.vdat"})) << c.what;
  }
}

// A file handed to a part whole and the same bytes copied through a plain stream give the same
// item: the same bytes, compression and size, and the same content read back before the close.
TEST_F(CommitTest, AFileTakenWholeGivesTheSameItemAsItsBytesCopied) {
  const auto data = dir / "design.vdat";
  // The sizes run from an empty file and a single byte to 65536 and 2097152 bytes, so empty, tiny
  // and large data all take both ways.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{1} << 21}) {
    std::ofstream(data, std::ios::binary) << opccheck::binaryBytes(size, 7);
    // Indexed by `whole`: items[0] is the package made from the copied bytes, items[1] the one
    // made from the file taken whole.
    std::map<std::string, std::string> items[2];
    for (const bool whole : {false, true}) {
      writeFixture();
      {
        OpenPackage p(file);
        const auto part =
            p.package.createPart(opc::PartName(u"/data.bin"), opc::ContentType(u"application/octet-stream"),
                                 {opc::CompressionType::normal, 0});
        std::unique_ptr<std::istream> input;
        if (whole) {
          input = std::make_unique<opc::FileInputStream>(data);
        } else {
          input = std::make_unique<std::ifstream>(data, std::ios::binary);
        }
        ASSERT_TRUE(opc::StreamHelper::copyStreamToStream(*input, *part->getOutputStream()));
        // The content must be readable from the part while the package is still open, also when
        // the part has merely taken the file.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(*part->getInputStream()), {}) ==
                    opccheck::binaryBytes(size, 7));
        p.package.close(false);
      }
      const auto zip = opccheck::readZip(file);
      // Content and compression method are joined into one string, so a single comparison of the
      // two maps covers both for the items of the package.
      for (const auto& [name, bytes] : zip.bytes)
        items[whole][name] = bytes + "/" + std::to_string(zip.method.at(name));
    }
    EXPECT_TRUE(items[0] == items[1]) << size;
    // Comparing the two packages would not notice a mistake they share, so the content is also
    // checked against the source. The method is deflate even for the part with no bytes.
    EXPECT_TRUE(items[1].at("data.bin") == opccheck::binaryBytes(size, 7) + "/" + std::to_string(ZIP_CM_DEFLATE));
  }
}

// A FIFO or a folder is never opened for reading: the stream is failed, and says why.
TEST_F(CommitTest, AFileInputStreamRefusesWhatIsNoRegularFile) {
  const auto fifo = dir / "pipe";
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a stream
  // that tried it would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // /dev/zero never comes to an end, so a copy from it would not finish. The kind of file has to
  // be checked before reading.
  for (const auto& path : {fifo, dir.path(), std::filesystem::path("/dev/zero")}) {
    opc::FileInputStream input(path);
    EXPECT_TRUE(input.fail()) << path;
    EXPECT_TRUE(input.notRegular()) << path;
  }
}

}  // namespace
