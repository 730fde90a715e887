// veltra pixload's outputs and errors: an output that cannot be written is refused before the
// read, errors come as one JSON object with --json or with libtiff's reason without it, and a
// signal during a write leaves no temporary file.
#include <tiffio.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_session.hpp"
#include "program_run.hpp"
#include "tiff_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using vtest::shellQuoted;

class CliOutputs : public ::testing::Test {
 protected:
  vtest::TempDir dir;

  fs::path image(const char* name, std::uint32_t width = 6, std::uint32_t length = 5) {
    tiffx::Image i;
    i.layout.width = width;
    i.layout.length = length;
    i.layout.samples = 3;
    i.layout.photometric = PHOTOMETRIC_RGB;
    i.layout.rowsPerStrip = 2;
    const auto path = dir / name;
    tiffx::writeTiff(path, i);
    return path;
  }

  // An image whose strips all lie past the end of the file.
  fs::path broken(const char* name) {
    const auto path = image(name);
    const auto directory = tiffx::directoryLayout(path).directoryOffsets[0];
    for (std::uint32_t strip = 0; strip < 3; ++strip) tiffx::makeChunkUnreadable(path, directory, strip);
    return path;
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(CliOutputs, AnOutputThatCannotBeWrittenIsRefusedBeforeTheRead) {
  // The input is broken: an error about the output shows that the read never started.
  const auto input = broken("broken.tif");
  fs::create_directory(dir / "folder");
  for (const std::string& option :
       {"--out " + shellQuoted(dir / "missing" / "x.npy"), "--colormap-out " + shellQuoted(dir / "folder"),
        "--preview=" + shellQuoted(input / "x.png")}) {
    const auto r = vtest::runVeltra("pixload " + shellQuoted(input) + " " + option, true);
    EXPECT_EQ(r.status, 1) << option << ": " << r.err;
    EXPECT_EQ(r.err.find("unableToReadFile"), std::string::npos) << option << ": " << r.err;
    EXPECT_NE(r.err.find("error: "), std::string::npos) << r.err;
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"broken.tif", "folder"}));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

// Two outputs that name one file, however they spell it (a link, a hard link, another path to a
// file not yet made, the same stream), are refused before the read: the second would have
// replaced the first. Devices such as /dev/null may take any number.
TEST_F(CliOutputs, TwoOutputsNamingOneFileAreRefusedBeforeTheRead) {
  const auto input = broken("broken.tif");
  std::ofstream(dir / "x.npy") << "old";
  fs::create_hard_link(dir / "x.npy", dir / "hard.npy");
  fs::create_symlink("x.npy", dir / "link.npy");
  fs::create_directory(dir / "sub");
  fs::create_directory_symlink("sub", dir / "sub.link");
  const auto before = entries();
  for (const char* options :
       {"--out x.npy --preview x.npy", "--out x.npy --colormap-out link.npy", "--out hard.npy --preview x.npy",
        "--colormap-out new.npy --preview ./new.npy", "--out sub/new.npy --preview sub.link/new.npy",
        "--out - --preview /dev/stdout", "--out x.npy --colormap-out other.npy --preview link.npy"}) {
    const auto r = vtest::runCommand(
        "cd " + shellQuoted(dir.path()) + " && " + VELTRA_PROGRAM + " pixload broken.tif " + options, true);
    EXPECT_EQ(r.status, 1) << options << ": " << r.err;
    EXPECT_NE(r.err.find("error: VELTRA:cli:outputsNameOneFile: "), std::string::npos) << options << ": " << r.err;
    EXPECT_EQ(r.err.find("unableToReadFile"), std::string::npos) << options << ": " << r.err;
    EXPECT_EQ(entries(), before) << options;
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
  }
  std::ifstream in(dir / "x.npy");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  const auto r = vtest::runVeltra("pixload " + shellQuoted(image("good.tif")) +
                                  " --out /dev/null --colormap-out /dev/null --preview /dev/null");
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(CliOutputs, JsonErrorsAreOneObjectOnStandardOutput) {
  struct Case {
    std::string args;
    std::string out;
  };
  const auto input = image("rgb.tif");
  for (const Case& c : std::vector<Case>{
           {"pixload missing.tif --json",
            "{\"error\": {\"identifier\": \"VELTRA:pictdata:pixload:unableToOpenFile\", \"message\": \"Unable to open "
            "file "
            "\\\"missing.tif\\\" for reading.\"}}\n"},
           {"pixload " + shellQuoted(input) + " --json --rows 9:1:inf",
            "{\"error\": {\"identifier\": \"VELTRA:pictdata:pixload:invalidPixelRegion\", \"message\": "},
           {"pixload " + shellQuoted(input) + " --json --out " + shellQuoted(dir.path()),
            "{\"error\": {\"identifier\": \"VELTRA:safewrite:notRegularFile\", \"message\": \"\\\""},
       }) {
    const auto r = vtest::runCommand("cd " + shellQuoted(dir.path()) + " && " + VELTRA_PROGRAM + " " + c.args, true);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0U) << c.args << ": " << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;  // one line, one object
    EXPECT_EQ(r.out.substr(r.out.size() - 3), "}}\n") << r.out;
    EXPECT_EQ(r.err.find("error:"), std::string::npos) << r.err;
  }
}

TEST_F(CliOutputs, WithoutJsonAnErrorIsFollowedByLibtiffsReason) {
  const auto r = vtest::runVeltra("pixload " + shellQuoted(broken("broken.tif")), true);
  EXPECT_EQ(r.status, 1);
  const auto line = r.err.find("error: VELTRA:pictdata:pixload:unableToReadFile: ");
  ASSERT_NE(line, std::string::npos) << r.err;
  const auto next = r.err.find('\n', line);
  ASSERT_NE(next, std::string::npos);
  EXPECT_EQ(r.err.substr(next + 1, 11), "  libtiff: ") << r.err;
  EXPECT_EQ(r.err.back(), '\n');

  // A libtiff error raised as such already carries libtiff's text: no second line.
  std::ofstream(dir / "not.tif") << "not a TIFF file at all";
  const auto plain = vtest::runVeltra("pixload " + shellQuoted(dir / "not.tif"), true);
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err.find("  libtiff: "), std::string::npos) << plain.err;
}

// Whenever a signal comes, before, during or after the writes, the folder holds the input and
// whole outputs only: no temporary file.
TEST_F(CliOutputs, ASignalDuringAWriteLeavesNoTemporaryFile) {
  const auto input = image("large.tif", 4096, 2048);
  const auto out = dir / "out.npy";
  const auto preview = dir / "preview.png";
  for (const char* delay : {"0", "0.02", "0.05", "0.1", "0.15", "0.2", "0.3", "0.5"}) {
    const std::string command = std::string(VELTRA_PROGRAM) + " pixload " + shellQuoted(input) + " --out " +
                                shellQuoted(out) + " --preview " + shellQuoted(preview) + " 2>/dev/null & sleep " +
                                delay + "; kill -TERM $! 2>/dev/null; wait $!";
    const auto r = vtest::runCommand(command);
    for (const auto& name : entries()) {
      EXPECT_TRUE(name == "large.tif" || name == "out.npy" || name == "preview.png")
          << "after " << delay << " s: " << name;
    }
    if (fs::exists(out)) {
      EXPECT_EQ(fs::file_size(out), 128U + 4096U * 2048U * 3U) << "after " << delay << " s";
    }
    EXPECT_TRUE(r.status == 0 || r.status == 128 + SIGTERM) << r.status;
    fs::remove(out);
    fs::remove(preview);
  }
}

}  // namespace
