// The files the host writes, attacked as a user in a shared folder would: links to follow or
// planted under a temporary file's name, files of other users and groups, read-only files,
// FIFOs and folders, temporaries a killed save left. Each writer (a code file, a package,
// veltra's --out and --preview) runs as the veltra program, as root or as another user
// (numeric ids through setpriv), and must leave the intended result or a clear refusal with the
// file byte-identical, and nothing beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "libqri18n/utf.hpp"
#include "libqrsafewrite/safe_file.hpp"
#include "packsaver_fixture.hpp"
#include "program_run.hpp"
#include "tiff_fixtures.hpp"

namespace {

using vtest::shellQuoted;

constexpr uid_t kUser = 2001;      // the one who saves
constexpr uid_t kTeammate = 2002;  // who owns the file
constexpr gid_t kTeam = 3000;      // a group both are in

// A folder every user may write in, with the inputs the writers read and what each must write.
struct Shared {
  vtest::TempDir root;
  std::filesystem::path folder = root / "shared";
  std::filesystem::path inputs = root / "inputs";
  std::string referenceNpy, referencePng;

  Shared() {
    ::chmod(root.path().c_str(), 0755);
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(inputs);
    ::chmod(folder.c_str(), 0777);
    tiffx::Image image;
    image.layout.samples = 3;
    image.layout.photometric = 2;
    tiffx::writeTiff(inputs / "image.tif", image);
    std::ofstream(inputs / "design.vdat", std::ios::binary) << "new design";
    const auto r = vtest::runVeltra("pixload " + shellQuoted(inputs / "image.tif") + " --out " +
                                    shellQuoted(inputs / "ref.npy") + " --preview " + shellQuoted(inputs / "ref.png"));
    EXPECT_EQ(r.status, 0) << r.out;
    referenceNpy = opccheck::fileBytes(inputs / "ref.npy");
    referencePng = opccheck::fileBytes(inputs / "ref.png");
    for (const auto& entry : std::filesystem::directory_iterator(inputs)) ::chmod(entry.path().c_str(), 0644);
  }
};

std::string oldPackage(const std::filesystem::path& scratch) {
  opccheck::writeZip(scratch,
                     opccheck::packageItems(
                         "<Default Extension=\"vdat\" ContentType=\"" + std::string(pstest::kContentType) + "\"/>", "",
                         "<Relationship Id=\"model\" Type=\"" + std::string(pstest::kRelationshipType) +
                             "\" Target=\"screenforge/appModel.vdat\"/>",
                         {{"screenforge/appModel.vdat", "old design"}}));
  std::string bytes = opccheck::fileBytes(scratch);
  std::filesystem::remove(scratch);
  return bytes;
}

struct Writer {
  const char* name;
  std::function<std::string(const Shared&, const std::filesystem::path&)> args;  // veltra's arguments
  std::function<bool(const Shared&, const std::filesystem::path&)> wrote;        // whether it holds the result
  bool streams;  // writes into a FIFO rather than refusing it
};

const Writer kWriters[] = {
    {"code file",
     [](const Shared&, const auto& t) { return "packsaver writeCode " + shellQuoted(t) + " --text 'new code'"; },
     [](const Shared&, const auto& t) { return opccheck::fileBytes(t) == "new code"; }, false},
    {"package",
     [](const Shared& s, const auto& t) {
       return "packsaver setScreenForgeData " + shellQuoted(t) + " " + shellQuoted(s.inputs / "design.vdat");
     },
     [](const Shared&, const auto& t) {
       const auto zip = opccheck::readZip(t);
       return zip.bytes.contains("screenforge/appModel.vdat") &&
              zip.bytes.at("screenforge/appModel.vdat") == "new design";
     },
     false},
    {"--out",
     [](const Shared& s, const auto& t) {
       return "pixload " + shellQuoted(s.inputs / "image.tif") + " --out " + shellQuoted(t);
     },
     [](const Shared& s, const auto& t) { return opccheck::fileBytes(t) == s.referenceNpy; }, true},
    {"--preview",
     [](const Shared& s, const auto& t) {
       return "pixload " + shellQuoted(s.inputs / "image.tif") + " --preview " + shellQuoted(t);
     },
     [](const Shared& s, const auto& t) { return opccheck::fileBytes(t) == s.referencePng; }, true},
};

// Runs the writer as root, or as kUser with `groups` as its supplementary groups.
vtest::ProgramRun runAs(const Writer& w, const Shared& s, const std::filesystem::path& target, bool asUser = false,
                        const std::string& groups = "") {
  std::string prefix;
  if (asUser) {
    prefix = "setpriv --reuid=" + std::to_string(kUser) + " --regid=" + std::to_string(kUser) +
             (groups.empty() ? std::string(" --clear-groups ") : " --groups=" + groups + " ");
  }
  return vtest::runCommand(prefix + shellQuoted(VELTRA_PROGRAM) + " " + w.args(s, target));
}

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  friend bool operator==(const Owner&, const Owner&) = default;
};
Owner ownerOf(const std::filesystem::path& file) {
  struct stat st {};
  ::lstat(file.c_str(), &st);
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

// A file the writer may update, owned as given.
std::filesystem::path existing(const Shared& s, const char* name, Owner owner) {
  const auto file = s.folder / name;
  std::ofstream(file, std::ios::binary) << oldPackage(s.root / "scratch.zip");
  ::chown(file.c_str(), owner.uid, owner.gid);
  ::chmod(file.c_str(), owner.mode);
  return file;
}

class HostileFiles : public ::testing::TestWithParam<Writer> {
 protected:
  Shared s;

  // The run failed with `identifier`, the file is byte-identical and nothing was left beside it.
  void expectRefused(const vtest::ProgramRun& r, const std::filesystem::path& file, const std::string& before,
                     const std::vector<std::string>& entries, const char* identifier) {
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(std::string("error: ") + identifier + ":"), std::string::npos) << r.out;
    EXPECT_TRUE(opccheck::fileBytes(file) == before) << "the file changed";
    EXPECT_EQ(opccheck::folderEntries(s.folder), entries) << "a file was left behind";
  }
};

