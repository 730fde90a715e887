// soundcodecs and moviecodecs through the host: command matching, the holders and the lock
// count through every way "initializePluginManager" can end, and unloading. The test plugin and
// loader libraries log when they are loaded and unloaded, which shows the order of destruction.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "catalog_check.hpp"
#include "media_fixture.hpp"
#include "messages.hpp"
#include "plugload/lifetime.hpp"

namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

struct Build {
  std::string module;
  std::string component;   // of the build's identifiers
  Strings loaderFiles;     // the loaders' libraries, in holder order
  Strings commands;        // in matching order
  Strings absentCommands;  // the other build's own
  std::string lastLoaderEntry;
  fs::path libraryLackingLastEntry;
};

const Build audio{"soundcodecs",
                  "multimedia:audiofile",
                  {"converter1.so", "converter2.so", "filter.so"},
                  {"initializePluginManager", "destroyPluginManager", "getPluginForRead", "getPluginForWrite",
                   "getReadableFileTypes", "getWriteableFileTypes"},
                  {"getAllPluginsForRead"},
                  "createFilter",
                  mediatest::installed("stages/int16tofloat.so")};
const Build video{"moviecodecs",
                  "multimedia:videofile",
                  {"converter1.so", "converter2.so"},
                  {"initializePluginManager", "destroyPluginManager", "getPluginForRead", "getReadableFileTypes",
                   "getAllPluginsForRead"},
                  {"getPluginForWrite", "getWriteableFileTypes"},
                  "createConverter",
                  mediatest::installed("stages/dcblock.so")};

void PrintTo(const Build& build, std::ostream* out) { *out << build.module; }

class MediaQuery : public mediatest::MediaTest, public ::testing::WithParamInterface<Build> {
 protected:
  const Build& build() const { return GetParam(); }
  int locks() const { return gw::ModuleHost::instance().lockCount(build().module); }

  void SetUp() override {
    MediaTest::SetUp();
    place("recorder", "plugins/recorder.so");
    for (const auto& f : build().loaderFiles) place("recorder", f);
  }

  // Runs `command` with text arguments; returns output slot 0 (null when the module set none).
  hvArrayPtr run(const std::string& command, const Strings& args = {}) {
    std::vector<hvArrayPtr> owned;
    std::vector<const hvArray*> inputs{owned.emplace_back(vtest::text(command)).get()};
    for (const auto& a : args) inputs.push_back(owned.emplace_back(vtest::text(a)).get());
    auto result = vtest::call(build().module, 1, inputs);
    EXPECT_TRUE(result.warnings.empty());
    return std::move(result.outputs.at(0));
  }
  qrfl::HostError runError(const std::string& command, const Strings& args) {
    try {
      run(command, args);
    } catch (const qrfl::HostError& e) {
      return e;
    }
    ADD_FAILURE() << command << " raised no error";
    return {};
  }

  // The locations "initializePluginManager" takes: the manager's folder, then the loaders'.
  Strings locations(const fs::path& manager, Strings loaders = {}) {
    if (loaders.empty()) loaders = build().loaderFiles;
    Strings all{manager.string()};
    for (const auto& l : loaders) all.push_back((*this / l).string());
    return all;
  }
  void initialize(const Strings& locations) { EXPECT_EQ(run("initializePluginManager", locations), nullptr); }

  // What loading (unloading) the manager's plugin and then each loader logs.
  Strings lifecycle(const std::string& event, const Strings& loaders) {
    Strings lines{event + " recorder.so"};
    for (const auto& l : loaders) lines.push_back(event + " " + l);
    return lines;
  }
  // A folder whose only plugin fails the manager's build under another name than "PluginsNotFound".
  fs::path invalidPlugins() {
    place("failing_descriptor", "invalid/failing_descriptor.so");
    return *this / "invalid";
  }
};

TEST_P(MediaQuery, OnlyAnExactCommandNameMatches) {
  Strings near{"",
               "nosuch",
               " getPluginForRead",
               "getPluginForRead ",
               "getpluginforread",
               "GETREADABLEFILETYPES",
               "initializePluginManager\t",
               "InitializePluginManager",
               "destroyPluginManager "};
  near.insert(near.end(), build().absentCommands.begin(), build().absentCommands.end());
  const Strings args = locations(*this / "plugins");
  for (const auto& name : near) {
    EXPECT_EQ(run(name, args), nullptr) << "\"" << name << "\"";
    EXPECT_EQ(locks(), 0) << name;
  }
  EXPECT_TRUE(events().empty());
  // Every command of the build is there: the queries answer, even without a manager.
  for (const auto& name : build().commands) {
    if (name.starts_with("get")) {
      EXPECT_NE(run(name, {"x.rec"}), nullptr) << name;
    }
  }
}

TEST_P(MediaQuery, QueriesBeforeInitializationGetEmptyAnswers) {
  for (const auto& name : build().commands) {
    if (!name.starts_with("get")) continue;
    const auto answer = run(name, {(*this / "plugins/recorder.so").string()});
    ASSERT_NE(answer, nullptr) << name;
    EXPECT_TRUE(hvIsEmpty(answer.get())) << name;
    EXPECT_EQ(hvIsCell(answer.get()), !name.starts_with("getPluginFor")) << name;
  }
  EXPECT_EQ(locks(), 0);
}

