// The host's media plugin libraries on their own: which libraries of a folder the manager takes,
// the names it fails under, the loader's errors, the queries' answers, and the installed
// converters and filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>

#include "catalog_check.hpp"
#include "media_fixture.hpp"
#include "mediaioplugins/plugin_manager.hpp"
#include "mediaioplugins/stage_abi.hpp"
#include "mediaioutils/gwutils.hpp"
#include "mediaioutils/messages.hpp"
#include "plugload/messages.hpp"
#include "plugload/plugin_loader.hpp"

namespace {

using mediatest::MediaTest;
using Strings = std::vector<std::string>;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a caller can hand the path to the manager right away. Binary mode keeps the bytes as
// given.
void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The file names fix the order in which results are expected: "a_no_descriptor.so", then
// "b_old_version.so", then "broken.so", as '_' sorts before 'r'. The checks by index below rely on
// that order, so renaming a placed file can break them.
TEST_F(MediaTest, ManagerTakesThePluginsAndSkipsLibrariesThatAreNoneOfItsPlugins) {
  place("recorder", "plugins/recorder.so");
  place("no_descriptor", "plugins/a_no_descriptor.so");
  place("old_version", "plugins/b_old_version.so");
  writeFile(*this / "plugins/README", "not a library");
  writeFile(*this / "plugins/broken.so", "not a library either");
  {
    PluginManager manager((*this / "plugins").string());
    ASSERT_EQ(manager.plugins().size(), 1u);
    EXPECT_EQ(manager.plugins()[0].name(), "recorder");
    EXPECT_EQ(manager.plugins()[0].readExtensions(), (Strings{"rec", "rec2"}));
    // Five files lie in the folder, yet three are reported: "recorder.so" is taken, and "README"
    // is passed over without an entry, as it has no library extension. "broken.so" has the
    // extension and so does get one.
    ASSERT_EQ(manager.skipped().size(), 3u);
    EXPECT_NE(manager.skipped()[0].reason.find("mediaioPluginDescriptor"), std::string::npos)
        << manager.skipped()[0].reason;
    EXPECT_NE(manager.skipped()[1].reason.find("version 2"), std::string::npos) << manager.skipped()[1].reason;
    EXPECT_EQ(manager.skipped()[2].file, (*this / "plugins/broken.so").string());
    // The libraries it could not use were closed at once; the plugin stays while the manager lives.
    EXPECT_EQ(newEvents(), (Strings{"load a_no_descriptor.so", "unload a_no_descriptor.so", "load b_old_version.so",
                                    "unload b_old_version.so", "load recorder.so"}));
  }
  // newEvents() returns what was logged since its last call, so the loads checked above don't show
  // up again. The one event left comes from the manager's destruction at the end of the block.
  EXPECT_EQ(newEvents(), Strings{"unload recorder.so"});
}

// Each folder gives no usable plugin for a different reason. The constructor must then throw
// PluginsNotFound with a text telling which reason it was, and every library it loaded on the way
// must be unloaded again.
TEST_F(MediaTest, ManagerFindsNoPluginsInWhatIsNoUsableFolderAndLeavesNothingLoaded) {
  std::filesystem::create_directories(*this / "empty");
  place("no_descriptor", "unusable/no_descriptor.so");
  place("old_version", "unusable/old_version.so");
  place("no_name", "unusable/no_name.so");
  writeFile(*this / "file", "a file, not a folder");
  std::filesystem::create_directories(*this / "closed");
  place("recorder", "closed/recorder.so");
  std::filesystem::permissions(*this / "closed", std::filesystem::perms::none);
  // root lists a folder whatever its mode: then that case is left out.
  std::error_code closedError;
  // The overload with an error code reports a failure instead of throwing, so this only probes
  // whether the current user can list the folder.
  std::filesystem::directory_iterator(*this / "closed", closedError);
  const bool closedIsClosed = static_cast<bool>(closedError);
  // Each pair holds a folder and a part of the message expected for it. For "unusable" the part
  // includes one library's own skip reason, so the message must pass on the reasons for single
  // files and not just say that nothing was found.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"missing", "does not exist"},
      {"empty", "holds no media plugin"},
      {"unusable", "no_name.so was skipped: its descriptor has no name"},
      {"file", "is not a folder"},
      {"closed", "cannot be read"},
  };
  for (const auto& [folder, detail] : cases) {
    if (folder == "closed" && !closedIsClosed) continue;
    try {
      PluginManager manager((*this / folder).string());
      // Reached only when the constructor returns; the expected exception jumps past it to the
      // handler.
      ADD_FAILURE() << folder << ": a manager was built";
    } catch (const pluginmanager::Exception& e) {
      EXPECT_STREQ(e.name(), "PluginsNotFound") << folder;
      EXPECT_NE(std::string(e.what()).find(detail), std::string::npos) << folder << ": " << e.what();
    }
    // Reading the log in every round also empties it, so a library left loaded is blamed on the
    // folder of this round. The two prefixes can't be confused, as "unload" doesn't start with
    // "load". For a folder without libraries both counts are zero.
    const auto log = newEvents();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.starts_with("load"); }),
              std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.starts_with("unload"); }))
        << folder << ": a library stayed loaded";
  }
  // Gives the owner access again, since a folder without any permissions can't be listed and so
  // its content can't be removed by an ordinary user.
  std::filesystem::permissions(*this / "closed", std::filesystem::perms::owner_all);
}