TEST_P(HostileFiles, ALinkIsFollowedAndStaysALink) {
  const Writer& w = GetParam();
  const auto real = existing(s, "real.file", {0, 0, 0644});
  std::filesystem::create_directories(s.root / "elsewhere");
  const auto far = existing(s, "far.file", {0, 0, 0644});
  std::filesystem::rename(far, s.root / "elsewhere" / "far.file");
  std::filesystem::create_symlink("real.file", s.folder / "near.link");
  std::filesystem::create_symlink(s.root / "elsewhere" / "far.file", s.folder / "far.link");
  std::filesystem::create_symlink("near.link", s.folder / "chain.link");
  for (const char* link : {"near.link", "far.link", "chain.link"}) {
    const auto r = runAs(w, s, s.folder / link);
    EXPECT_EQ(r.status, 0) << link << ": " << r.out;
    EXPECT_TRUE(std::filesystem::is_symlink(s.folder / link)) << link;
  }
  EXPECT_TRUE(w.wrote(s, real));
  EXPECT_TRUE(w.wrote(s, s.root / "elsewhere" / "far.file"));
  EXPECT_EQ(opccheck::folderEntries(s.folder),
            (std::vector<std::string>{"chain.link", "far.link", "near.link", "real.file"}));
  EXPECT_EQ(opccheck::folderEntries(s.root / "elsewhere"), std::vector<std::string>{"far.file"});
}

TEST_P(HostileFiles, LinksPlantedUnderTemporaryNamesAreNeitherFollowedNorRemoved) {
  const Writer& w = GetParam();
  const auto victim = s.root / "victim";
  std::ofstream(victim) << "secret";
  ::chmod(victim.c_str(), 0600);
  // Under the names an older writer used, and under this writer's own pattern.
  std::vector<std::string> planted;
  for (const std::string name : {"out.file.tmp1", ".out.file.vtmp-AAAAAAAAAAAA", ".out.file.vtmp-zzzzzzzzzzzz"}) {
    std::filesystem::create_symlink(victim, s.folder / name);
    planted.push_back(name);
  }
  const auto r = runAs(w, s, s.folder / "out.file");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(w.wrote(s, s.folder / "out.file"));
  EXPECT_EQ(opccheck::fileBytes(victim), "secret");
  EXPECT_EQ(ownerOf(victim), (Owner{0, 0, 0600}));
  for (const auto& name : planted) EXPECT_TRUE(std::filesystem::is_symlink(s.folder / name)) << name;
}

