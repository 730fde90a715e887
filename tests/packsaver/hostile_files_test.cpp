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
#include <memory>

#include "../opc/package_fixture.hpp"
#include "libqri18n/utf.hpp"
#include "libqrsafewrite/safe_file.hpp"
#include "packsaver_fixture.hpp"
#include "pkgmodel/package.hpp"
#include "pkgzip/zip_physical_package.hpp"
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
  const char* identifierPastSizeLimit;
};

const Writer kWriters[] = {
    {"code file",
     [](const Shared&, const auto& t) { return "packsaver writeCode " + shellQuoted(t) + " --text 'new code'"; },
     [](const Shared&, const auto& t) { return opccheck::fileBytes(t) == "new code"; }, false,
     "VELTRA:richscript:cannotWriteFile"},
    {"package",
     [](const Shared& s, const auto& t) {
       return "packsaver setScreenForgeData " + shellQuoted(t) + " " + shellQuoted(s.inputs / "design.vdat");
     },
     [](const Shared&, const auto& t) {
       const auto zip = opccheck::readZip(t);
       return zip.bytes.contains("screenforge/appModel.vdat") &&
              zip.bytes.at("screenforge/appModel.vdat") == "new design";
     },
     false, "VELTRA:opc:cannotWritePackage"},
    {"--out",
     [](const Shared& s, const auto& t) {
       return "pixload " + shellQuoted(s.inputs / "image.tif") + " --out " + shellQuoted(t);
     },
     [](const Shared& s, const auto& t) { return opccheck::fileBytes(t) == s.referenceNpy; }, true,
     "VELTRA:cli:cannotWriteOutput"},
    {"--preview",
     [](const Shared& s, const auto& t) {
       return "pixload " + shellQuoted(s.inputs / "image.tif") + " --preview " + shellQuoted(t);
     },
     [](const Shared& s, const auto& t) { return opccheck::fileBytes(t) == s.referencePng; }, true,
     "VELTRA:cli:cannotWriteOutput"},
};

std::string asUserPrefix(const std::string& groups = "") {
  return "setpriv --reuid=" + std::to_string(kUser) + " --regid=" + std::to_string(kUser) +
         (groups.empty() ? std::string(" --clear-groups ") : " --groups=" + groups + " ");
}

// The veltra program as kUser can run it: the build's own where kUser can reach it, else a copy
// of it with the libraries, modules and plugins beside it, in a folder anyone may enter (a
// checkout under a folder of mode 0700, as home folders are, is out of other users' reach).
// Without either, `program` is empty and `whyNot` says why.
struct ProgramForOthers {
  std::string program;
  std::string whyNot;
  std::unique_ptr<vtest::TempDir> copy;
};

const ProgramForOthers& programForOthers() {
  static const ProgramForOthers found = [] {
    const auto userRuns = [](const std::filesystem::path& program) {
      return vtest::runCommand(asUserPrefix() + shellQuoted(program) + " --version").status == 0;
    };
    ProgramForOthers p;
    if (userRuns(VELTRA_PROGRAM)) {
      p.program = VELTRA_PROGRAM;
      return p;
    }
    p.copy = std::make_unique<vtest::TempDir>();
    ::chmod(p.copy->path().c_str(), 0755);
    const std::filesystem::path build = std::filesystem::path(VELTRA_PROGRAM).parent_path().parent_path();
    const auto program = *p.copy / "bin" / "veltra";
    std::error_code ec;
    std::filesystem::create_directory(*p.copy / "bin", ec);
    if (!ec) std::filesystem::copy_file(VELTRA_PROGRAM, program, ec);
    if (!ec) {
      std::filesystem::copy(build / "lib", *p.copy / "lib",
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                            ec);
    }
    if (!ec && userRuns(program)) {
      p.program = program.string();
      return p;
    }
    p.whyNot = "user " + std::to_string(kUser) + " can run neither " + VELTRA_PROGRAM +
               " (a folder on its way is closed to other users) nor a copy of it in " + p.copy->path().string() +
               (ec ? " (" + ec.message() + ")" : std::string(" (the temporary folder is closed to them too)"));
    return p;
  }();
  return found;
}