// A bad library is skipped with its reason and the others are used; of two libraries under one
// plugin name, the file named after the plugin is the plugin.
TEST_F(MediaTest, ManagerSkipsBadAndStrayLibrariesAndUsesTheOthers) {
  place("no_name", "plugins/a_no_name.so");
  // In file-name order "old recorder.so" comes before "recorder.so", and "recorder~backup.so"
  // after it, as '.' sorts before '~'. The right file is thus neither the first nor the last copy,
  // so a manager choosing by order alone would fail here.
  place("recorder", "plugins/old recorder.so");
  place("recorder", "plugins/recorder.so");
  place("recorder", "plugins/recorder~backup.so");
  {
    PluginManager manager((*this / "plugins").string());
    ASSERT_EQ(manager.plugins().size(), 1u);
    EXPECT_EQ(manager.plugins()[0].file(), (*this / "plugins/recorder.so").string());
    // A stray copy's reason names the file that was chosen in its place, so the text can be built
    // only from the full path of that file.
    const std::string chosen = "the plugin \"recorder\" is " + (*this / "plugins/recorder.so").string();
    const std::vector<std::pair<std::string, std::string>> skipped{
        {"a_no_name.so", "its descriptor has no name"}, {"old recorder.so", chosen}, {"recorder~backup.so", chosen}};
    ASSERT_EQ(manager.skipped().size(), skipped.size());
    for (std::size_t i = 0; i < skipped.size(); ++i) {
      EXPECT_EQ(manager.skipped()[i].file, (*this / "plugins" / skipped[i].first).string());
      EXPECT_EQ(manager.skipped()[i].reason, skipped[i].second);
    }
    // Checked while the manager still lives: a skipped library has to be unmapped by then and not
    // just when the manager goes.
    EXPECT_FALSE(mediatest::isMapped(*this / "plugins/old recorder.so"));
    EXPECT_FALSE(mediatest::isMapped(*this / "plugins/a_no_name.so"));
  }
  // Without the file named after it, the first copy in file-name order is the plugin.
  std::filesystem::remove(*this / "plugins/recorder.so");
  // Two copies are left, and neither is named after the plugin. "old recorder.so" sorts before
  // "recorder~backup.so" and wins.
  const PluginManager manager((*this / "plugins").string());
  ASSERT_EQ(manager.plugins().size(), 1u);
  EXPECT_EQ(manager.plugins()[0].file(), (*this / "plugins/old recorder.so").string());
}