TEST_P(HostileFiles, OwnerGroupAndModeAreKept) {
  const Writer& w = GetParam();
  // As root: owner, group and mode stay, set-group-id bit included.
  const auto file = existing(s, "team.file", {kTeammate, kTeam, 02640});
  auto r = runAs(w, s, file);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(w.wrote(s, file));
  EXPECT_EQ(ownerOf(file), (Owner{kTeammate, kTeam, 02640}));
  // As a teammate: the owner becomes the saver (only root may give a file away), group and mode stay.
  const auto shared = existing(s, "shared.file", {kTeammate, kTeam, 0660});
  r = runAs(w, s, shared, true, std::to_string(kTeam));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(w.wrote(s, shared));
  EXPECT_EQ(ownerOf(shared), (Owner{kUser, kTeam, 0660}));
  EXPECT_EQ(opccheck::folderEntries(s.folder), (std::vector<std::string>{"shared.file", "team.file"}));
}

TEST_P(HostileFiles, FilesTheUserMayNotWriteOrWhoseGroupCannotBeKeptAreRefused) {
  const Writer& w = GetParam();
  const struct {
    const char* what;
    Owner owner;
    std::string groups;
    const char* identifier;
  } cases[] = {
      {"the user's own read-only file", {kUser, kUser, 0444}, "", "VELTRA:safewrite:notWritable"},
      {"another user's file", {kTeammate, kTeammate, 0644}, "", "VELTRA:safewrite:notWritable"},
      {"a group file of a group the user is not in", {kTeammate, kTeam, 0664}, "", "VELTRA:safewrite:notWritable"},
      {"a file anyone may write, of a group the user is not in",
       {kTeammate, kTeam, 0666},
       "",
       "VELTRA:safewrite:ownershipNotKept"},
  };
  for (const auto& c : cases) {
    const auto file = existing(s, "target.file", c.owner);
    const auto before = opccheck::fileBytes(file);
    const auto entries = opccheck::folderEntries(s.folder);
    expectRefused(runAs(w, s, file, true, c.groups), file, before, entries, c.identifier);
    EXPECT_EQ(ownerOf(file), c.owner) << c.what;
    std::filesystem::remove(file);
  }
}

TEST_P(HostileFiles, FifosAndFoldersAreNeverReplaced) {
  const Writer& w = GetParam();
  const auto fifo = s.folder / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::filesystem::create_directory(s.folder / "folder");
  const auto entries = opccheck::folderEntries(s.folder);
  if (w.streams) {
    // Written straight into, as a shell redirection would.
    const auto got = s.root / "from-pipe";
    const auto r = vtest::runCommand("(cat " + shellQuoted(fifo) + " > " + shellQuoted(got) + " & " +
                                     shellQuoted(VELTRA_PROGRAM) + " " + w.args(s, fifo) + "; wait)");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(w.wrote(s, got));
  } else {
    const auto r = runAs(w, s, fifo);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("error: VELTRA:safewrite:notRegularFile:"), std::string::npos) << r.out;
  }
  const auto r = runAs(w, s, s.folder / "folder");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("error: VELTRA:safewrite:notRegularFile:"), std::string::npos) << r.out;
  struct stat st {};
  ::lstat(fifo.c_str(), &st);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(std::filesystem::is_empty(s.folder / "folder"));
  EXPECT_EQ(opccheck::folderEntries(s.folder), entries);
}