// Runs the writer as root, or as kUser with `groups` as its supplementary groups (a test runs
// as kUser only once it has seen programForOthers() give a program).
vtest::ProgramRun runAs(const Writer& w, const Shared& s, const std::filesystem::path& target, bool asUser = false,
                        const std::string& groups = "") {
  if (!asUser) return vtest::runCommand(shellQuoted(VELTRA_PROGRAM) + " " + w.args(s, target));
  return vtest::runCommand(asUserPrefix(groups) + shellQuoted(programForOthers().program) + " " + w.args(s, target));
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
  if (const auto& p = programForOthers(); p.program.empty()) GTEST_SKIP() << p.whyNot;
  const auto shared = existing(s, "shared.file", {kTeammate, kTeam, 0660});
  r = runAs(w, s, shared, true, std::to_string(kTeam));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(w.wrote(s, shared));
  EXPECT_EQ(ownerOf(shared), (Owner{kUser, kTeam, 0660}));
  EXPECT_EQ(opccheck::folderEntries(s.folder), (std::vector<std::string>{"shared.file", "team.file"}));
}

TEST_P(HostileFiles, FilesTheUserMayNotWriteOrWhoseGroupCannotBeKeptAreRefused) {
  if (const auto& p = programForOthers(); p.program.empty()) GTEST_SKIP() << p.whyNot;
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

// A link another user planted in a shared sticky folder (a shared temporary folder) could name a
// file only the saver may write: as the kernel does for the links it follows there, a link is
// followed only when it belongs to the saver or to the folder's owner. Elsewhere links are
// followed whoever owns them.
TEST_P(HostileFiles, InASharedStickyFolderOnlyLinksOfTheSaverOrTheFolderOwnerAreFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "the links of other users are made with chown -h, which only root may do";
  const Writer& w = GetParam();
  const auto sticky = s.root / "tmp";
  const auto secret = s.root / "secret";
  std::filesystem::create_directories(sticky);
  std::filesystem::create_directories(secret);
  ::chmod(sticky.c_str(), 01777);
  ::chown(secret.c_str(), kUser, kUser);  // the user may save there too
  const auto victim = secret / "config";
  const struct {
    const char* what;
    std::vector<uid_t> chain;  // the owners of the links from the name written to the file
    bool inSticky;
    bool asUser;
    bool followed;
  } cases[] = {
      {"another user's link, saved by root", {kTeammate}, true, false, false},
      {"root's own link (the folder's owner too)", {0}, true, false, true},
      {"root's link to another user's link", {0, kTeammate}, true, false, false},
      {"another user's link in a folder that is not sticky", {kTeammate}, false, false, true},
      {"the user's own link", {kUser}, true, true, true},
      {"the folder owner's link, saved by the user", {0}, true, true, true},
      {"another user's link, saved by the user", {kTeammate}, true, true, false},
  };
  for (const auto& c : cases) {
    if (c.asUser && programForOthers().program.empty()) GTEST_SKIP() << programForOthers().whyNot;
    std::ofstream(victim, std::ios::binary) << oldPackage(s.root / "scratch.zip");
    ::chown(victim.c_str(), kUser, kUser);
    ::chmod(victim.c_str(), 0644);
    const auto before = opccheck::fileBytes(victim);
    const auto folder = c.inSticky ? sticky : s.folder;
    for (std::size_t i = 0; i < c.chain.size(); ++i) {
      const auto link = folder / ("link" + std::to_string(i));
      std::filesystem::create_symlink(i + 1 < c.chain.size() ? folder / ("link" + std::to_string(i + 1)) : victim,
                                      link);
      ASSERT_EQ(::lchown(link.c_str(), c.chain[i], c.chain[i]), 0);
    }
    const auto entries = opccheck::folderEntries(folder);
    const auto r = runAs(w, s, folder / "link0", c.asUser);
    if (c.followed) {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.out;
      EXPECT_TRUE(w.wrote(s, victim)) << c.what;
    } else {
      EXPECT_EQ(r.status, 1) << c.what << ": " << r.out;
      EXPECT_NE(r.out.find("error: VELTRA:safewrite:untrustedLink:"), std::string::npos) << c.what << ": " << r.out;
      EXPECT_TRUE(opccheck::fileBytes(victim) == before) << c.what << ": the file changed";
    }
    EXPECT_EQ(opccheck::folderEntries(folder), entries) << c.what;
    EXPECT_EQ(opccheck::folderEntries(secret), std::vector<std::string>{"config"}) << c.what;
    for (std::size_t i = 0; i < c.chain.size(); ++i) std::filesystem::remove(folder / ("link" + std::to_string(i)));
  }
}

// A name ending in "/" may only name a folder: never the file without the slash, nor a new one.
TEST_P(HostileFiles, ANameEndingInASlashIsRefused) {
  const Writer& w = GetParam();
  const auto file = existing(s, "keep.file", {0, 0, 0644});
  const auto before = opccheck::fileBytes(file);
  const auto entries = opccheck::folderEntries(s.folder);
  for (const char* name : {"keep.file/", "keep.file//", "new.file/"}) {
    SCOPED_TRACE(name);
    expectRefused(runAs(w, s, s.root / "shared" / name), file, before, entries, "VELTRA:safewrite:notRegularFile");
  }
}

// Past the file size limit (ulimit -f) the write fails under the writer's identifier rather
// than the program dying of SIGXFSZ with its temporary left behind: the file stays as it was.
TEST_P(HostileFiles, PastTheFileSizeLimitTheFileIsLeftAsItWas) {
  const Writer& w = GetParam();
  const auto file = existing(s, "limited.file", {0, 0, 0644});
  const auto before = opccheck::fileBytes(file);
  const auto entries = opccheck::folderEntries(s.folder);
  const auto r = vtest::runCommand("ulimit -f 0; " + shellQuoted(VELTRA_PROGRAM) + " " + w.args(s, file));
  expectRefused(r, file, before, entries, w.identifierPastSizeLimit);
  EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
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

// An output named through the caller's open descriptors (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, a link to one of them) is written into as a shell redirection would: appended
// to a log opened for appending, written at the position of a file opened without, and the
// file itself is never replaced.
TEST(HostileOutputs, TheCallersStreamsAreWrittenIntoNeverReplaced) {
  Shared s;
  const auto log = s.root / "log.txt";
  std::filesystem::create_symlink("/dev/stdout", s.folder / "out.link");
  const auto veltra = [&](const char* option, const std::string& target) {
    return shellQuoted(VELTRA_PROGRAM) + " pixload " + shellQuoted(s.inputs / "image.tif") + " " + option + " " +
           target;
  };
  const struct {
    const char* target;
    const char* redirect;
  } appends[] = {
      {"/dev/stdout", ">>"}, {"/dev/fd/1", ">>"},        {"/proc/self/fd/1", ">>"},
      {"/dev/fd/3", "3>>"},  {"/proc/self/fd/3", "3>>"}, {nullptr, ">>"},  // the link
  };
  for (const char* option : {"--out", "--preview"}) {
    const std::string& reference = std::string_view(option) == "--out" ? s.referenceNpy : s.referencePng;
    for (const auto& c : appends) {
      const std::string target = c.target ? c.target : shellQuoted(s.folder / "out.link");
      SCOPED_TRACE(std::string(option) + " " + target + " " + c.redirect);
      std::ofstream(log, std::ios::binary) << "old log\n";
      struct stat was {};
      ::stat(log.c_str(), &was);
      const auto r = vtest::runCommand(veltra(option, target) + " " + c.redirect + " " + shellQuoted(log), true);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(opccheck::fileBytes(log) == "old log\n" + reference) << "size " << opccheck::fileBytes(log).size();
      struct stat now {};
      ::stat(log.c_str(), &now);
      EXPECT_EQ(now.st_ino, was.st_ino) << "the log was replaced";
    }
    // Opened without appending: written where the caller's position is.
    const auto r = vtest::runCommand(
        "{ printf head; " + veltra(option, "/dev/stdout") + "; printf tail; } > " + shellQuoted(log), true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(opccheck::fileBytes(log) == "head" + reference + "tail") << option;
  }
  EXPECT_EQ(opccheck::folderEntries(s.folder), std::vector<std::string>{"out.link"});
  EXPECT_EQ(opccheck::folderEntries(s.root.path()), (std::vector<std::string>{"inputs", "log.txt", "shared"}));
}

// A stream that cannot take the output, and a code file or a package named through a stream
// (which would have to be replaced), are refused; the file behind the stream keeps its bytes.
TEST(HostileOutputs, StreamsThatCannotTakeAWriteAreRefused) {
  Shared s;
  const auto log = s.root / "log.txt";
  const std::string image = shellQuoted(s.inputs / "image.tif"), design = shellQuoted(s.inputs / "design.vdat");
  const struct {
    std::string args;
    const char* identifier;
  } cases[] = {
      {"pixload " + image + " --out /dev/stdin < LOG", "VELTRA:safewrite:streamNotWritable"},
      {"pixload " + image + " --preview /dev/fd/0 < LOG", "VELTRA:safewrite:streamNotWritable"},
      {"pixload " + image + " --out /dev/fd/200", "VELTRA:safewrite:streamNotWritable"},
      {"packsaver writeCode /dev/stdout --text x >> LOG", "VELTRA:safewrite:notRegularFile"},
      {"packsaver writeCode /proc/self/fd/3 --text x 3>> LOG", "VELTRA:safewrite:notRegularFile"},
      {"packsaver setScreenForgeData /dev/fd/3 " + design + " 3<> LOG", "VELTRA:safewrite:notRegularFile"},
  };
  for (const auto& c : cases) {
    std::string args = c.args;
    if (const auto at = args.find("LOG"); at != std::string::npos) args.replace(at, 3, shellQuoted(log));
    std::ofstream(log, std::ios::binary) << "old log\n";
    const auto r = vtest::runCommand("( " + shellQuoted(VELTRA_PROGRAM) + " " + args + " )");
    EXPECT_EQ(r.status, 1) << args << ": " << r.out;
    EXPECT_NE(r.out.find(std::string("error: ") + c.identifier + ":"), std::string::npos) << args << ": " << r.out;
    EXPECT_EQ(opccheck::fileBytes(log), "old log\n") << args;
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

namespace {

// Inputs that are no regular file, or too large a code file: refused at once under their
// identifier, never read without end (a FIFO is not waited on), and nothing written.
TEST(HostileInputs, InputsThatAreNotRegularFilesOrTooLargeAreRefused) {
  Shared s;
  const auto package = existing(s, "app.sfapp", {0, 0, 0644});
  const auto code = s.folder / "app.code";
  std::ofstream(code) << "old code";
  const auto fifo = s.root / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const auto folder = s.root / "folder";
  std::filesystem::create_directory(folder);
  const auto huge = s.root / "huge.code";
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, (std::uintmax_t{64} << 20) + 1);  // sparse: costs no disk
  const std::string packageBefore = opccheck::fileBytes(package);
  const auto entries = opccheck::folderEntries(s.folder);
  const struct {
    std::string args;
    const char* identifier;
  } cases[] = {
      {"packsaver setScreenForgeData " + shellQuoted(package) + " /dev/zero",
       "VELTRA:screenforge:packsaver:dataFileNotRegular"},
      {"packsaver setScreenForgeData " + shellQuoted(package) + " /dev/urandom",
       "VELTRA:screenforge:packsaver:dataFileNotRegular"},
      {"packsaver setScreenForgeData " + shellQuoted(package) + " " + shellQuoted(fifo),
       "VELTRA:screenforge:packsaver:dataFileNotRegular"},
      {"packsaver setScreenForgeData " + shellQuoted(package) + " " + shellQuoted(folder),
       "VELTRA:screenforge:packsaver:dataFileNotRegular"},
      {"packsaver writeCode " + shellQuoted(code) + " --from /dev/zero", "VELTRA:cli:packsaver:textFileNotRegular"},
      {"packsaver writeCode " + shellQuoted(code) + " --from " + shellQuoted(fifo),
       "VELTRA:cli:packsaver:textFileNotRegular"},
      {"packsaver writeCode " + shellQuoted(code) + " --from " + shellQuoted(folder),
       "VELTRA:cli:packsaver:textFileNotRegular"},
      {"packsaver writeCode " + shellQuoted(code) + " --from " + shellQuoted(huge),
       "VELTRA:cli:packsaver:textFileTooLarge"},
  };
  for (const auto& c : cases) {
    const auto r = vtest::runCommand("timeout 60 " + shellQuoted(VELTRA_PROGRAM) + " " + c.args);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(std::string("error: ") + c.identifier + ":"), std::string::npos) << r.out;
    EXPECT_TRUE(opccheck::fileBytes(package) == packageBefore) << c.args;
    EXPECT_EQ(opccheck::fileBytes(code), "old code") << c.args;
    EXPECT_EQ(opccheck::folderEntries(s.folder), entries) << c.args;
  }
}

// A record lock (fcntl) another program holds on the package, of either kind, is seen as a
// flock is: the save is refused as busy, and succeeds once the lock is gone.
TEST(HostilePackageUpdates, ARecordLockOfAnotherProgramIsSeen) {
  Shared s;
  const auto package = existing(s, "app.sfapp", {0, 0, 0644});
  const auto before = opccheck::fileBytes(package);
  for (const short type : {F_WRLCK, F_RDLCK}) {
    const int held = ::open(package.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);
    auto r = runAs(kWriters[1], s, package);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("error: VELTRA:safewrite:busy:"), std::string::npos) << r.out;
    EXPECT_TRUE(opccheck::fileBytes(package) == before);
    EXPECT_EQ(opccheck::folderEntries(s.folder), std::vector<std::string>{"app.sfapp"});
    ::close(held);
  }
  const auto r = runAs(kWriters[1], s, package);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(kWriters[1].wrote(s, package));
}

// Another program rewrites the package in place (the same file, new bytes) while a save is under
// way: whether the save notices it reading an item or at the end, it says the file changed,
// and keeps what the other program wrote.
TEST(HostilePackageUpdates, APackageRewrittenInPlaceDuringASaveIsChangedSinceRead) {
  Shared s;
  const auto package = existing(s, "app.sfapp", {0, 0, 0644});
  const std::string other = "another program's bytes, written over the package";
  for (const bool readFirst : {false, true}) {
    std::ofstream(package, std::ios::binary) << oldPackage(s.root / "scratch.zip");
    const auto e = opctest::errorOf([&] {
      opc::ZipPhysicalPackage physical(qri18n::toUtf16(package.string()), true);
      opc::Package p(physical);
      p.open(opc::OpenMode::readWrite);
      if (readFirst) p.getRelationships();
      std::ofstream(package, std::ios::binary) << other;  // the same file, truncated and rewritten
      p.getRelationshipsByType(u"urn:anything");
      *p.getPart(opc::PartName(u"/screenforge/appModel.vdat"))->getOutputStream() << "new";
      p.close(false);
    });
    EXPECT_EQ(e.identifier, "VELTRA:safewrite:changedSinceRead") << readFirst << ": " << e.message;
    EXPECT_EQ(opccheck::fileBytes(package), other);
    EXPECT_EQ(opccheck::folderEntries(s.folder), std::vector<std::string>{"app.sfapp"});
  }
}

}  // namespace