TEST_P(MediaQuery, DestroyWithoutAManagerDoesNothing) {
  // An unlock below zero would raise VELTRA:gw:unlockedTooOften.
  EXPECT_EQ(run("destroyPluginManager"), nullptr);
  EXPECT_EQ(locks(), 0);
  initialize(locations(*this / "plugins"));
  EXPECT_EQ(locks(), 1);
  run("destroyPluginManager");
  run("destroyPluginManager");
  EXPECT_EQ(locks(), 0);
  Strings expected = lifecycle("load", build().loaderFiles);
  const Strings unloads = lifecycle("unload", build().loaderFiles);
  expected.insert(expected.end(), unloads.begin(), unloads.end());
  EXPECT_EQ(events(), expected);
}

TEST_P(MediaQuery, SecondInitializationDestroysTheFirstManagerBeforeItsLoaders) {
  initialize(locations(*this / "plugins"));
  initialize(locations(*this / "plugins"));
  EXPECT_EQ(locks(), 1);
  Strings expected = lifecycle("load", build().loaderFiles);
  for (const auto& step : {lifecycle("unload", build().loaderFiles), lifecycle("load", build().loaderFiles)}) {
    expected.insert(expected.end(), step.begin(), step.end());
  }
  EXPECT_EQ(newEvents(), expected);
  const auto answer = run("getPluginForRead", {"song.rec"});
  EXPECT_EQ(vtest::textOf(answer.get()), "recorder");
  run("destroyPluginManager");
  EXPECT_EQ(locks(), 0);
  EXPECT_EQ(newEvents(), lifecycle("unload", build().loaderFiles));
}

TEST_P(MediaQuery, ModuleStaysLoadedWhileLockedAndUnloadsAfterDestroy) {
  auto& host = gw::ModuleHost::instance();
  initialize(locations(*this / "plugins"));
  host.clear();
  EXPECT_TRUE(host.isLoaded(build().module));
  EXPECT_EQ(vtest::textOf(run("getPluginForRead", {"a.rec"}).get()), "recorder");
  run("destroyPluginManager");
  host.clear();
  EXPECT_FALSE(host.isLoaded(build().module));
}

TEST_P(MediaQuery, UnloadDestroysTheLoadersLastToFirstThenTheManager) {
  initialize(locations(*this / "plugins"));
  mediatest::inChildProcess([&] {
    // The dynamic loader unmaps the plugin libraries in its own order once the module is gone,
    // so the objects' own record shows the order of destruction.
    Strings destroyed;
    plugload::setLifetimeObserver([&](plugload::Lifetime event, std::string_view kind, const std::string& location) {
      if (event == plugload::Lifetime::destroyed)
        destroyed.push_back(std::string(kind) + " " + fs::path(location).filename().string());
    });
    // What the host's unload does to a module whose holders are full: drop its last reference.
    const fs::path file = fs::path(VELTRA_MODULE_DIR) / (build().module + ".so");
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    dlclose(module);
    dlclose(module);
    ASSERT_FALSE(mediatest::isMapped(file));
    Strings expected;
    for (auto it = build().loaderFiles.rbegin(); it != build().loaderFiles.rend(); ++it)
      expected.push_back("PluginLoader " + *it);
    expected.push_back("PluginManager plugins");
    EXPECT_EQ(destroyed, expected);
    plugload::setLifetimeObserver({});
  });
  run("destroyPluginManager");
}

TEST_P(MediaQuery, MissingPluginsRaiseTheBuildsIdentifierAndLeaveTheModuleLocked) {
  mediatest::inChildProcess([&] {
    fs::create_directories(*this / "empty");
    place("no_descriptor", "unusable/no_descriptor.so");
    place("old_version", "unusable/old_version.so");
    int expectedLocks = 0;
    for (const auto& folder : {*this / "empty", *this / "unusable", *this / "missing"}) {
      const auto error = runError("initializePluginManager", locations(folder));
      EXPECT_EQ(error.identifier, build().component + ":MissingPluginDependencies") << folder;
      EXPECT_TRUE(error.arguments.empty());
      // Each attempt took the lock, and without a manager nothing gives it back.
      EXPECT_EQ(locks(), ++expectedLocks) << folder;
      run("destroyPluginManager");
      EXPECT_EQ(locks(), expectedLocks);
    }
    for (const auto& e : events()) EXPECT_FALSE(e.starts_with("load converter") || e.starts_with("load filter")) << e;
    gw::ModuleHost::instance().clear();
    EXPECT_TRUE(gw::ModuleHost::instance().isLoaded(build().module));
  });
}