TEST_P(HostileFiles, TemporariesOfWritersThatNoLongerRunAreRemovedOthersKept) {
  const Writer& w = GetParam();
  const auto target = s.folder / "saved.file";
  // A save killed after it wrote part of its temporary file.
  const pid_t child = ::fork();
  if (child == 0) {
    qrsafewrite::SafeFile file(target, qrsafewrite::Use::replace);
    file.begin();
    file.write("half a file");
    ::raise(SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto left = opccheck::folderEntries(s.folder);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(left[0].starts_with(".saved.file.vtmp-")) << left[0];
  // One still being written (its writer holds its lock), and one of another target.
  const auto live = s.folder / ".saved.file.vtmp-LiveWriter12";
  std::ofstream(live) << "being written";
  const int liveFd = ::open(live.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);
  std::ofstream(s.folder / ".other.file.vtmp-abandonedone") << "not ours";

  const auto r = runAs(w, s, target);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(w.wrote(s, target));
  EXPECT_EQ(opccheck::folderEntries(s.folder),
            (std::vector<std::string>{".other.file.vtmp-abandonedone", ".saved.file.vtmp-LiveWriter12", "saved.file"}));
  ::close(liveFd);
}

// A process ended by a signal whose handler asks for it removes its temporaries itself.
TEST(HostileSignals, AHandlerRemovesTheTemporariesOfWritesUnderWay) {
  Shared s;
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGTERM, [](int signal) {
      qrsafewrite::removeTemporariesNow();
      std::signal(signal, SIG_DFL);
      ::raise(signal);
    });
    qrsafewrite::SafeFile first(s.folder / "one.npy", qrsafewrite::Use::output);
    qrsafewrite::SafeFile second(s.folder / "two.npy", qrsafewrite::Use::output);
    first.begin();
    second.begin();
    first.write("half a file");
    ::raise(SIGTERM);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(opccheck::folderEntries(s.folder).empty());
}

INSTANTIATE_TEST_SUITE_P(Writers, HostileFiles, ::testing::ValuesIn(kWriters), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
});

// A package another process is updating (it holds the package's lock) is not touched.
TEST(HostilePackageUpdates, ASaveWhileAnotherIsUnderWayIsRefused) {
  Shared s;
  const auto package = existing(s, "app.sfapp", {0, 0, 0644});
  const auto before = opccheck::fileBytes(package);
  const int held = ::open(package.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto r = runAs(kWriters[1], s, package);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("error: VELTRA:safewrite:busy:"), std::string::npos) << r.out;
  EXPECT_TRUE(opccheck::fileBytes(package) == before);
  EXPECT_EQ(opccheck::folderEntries(s.folder), std::vector<std::string>{"app.sfapp"});
  ::close(held);
  r = runAs(kWriters[1], s, package);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(kWriters[1].wrote(s, package));
}

