// Plugin folders that hold things other than plugins: text named like a library, a library cut
// short, a library of another kind, one without its descriptor, one whose descriptor has no name,
// a backup copy of a plugin, a folder and a dangling link named like libraries; and a location
// that is a file. Through both modules, each gives its own clear answer: the plugin beside the
// bad libraries is used, and without one the missing-plugins error is raised. Nothing of it
// stays loaded or open once the manager is gone.
#include <gtest/gtest.h>

#include <fstream>

#include "media_fixture.hpp"

namespace {

namespace fs = std::filesystem;

class HostilePlugins;

struct HostileFolder {
  const char* name;
  // Fills the folder (through the fixture, which copies the test libraries).
  void (*fill)(HostilePlugins& test, const fs::path& folder);
  bool anyPlugin;  // whether the manager still finds the recorder plugin
};

void copyPrefix(const fs::path& from, const fs::path& to, std::size_t bytes) {
  std::ifstream in(from, std::ios::binary);
  std::vector<char> head(bytes);
  in.read(head.data(), static_cast<std::streamsize>(bytes));
  std::ofstream(to, std::ios::binary).write(head.data(), in.gcount());
}

class HostilePlugins : public mediatest::MediaTest,
                       public ::testing::WithParamInterface<std::tuple<HostileFolder, const char*>> {
 public:
  fs::path put(const std::string& library, const std::string& relative) { return place(library, relative); }
};

void textAsLibrary(HostilePlugins&, const fs::path& folder) { std::ofstream(folder / "fake.so") << "not a library\n"; }
void truncatedLibrary(HostilePlugins&, const fs::path& folder) {
  copyPrefix(mediatest::testLibrary("recorder"), folder / "cut.so", 700);
}
void otherKindOfLibrary(HostilePlugins&, const fs::path& folder) {
  fs::copy_file(mediatest::installed("stages/int16tofloat.so"), folder / "converter.so");
}
void noDescriptor(HostilePlugins& t, const fs::path& folder) {
  t.put("no_descriptor", (folder.filename() / "no_descriptor.so").string());
}
void noName(HostilePlugins& t, const fs::path& folder) {
  t.put("no_name", (folder.filename() / "no_name.so").string());
}
void folderAndLink(HostilePlugins&, const fs::path& folder) {
  fs::create_directories(folder / "folder.so");
  fs::create_symlink(folder / "nowhere.so", folder / "dangling.so");
}
void backupCopy(HostilePlugins& t, const fs::path& folder) {
  t.put("recorder", (folder.filename() / "recorder.so").string());
  t.put("recorder", (folder.filename() / "recorder-backup.so").string());
}
void nameless(HostilePlugins& t, const fs::path& folder) {
  noName(t, folder);
  t.put("recorder", (folder.filename() / "recorder.so").string());
}
void locationIsAFile(HostilePlugins&, const fs::path& folder) {
  fs::remove(folder);
  std::ofstream(folder) << "a file where the plugin folder should be\n";
}
void everythingBesideAPlugin(HostilePlugins& t, const fs::path& folder) {
  textAsLibrary(t, folder);
  truncatedLibrary(t, folder);
  otherKindOfLibrary(t, folder);
  noDescriptor(t, folder);
  folderAndLink(t, folder);
  noName(t, folder);
  t.put("recorder", (folder.filename() / "recorder.so").string());
  t.put("recorder", (folder.filename() / "a copy of recorder.so").string());
}

const HostileFolder kFolders[] = {
    {"text named like a library", textAsLibrary, false},
    {"a library cut short", truncatedLibrary, false},
    {"a library of another kind", otherKindOfLibrary, false},
    {"a library without its descriptor", noDescriptor, false},
    {"a descriptor without a name", noName, false},
    {"a folder and a dangling link named like libraries", folderAndLink, false},
    {"a backup copy beside the plugin", backupCopy, true},
    {"a nameless plugin beside the plugin", nameless, true},
    {"a location that is a file", locationIsAFile, false},
    {"all of these beside one plugin", everythingBesideAPlugin, true},
};

TEST_P(HostilePlugins, AnswerClearlyAndLeaveNothingLoaded) {
  const auto& [folderCase, module] = GetParam();
  const bool audio = std::string_view(module) == "soundcodecs";
  const fs::path folder = *this / "plugins";
  fs::create_directories(folder);
  folderCase.fill(*this, folder);
  std::vector<fs::path> libraries;
  for (const auto& e : fs::is_directory(folder) ? fs::directory_iterator(folder) : fs::directory_iterator()) {
    if (e.is_regular_file()) libraries.push_back(e.path());
  }

  // A build that ends in "PluginsNotFound" leaves the module locked for good: in a child.
  mediatest::inChildProcess([&] {
    const std::size_t descriptors = vtest::openFileDescriptors();
    const std::size_t arrays = hv::liveArrayCount();

    if (folderCase.anyPlugin) {
      EXPECT_NO_THROW(mediatest::initializeOver(module, folder));
    } else {
      std::string raised;
      try {
        mediatest::initializeOver(module, folder);
      } catch (const qrfl::HostError& e) {
        raised = e.identifier;
      }
      EXPECT_EQ(raised,
                std::string(audio ? "multimedia:audiofile" : "multimedia:videofile") + ":MissingPluginDependencies");
    }
    {
      const auto command = vtest::text("getPluginForRead");
      const auto name = vtest::text((*this / "x.rec").string());
      const auto answer = vtest::call(module, 1, {command.get(), name.get()});
      EXPECT_EQ(vtest::textOf(answer.outputs.at(0).get()), folderCase.anyPlugin ? "recorder" : "");
      const auto destroy = vtest::text("destroyPluginManager");
      vtest::call(module, 0, {destroy.get()});
    }
    for (const auto& library : libraries) EXPECT_FALSE(mediatest::isMapped(library)) << library << " stayed loaded";
    EXPECT_EQ(vtest::openFileDescriptors(), descriptors);
    EXPECT_EQ(hv::liveArrayCount(), arrays);
  });
}

INSTANTIATE_TEST_SUITE_P(Table, HostilePlugins,
                         ::testing::Combine(::testing::ValuesIn(kFolders),
                                            ::testing::Values("soundcodecs", "moviecodecs")),
                         [](const auto& info) {
                           std::string name = std::get<1>(info.param);
                           name += "_";
                           for (const char* c = std::get<0>(info.param).name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