// A library any user may change, or put beside the others, is no plugin of the host's, whatever
// it holds: skipped with the reason, never loaded, and the others are used. So is every library
// of a folder under one any user may rename (not sticky, as /tmp is).
TEST_F(MediaTest, ManagerSkipsLibrariesOtherUsersMayChange) {
  place("recorder", "plugins/recorder.so");
  place("recorder", "plugins/anyones copy.so");
  const auto plugins = *this / "plugins";
  // The add option sets this one bit and keeps the others, so the file stays readable and its
  // being writable by others is the only reason to skip it.
  std::filesystem::permissions(plugins / "anyones copy.so", std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  {
    PluginManager manager(plugins.string());
    ASSERT_EQ(manager.plugins().size(), 1u);
    EXPECT_EQ(manager.plugins()[0].file(), (plugins / "recorder.so").string());
    ASSERT_EQ(manager.skipped().size(), 1u);
    EXPECT_EQ(manager.skipped()[0].reason,
              "the file \"" + (plugins / "anyones copy.so").string() + "\" may be changed by every user");
    EXPECT_FALSE(mediatest::isMapped(plugins / "anyones copy.so"));
  }
  std::filesystem::remove(plugins / "anyones copy.so");
  const auto dirPath = plugins.parent_path();
  // The sticky bit makes no difference on the plugin folder itself, because it stops users from
  // renaming or deleting each other's files but not from adding new ones. On a folder above, the
  // missing sticky bit is what counts, as the whole plugin folder could be renamed and replaced.
  const struct {
    std::filesystem::path folder;
    std::filesystem::perms mode;
    std::string reason;
  } cases[] = {
      {plugins, std::filesystem::perms::all, "its folder \"" + plugins.string() + "\" is writable by every user"},
      {plugins, std::filesystem::perms::all | std::filesystem::perms::sticky_bit,
       "its folder \"" + plugins.string() + "\" is writable by every user"},
      {dirPath, std::filesystem::perms::all,
       "the folder \"" + dirPath.string() + "\" above it is writable by every user"},
  };
  for (const auto& c : cases) {
    // The old mode is kept and put back at the end of the round, so each case opens one folder
    // only and the reason found belongs to that folder.
    const auto before = std::filesystem::status(c.folder).permissions();
    std::filesystem::permissions(c.folder, c.mode);
    {
      // loadFolder returns its lists even when no plugin is usable, whereas the manager's
      // constructor throws then. That lets the skip reason be compared in full.
      const auto folder = pluginmanager::loadFolder(plugins.string());
      EXPECT_TRUE(folder.plugins.empty()) << c.reason;
      ASSERT_EQ(folder.skipped.size(), 1u) << c.reason;
      EXPECT_EQ(folder.skipped[0].reason, c.reason);
    }
    EXPECT_FALSE(mediatest::isMapped(plugins / "recorder.so"));
    std::filesystem::permissions(c.folder, before);
  }
  // A sticky folder above, as /tmp is, is safe: nobody else may rename what it holds.
  const auto before = std::filesystem::status(dirPath).permissions();
  std::filesystem::permissions(dirPath, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  EXPECT_EQ(PluginManager(plugins.string()).plugins().size(), 1u);
  std::filesystem::permissions(dirPath, before);
}

TEST_F(MediaTest, LoaderResolvesItsEntryOrNamesWhatIsMissing) {
  const auto converter = mediatest::installed("stages/int16tofloat.so").string();
  {
    PluginLoader loader(converter, "createConverter");
    // The first pair of parentheses gets the entry point as a function pointer of the given type,
    // the second calls it. The converter's code lies in the library, so it may be used only while
    // the loader lives.
    const MediaConverter* c = loader.entryAs<MediaConverterFactory>()();
    const std::int16_t in[] = {-32768, 0, 16384};
    float out[3] = {};
    c->convert(in, out, 3);
    // Samples are divided by 32768: -32768 gives -1.0 and 16384 gives 0.5. These values are exact
    // in a float, so they can be compared without a tolerance.
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{-1.0f, 0.0f, 0.5f}));
  }
  // Checks the identifier as well as the parts the text has to name, such as the library's path or
  // the entry looked for, so that a user can tell which one is at fault.
  const auto expectError = [](const std::string& location, const std::string& entry, const std::string& id,
                              const std::vector<std::string>& named) {
    try {
      PluginLoader loader(location, entry);
      ADD_FAILURE() << location << " loaded";
    } catch (const qrfl::IMsgIDException& e) {
      EXPECT_EQ(e.get_error_id(), id);
      for (const auto& n : named) EXPECT_NE(std::string(e.what()).find(n), std::string::npos) << e.what();
    }
  };
  expectError("/no/such/library.so", "createConverter", "VELTRA:plugload:cannotLoadLibrary", {"/no/such/library.so"});
  // The library itself loads, as the block above showed, so the missing entry is the only thing
  // that can fail here.
  expectError(converter, "createFilter", "VELTRA:plugload:entryNotFound", {converter, "createFilter"});
  // A bare name is a file in the current folder, never one from the system's library path.
  expectError("libc.so.6", "malloc", "VELTRA:plugload:cannotLoadLibrary", {"libc.so.6"});

  const auto recorder = place("recorder", "recorder.so");
  expectError(recorder.string(), "createNothing", "VELTRA:plugload:entryNotFound", {"createNothing"});
  // The library was opened before its entry was looked up, so the constructor has to close it
  // again when it throws: no loader object exists then whose destructor could do so.
  EXPECT_FALSE(mediatest::isMapped(recorder)) << "a library without its entry stays loaded";
}