// Names that are not UTF-8 on the command line are carried exactly (as escaped bytes in the
// host's text): the file of that very name is read or written, never the one spelt with U+FFFD
// in their place (the decoy). Text that is not UTF-8 is written with U+FFFD, and a warning.
TEST(HostilePaths, NamesThatAreNotUtf8AreCarriedExactly) {
  Shared s;
  const std::string bad = "\xFF", replaced = "\xEF\xBF\xBD";
  const auto at = [&](const std::string& name) { return shellQuoted(s.folder / name); };
  for (const char* decoy : {"image", "code.vm", "app.sfapp", "data.vdat", "out.npy"}) {
    std::ofstream(s.folder / (std::string(decoy) + replaced), std::ios::binary) << "secret-other";
  }
  std::filesystem::copy_file(s.inputs / "image.tif", s.folder / "image.tif");
  std::filesystem::copy_file(s.inputs / "image.tif", s.folder / ("image" + bad));
  std::ofstream(s.folder / "data.vdat", std::ios::binary) << "design";
  std::ofstream(s.folder / ("data.vdat" + bad), std::ios::binary) << "design";
  const struct {
    std::string args;
    std::string written;  // the file the command makes, if any
  } cases[] = {
      {"pixload " + at("image" + bad), ""},
      {"packsaver writeCode " + at("code.vm" + bad) + " --text x", "code.vm" + bad},
      {"packsaver setScreenForgeData " + at("app.sfapp" + bad) + " " + at("data.vdat"), "app.sfapp" + bad},
      {"packsaver setScreenForgeData " + at("app.sfapp") + " " + at("data.vdat" + bad), "app.sfapp"},
      {"pixload " + at("image.tif") + " --out " + at("out.npy" + bad), "out.npy" + bad},
  };
  for (const auto& c : cases) {
    const auto r = vtest::runVeltra(c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.out;
    if (!c.written.empty()) {
      EXPECT_TRUE(std::filesystem::is_regular_file(s.folder / c.written)) << c.args;
    }
  }
  const auto r = vtest::runVeltra("packsaver writeCode " + at("text.vm") + " --text 'x = " + bad + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("VELTRA:richscript:unpairedSurrogatesReplaced"), std::string::npos) << r.out;
  EXPECT_EQ(opccheck::fileBytes(s.folder / "text.vm").substr(0, 7), "x = " + replaced);
  for (const char* decoy : {"image", "code.vm", "app.sfapp", "data.vdat", "out.npy"}) {
    EXPECT_EQ(opccheck::fileBytes(s.folder / (std::string(decoy) + replaced)), "secret-other") << decoy;
  }
}

class HostilePathsThroughTheHost : public pstest::PacksaverTest {};

TEST_F(HostilePathsThroughTheHost, UnpairedSurrogatesAreRefusedNotChanged) {
  const std::u16string folder = qri18n::toUtf16(dir.path().string()) + u"/";
  for (const char* decoy : {"code.vm", "app.sfapp", "data.vdat"})
    writeFile(std::string(decoy) + "\xEF\xBF\xBD", "secret-other");
  writeFile("data.vdat", "design");
  const struct {
    std::u16string command, second, third;
    const char* identifier;
  } cases[] = {
      {u"writeCode", folder + u"code.vm\xD800", u"x", "VELTRA:richscript:cannotWriteFile"},
      // U+DC41 would stand for a byte below 0x80, which is never escaped.
      {u"setScreenForgeData", folder + u"app.sfapp\xDC41", folder + u"data.vdat", "VELTRA:opc:cannotOpenPackage"},
      {u"setScreenForgeData", folder + u"app.sfapp", folder + u"data.vdat\xDBFF",
       "VELTRA:screenforge:packsaver:cannotReadDataFile"},
  };
  const auto entries = opccheck::folderEntries(dir.path());
  for (const auto& c : cases) {
    const auto command = vtest::text16(c.command), second = vtest::text16(c.second), third = vtest::text16(c.third);
    const auto e = vtest::callError("packsaver", 0, {command.get(), second.get(), third.get()});
    EXPECT_EQ(e.identifier, c.identifier) << e.message;
    EXPECT_EQ(opccheck::folderEntries(dir.path()), entries);
  }
  for (const char* decoy : {"code.vm", "app.sfapp", "data.vdat"}) {
    EXPECT_EQ(opccheck::fileBytes(dir / (std::string(decoy) + "\xEF\xBF\xBD")), "secret-other") << decoy;
  }
}

// "-" and /dev/stdout are standard output: the file goes there, the report to standard error.
TEST(HostileOutputs, StandardOutputIsWrittenStraightInto) {
  Shared s;
  for (const char* out : {"-", "/dev/stdout"}) {
    for (const char* option : {"--out", "--preview"}) {
      const auto got = s.root / "stdout.bin";
      const auto r = vtest::runCommand(shellQuoted(VELTRA_PROGRAM) + " pixload " + shellQuoted(s.inputs / "image.tif") +
                                           " " + option + " " + out + " > " + shellQuoted(got),
                                       true);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(opccheck::fileBytes(got) == (std::string_view(option) == "--out" ? s.referenceNpy : s.referencePng))
          << option << " " << out;
      EXPECT_NE(r.err.find("uint8 8x8x3"), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(opccheck::folderEntries(s.folder).empty());
}

// The devices of the system: --out writes into /dev/null; a code file or a package there, or
// on standard input, is refused, and the device stays.
TEST(HostileOutputs, DevicesAreWrittenIntoOrRefused) {
  Shared s;
  const auto isDevice = [](const char* path) {
    struct stat st {};
    return ::lstat(path, &st) == 0 && S_ISCHR(st.st_mode);
  };
  ASSERT_TRUE(isDevice("/dev/null"));
  auto r = vtest::runVeltra("pixload " + shellQuoted(s.inputs / "image.tif") + " --out /dev/null --preview /dev/null");
  EXPECT_EQ(r.status, 0) << r.out;
  for (const std::string& args :
       {std::string("packsaver writeCode /dev/null --text x"),
        "packsaver setScreenForgeData /dev/null " + shellQuoted(s.inputs / "design.vdat"),
        "packsaver setScreenForgeData /dev/stdin " + shellQuoted(s.inputs / "design.vdat") + " < /dev/null"}) {
    r = vtest::runVeltra(args);
    EXPECT_EQ(r.status, 1) << args << ": " << r.out;
    EXPECT_NE(r.out.find("error: VELTRA:safewrite:notRegularFile:"), std::string::npos) << r.out;
  }
  EXPECT_TRUE(isDevice("/dev/null"));
  EXPECT_TRUE(std::filesystem::is_empty(s.folder));
}

}  // namespace
