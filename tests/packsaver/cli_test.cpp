// veltra packsaver: the two commands from the shell, their help and their errors.
#include <gtest/gtest.h>

#include <cstdio>

#include "opc_check.hpp"
#include "packsaver_fixture.hpp"

#include "program_run.hpp"

namespace {

// Runs veltra with `args`; standard error joined to standard output.
vtest::ProgramRun veltra(const std::string& args) { return vtest::runVeltra(args); }

// Single quotes make the shell pass a path through as one word, spaces and dollar signs included.
// The path itself must hold no single quote, which would end the quoting early.
std::string q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

TEST(VeltraPacksaver, WritesCodeFromTextOrFromAFile) {
  vtest::TempDir dir;
  // \xC3\xA9 is one accented letter in UTF-8. The file must hold exactly the bytes given, with no
  // line end added.
  auto r = veltra("packsaver writeCode " + q(dir / "a.vm") + " --text 'x = 1; % \xC3\xA9'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(opccheck::fileBytes(dir / "a.vm"), "x = 1; % \xC3\xA9");
  // Mixed line ends, written in binary mode, show that --from copies \r\n and \n as they are.
  std::ofstream(dir / "src.txt", std::ios::binary) << "line 1\r\nline 2\n";
  r = veltra("packsaver writeCode " + q(dir / "b.vm") + " --from " + q(dir / "src.txt"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(opccheck::fileBytes(dir / "b.vm"), "line 1\r\nline 2\n");
  std::ofstream(dir / "latin1.txt", std::ios::binary) << "caf\xE9";
  // A missing file, a lone \xE9 that is not valid UTF-8, and the folder itself, since dir / ""
  // names dir. Their identifiers may differ, so only the common prefix is compared.
  for (const auto* from : {"missing.txt", "latin1.txt", ""}) {
    r = veltra("packsaver writeCode " + q(dir / "c.vm") + " --from " + q(dir / from));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("error: VELTRA:cli:packsaver:"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "c.vm"));
}

TEST(VeltraPacksaver, StoresDesignDataAndReportsErrorsWithTheirIdentifier) {
  vtest::TempDir dir;
  std::ofstream(dir / "d.vdat", std::ios::binary) << "design";
  // app.zip does not exist yet, so the command has to build a whole package around the data.
  auto r = veltra("packsaver setScreenForgeData " + q(dir / "app.zip") + " " + q(dir / "d.vdat"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(opccheck::readZip(dir / "app.zip").bytes.at("screenforge/appModel.vdat"), "design");
  opccheck::expectValidPackage(dir / "app.zip");
  r = veltra("packsaver setScreenForgeData " + q(dir / "app.zip") + " " + q(dir / "missing.vdat"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("error: VELTRA:screenforge:packsaver:cannotReadDataFile: The data file"), std::string::npos)
      << r.out;
}

TEST(VeltraPacksaver, HasHelpAndRefusesWrongArguments) {
  auto r = veltra("packsaver --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: veltra [--module-path DIR] packsaver (writeCode CODEFILE (--text TEXT | --from FILE)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("setScreenForgeData PACKAGE DATAFILE"), std::string::npos);
  // Wrong usage exits with 2, whereas a well-formed command that fails exits with 1. The cases
  // cover missing, misspelt, valueless and surplus arguments.
  for (const auto* args : {"", "writeCode", "writeCode a.vm", "writeCode a.vm --txt x", "writeCode a.vm --text",
                           "setScreenForgeData a", "setScreenForgeData a b c", "other"}) {
    r = veltra(std::string("packsaver ") + args);
    EXPECT_EQ(r.status, 2) << args << ": " << r.out;
    EXPECT_NE(r.out.find("usage: veltra"), std::string::npos) << r.out;
  }
}

}  // namespace