TEST_F(MediaTest, QueriesAnswerByContentWhenTheFileExistsElseByExtension) {
  place("recorder", "plugins/recorder.so");
  PluginManager manager((*this / "plugins").string());
  // The two files set content against extension: "real.txt" has content the plugin knows under a
  // foreign extension, "fake.rec" has the plugin's extension over foreign content. Only the first
  // may be answered with "recorder".
  writeFile(*this / "real.txt", "RECORDED and more");
  writeFile(*this / "fake.rec", "something else");
  const auto readerOf = [&](const std::string& name) {
    // The query returns a raw array that the caller owns, hence the owning pointer around it.
    const hvArrayPtr answer(gwutils::getPluginForRead(&manager, vtest::text(name).get()));
    return vtest::textOf(answer.get());
  };
  const auto writerOf = [&](const std::string& name) {
    const hvArrayPtr answer(gwutils::getPluginForWrite(&manager, vtest::text(name).get()));
    return vtest::textOf(answer.get());
  };
  EXPECT_EQ(readerOf((*this / "real.txt").string()), "recorder");
  EXPECT_EQ(readerOf((*this / "fake.rec").string()), "");
  // No such file exists, so the extension decides, and upper and lower case count as the same.
  EXPECT_EQ(readerOf((*this / "future.REC").string()), "recorder");
  EXPECT_EQ(readerOf((*this / "future.rec2").string()), "recorder");
  EXPECT_EQ(readerOf((*this / "future.txt").string()), "");
  EXPECT_EQ(readerOf((*this / "no_extension").string()), "");
  EXPECT_EQ(readerOf((*this / "").string()), "");  // a folder
  EXPECT_EQ(writerOf("out.Rex"), "recorder");
  // This file exists and its content is the plugin's, but for writing only the extension matters,
  // and "txt" is not one the plugin writes.
  EXPECT_EQ(writerOf((*this / "real.txt").string()), "");
  // "rec2" can be read but not written, and "rex" the other way round, so a query looking in the
  // wrong list is noticed.
  EXPECT_EQ(writerOf("out.rec2"), "");

  const hvArrayPtr readable(gwutils::getReadableFileTypes(&manager));
  const hvArrayPtr writeable(gwutils::getWriteableFileTypes(&manager));
  const hvArrayPtr readers(gwutils::getAllPluginsForRead(&manager));
  const auto texts = [](const hvArray* cell) {
    Strings out;
    EXPECT_TRUE(hvIsCell(cell));
    for (std::size_t i = 0; i < get_number_of_elements(cell); ++i) out.push_back(vtest::textOf(hvGetCell(cell, i)));
    return out;
  };
  EXPECT_EQ(texts(readable.get()), (Strings{"rec", "rec2"}));
  // The list is a row, one by two, and not a column.
  EXPECT_EQ(vtest::dimsOf(readable.get()), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(texts(writeable.get()), (Strings{"rec", "rex"}));
  EXPECT_EQ(texts(readers.get()), Strings{"recorder"});

  try {
    const hvArrayPtr answer(gwutils::getPluginForRead(&manager, vtest::scalar(1).get()));
    ADD_FAILURE() << "a number was taken for a file name";
  } catch (const qrfl::HostError& e) {
    EXPECT_EQ(e.identifier, "VELTRA:hv:notText");
  }
}

TEST_F(MediaTest, NullManagerGivesEmptyAnswers) {
  const auto name = vtest::text("song.wav");
  // Without a manager the text queries answer with an empty char array, the same type as for a
  // file no plugin takes, so a caller need not treat the case apart.
  for (hvArray* a : {gwutils::getPluginForRead(nullptr, name.get()), gwutils::getPluginForWrite(nullptr, name.get())}) {
    const hvArrayPtr answer(a);
    EXPECT_TRUE(hvIsChar(answer.get()) && hvIsEmpty(answer.get()));
  }
  for (hvArray* a : {gwutils::getReadableFileTypes(nullptr), gwutils::getWriteableFileTypes(nullptr),
                     gwutils::getAllPluginsForRead(nullptr)}) {
    const hvArrayPtr answer(a);
    EXPECT_TRUE(hvIsCell(answer.get()) && hvIsEmpty(answer.get()));
  }
}

TEST_F(MediaTest, InstalledConvertersAndFilterDoTheirJob) {
  PluginLoader toInt(mediatest::installed("stages/floattoint16.so").string(), "createConverter");
  // Values are multiplied by 32768 and held within the 16-bit range: -2.0 is cut to -32768, 0.25
  // gives 8192, and 1.0 would give 32768, one too many, so it becomes 32767. NaN has no integer
  // value and is expected as 0.
  const float in[] = {-2.0f, -1.0f, 0.25f, 1.0f, NAN};
  std::int16_t out[5] = {};
  toInt.entryAs<MediaConverterFactory>()()->convert(in, out, 5);
  EXPECT_EQ(std::vector<std::int16_t>(out, out + 5), (std::vector<std::int16_t>{-32768, -32768, 8192, 32767, 0}));

  PluginLoader dc(mediatest::installed("stages/dcblock.so").string(), "createFilter");
  float frames[] = {1.0f, 10.0f, 3.0f, 30.0f};  // two frames of two channels
  dc.entryAs<MediaFilterFactory>()()->apply(frames, 2, 2);
  // The filter works in place and takes each channel's mean from that channel. The samples are
  // interleaved: the first channel holds 1 and 3, mean 2, giving -1 and 1; the second holds 10 and
  // 30, mean 20, giving -10 and 10. A mean over all four samples would give other numbers.
  EXPECT_EQ(std::vector<float>(frames, frames + 4), (std::vector<float>{-1.0f, -10.0f, 1.0f, 10.0f}));
}

TEST(MediaCatalog, CoversThePluginLoadersIdentifiers) { vtest::expectCatalogCovers<plugload::Messages>(); }
TEST(MediaCatalog, CoversTheMediaUtilitiesIdentifiers) { vtest::expectCatalogCovers<mediaioutils::Messages>(); }

}  // namespace