TEST_P(MediaQuery, ManagerFailingUnderAnotherNameIsSilentAndTheLoadersAreStillBuilt) {
  mediatest::inChildProcess([&] {
    initialize(locations(invalidPlugins()));
    EXPECT_EQ(locks(), 1);
    Strings expected{"load failing_descriptor.so", "unload failing_descriptor.so"};
    for (const auto& f : build().loaderFiles) expected.push_back("load " + f);
    EXPECT_EQ(newEvents(), expected);
    EXPECT_TRUE(hvIsEmpty(run("getPluginForRead", {"song.rec"}).get()));
    // Without a manager, destroy leaves the loaders and the lock.
    run("destroyPluginManager");
    EXPECT_EQ(locks(), 1);
    EXPECT_TRUE(newEvents().empty());

    // The next build replaces each loader: the new one is loaded before the old one goes.
    Strings renewed;
    for (const auto& f : build().loaderFiles) renewed.push_back(place("recorder", "new_" + f).filename().string());
    initialize(locations(*this / "invalid", renewed));
    EXPECT_EQ(locks(), 2);
    expected = {"load failing_descriptor.so", "unload failing_descriptor.so"};
    for (std::size_t i = 0; i < renewed.size(); ++i) {
      expected.push_back("load " + renewed[i]);
      expected.push_back("unload " + build().loaderFiles[i]);
    }
    EXPECT_EQ(newEvents(), expected);
  });
}

TEST_P(MediaQuery, AFailingLoaderKeepsItsHoldersObjectAndThoseNotReached) {
  mediatest::inChildProcess([&] {
    initialize(locations(invalidPlugins()));
    newEvents();
    const auto first = place("recorder", "first_new.so").filename().string();
    Strings loaders = build().loaderFiles;
    loaders[0] = first;
    loaders[1] = "missing.so";
    const auto error = runError("initializePluginManager", locations(*this / "invalid", loaders));
    EXPECT_EQ(error.identifier, "VELTRA:plugload:cannotLoadLibrary");
    EXPECT_NE(error.message.find((*this / "missing.so").string()), std::string::npos) << error.message;
    // The first holder took its new loader; the failing one and those after it kept theirs.
    EXPECT_EQ(newEvents(), (Strings{"load failing_descriptor.so", "unload failing_descriptor.so", "load " + first,
                                    "unload " + build().loaderFiles[0]}));
    for (std::size_t i = 1; i < build().loaderFiles.size(); ++i)
      EXPECT_TRUE(mediatest::isMapped(*this / build().loaderFiles[i]));

    // A library without the entry its holder needs is refused, and closed again.
    loaders = build().loaderFiles;
    loaders[0] = first;
    loaders.back() = build().libraryLackingLastEntry.string();
    const auto entryError = runError("initializePluginManager", locations(*this / "invalid", loaders));
    EXPECT_EQ(entryError.identifier, "VELTRA:plugload:entryNotFound");
    EXPECT_NE(entryError.message.find(build().lastLoaderEntry), std::string::npos) << entryError.message;
    EXPECT_TRUE(mediatest::isMapped(*this / build().loaderFiles.back()));
    EXPECT_FALSE(mediatest::isMapped(build().libraryLackingLastEntry));
    EXPECT_EQ(locks(), 3);
  });
}

TEST_P(MediaQuery, MissingOrWrongArgumentsAreRefusedBeforeAnythingChanges) {
  auto& host = gw::ModuleHost::instance();
  const auto noCommand = vtest::callError(build().module, 0, {});
  EXPECT_EQ(noCommand.identifier, build().component + ":CommandNotText");
  const auto number = vtest::scalar(3);
  EXPECT_EQ(vtest::callError(build().module, 0, {number.get()}).identifier, build().component + ":CommandNotText");

  Strings tooFew = locations(*this / "plugins");
  tooFew.pop_back();
  const auto error = runError("initializePluginManager", tooFew);
  EXPECT_EQ(error.identifier, build().component + ":NotEnoughArguments");
  EXPECT_EQ(error.arguments, (std::vector<qrfl::MsgArg>{std::string("initializePluginManager"),
                                                        static_cast<std::int64_t>(tooFew.size() + 1),
                                                        static_cast<std::int64_t>(tooFew.size())}));
  EXPECT_EQ(runError("getPluginForRead", {}).identifier, build().component + ":NotEnoughArguments");

  // A location that is not text is refused while reading the arguments, before the lock is taken.
  const auto command = vtest::text("initializePluginManager");
  std::vector<hvArrayPtr> owned;
  std::vector<const hvArray*> inputs{command.get()};
  for (const auto& l : locations(*this / "plugins")) inputs.push_back(owned.emplace_back(vtest::text(l)).get());
  inputs.back() = number.get();
  try {
    vtest::call(build().module, 0, inputs);
    ADD_FAILURE() << "a number was taken for a location";
  } catch (const qrfl::HostError& e) {
    EXPECT_EQ(e.identifier, "VELTRA:hv:notText");
  }
  EXPECT_EQ(host.lockCount(build().module), 0);
  EXPECT_TRUE(events().empty());
}

INSTANTIATE_TEST_SUITE_P(Builds, MediaQuery, ::testing::Values(audio, video),
                         [](const auto& info) { return info.param.module; });

TEST(MediaQueryCatalog, CoversBothBuildsIdentifiers) {
  vtest::expectCatalogCovers<mediaquery::AudioMessages::Table>();
  vtest::expectCatalogCovers<mediaquery::VideoMessages::Table>();
}

}  // namespace
