// Loading and calling modules: the call boundary, lifetimes, errors, warnings and locks, seen
// through the probe module the way a caller sees them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>

#include "host_session.hpp"
#include "libgw/gw.hpp"
#include "libgw/module_host.hpp"

namespace {

using vtest::call;
using vtest::callError;
using vtest::text;

// Drives real shared modules through gw::ModuleHost and checks what crosses the call boundary:
// outputs, errors, warnings, locks and the lifetime of arrays. In most calls the first input is a
// word that picks what the probe module does, and the inputs after it are that action's arguments.
// The host is one instance shared by the tests, so loaded modules and the module path last from
// one test to the next unless a test clears or restores them. The table at the end varies the
// module path itself and checks which file is loaded or which error is raised.
class ModuleHostTest : public vtest::HostTest {
 protected:
  gw::ModuleHost& host = gw::ModuleHost::instance();
};

TEST_F(ModuleHostTest, InputsComeBackAsOutputs) {
  auto word = text("echo");
  auto a = vtest::matrix(2, 1, {1, 2});
  auto b = text("b");
  auto r = call("probe", 2, {word.get(), a.get(), b.get()});
  // The outputs are the inputs after the word, in their order; the word itself does not come back.
  ASSERT_EQ(r.outputs.size(), 2u);
  EXPECT_EQ(static_cast<const double*>(hvGetData(r.outputs[0].get()))[1], 2.0);
  EXPECT_EQ(vtest::textOf(r.outputs[1].get()), "b");
}

TEST_F(ModuleHostTest, OutputSlotsTheModuleLeftEmptyAreNull) {
  auto word = text("echo");
  auto r = call("probe", 3, {word.get()});
  // The vector has as many slots as outputs were requested, even though the module had nothing to
  // put in them.
  ASSERT_EQ(r.outputs.size(), 3u);
  for (const auto& o : r.outputs) EXPECT_EQ(o, nullptr);
}

TEST_F(ModuleHostTest, TemporariesAreFreedWhenTheCallReturns) {
  auto word = text("temporaries");
  // Counted after the word was created, so a difference can come only from the call.
  const std::size_t before = hv::liveArrayCount();
  call("probe", 0, {word.get()});
  EXPECT_EQ(hv::liveArrayCount(), before);
}

TEST_F(ModuleHostTest, StructOutputsKeepTheirFields) {
  auto word = text("record");
  auto r = call("probe", 1, {word.get()});
  const hvArray* s = r.outputs[0].get();
  ASSERT_TRUE(hvIsStruct(s));
  EXPECT_STREQ(hvGetFieldNameByNumber(s, 0), "a");
  EXPECT_STREQ(hvGetFieldNameByNumber(s, 2), "c");
  EXPECT_EQ(vtest::textOf(hvGetField(s, 0, "b")), "two");
  EXPECT_EQ(hvGetScalar(hvGetField(hvGetField(s, 0, "c"), 1, "deep")), 3.0);
}

TEST_F(ModuleHostTest, ArraysTheModuleDoesNotOwnComeBackAsCopies) {
  auto word = text("passInput");
  auto input = vtest::scalar(5);
  auto r = call("probe", 1, {word.get(), input.get()});
  // The caller still owns the input. Returning the same pointer as an output would give it two
  // owners and free it twice, so the host must hand out another array.
  EXPECT_NE(r.outputs[0].get(), input.get());
  EXPECT_EQ(hvGetScalar(r.outputs[0].get()), 5.0);
}

TEST_F(ModuleHostTest, PersistentArraysOutliveTheirCall) {
  auto keep = text("keep"), kept = text("kept"), forget = text("forget");
  auto value = vtest::scalar(11);
  const std::size_t before = hv::liveArrayCount();
  call("probe", 0, {keep.get(), value.get()});
  // The one extra array is what the module keeps; `value` was counted before the call and remains
  // the caller's.
  EXPECT_EQ(hv::liveArrayCount(), before + 1);
  {
    // The inner scope frees the returned output before the next count, which leaves just the
    // module's own array in the difference.
    auto r = call("probe", 1, {kept.get()});
    EXPECT_EQ(hvGetScalar(r.outputs[0].get()), 11.0);
  }
  EXPECT_EQ(hv::liveArrayCount(), before + 1);  // handing it out did not give it away
  call("probe", 0, {forget.get()});
  EXPECT_EQ(hv::liveArrayCount(), before);
}

TEST_F(ModuleHostTest, ErrorsCarryIdentifierMessageAndArguments) {
  auto raise = text("raise"), withArgs = text("raiseWithArguments");
  const auto bare = callError("probe", 0, {raise.get()});
  EXPECT_EQ(bare.identifier, "veltratest:probe:noArguments");
  EXPECT_EQ(bare.message, "The probe failed on purpose.");
  EXPECT_TRUE(bare.arguments.empty());

  const auto full = callError("probe", 0, {withArgs.get()});
  EXPECT_EQ(full.identifier, "veltratest:probe:withArguments");
  // The argument stays UTF-16 as the module gave it, while the finished message is UTF-8, with the
  // accented letter as two bytes.
  EXPECT_EQ(full.message, "The probe failed with -7 on \"f\xc3\xa9lt.tif\" while reading strips.");
  ASSERT_EQ(full.arguments.size(), 3u);
  EXPECT_EQ(std::get<std::int64_t>(full.arguments[0]), -7);
  EXPECT_EQ(std::get<std::u16string>(full.arguments[1]), u"f\u00e9lt.tif");
  EXPECT_EQ(std::get<std::string>(full.arguments[2]), "strips");
}

TEST_F(ModuleHostTest, CodeAfterARaiserNeverRunsWhetherOrNotTheHostRaiseReturns) {
  auto reached = text("reached");
  for (const bool hostReturns : {false, true}) {
    // The setting outlives the call, so the previous value is kept and put back at the end of each
    // round.
    const bool previous = qrfl::setLegacyErrorReturns(hostReturns);
    for (const char* word : {"raise", "raiseWithArguments"}) {
      auto w = text(word);
      const auto e = callError("probe", 0, {w.get()});
      EXPECT_EQ(e.identifier.rfind("veltratest:probe:", 0), 0u) << word << " hostReturns=" << hostReturns;
      // A second call asks the module whether anything after the raise ran. The answer has to be 0
      // in both modes, including the one where the host's own raise function returns to its
      // caller.
      auto r = call("probe", 1, {reached.get()});
      EXPECT_EQ(hvGetScalar(r.outputs[0].get()), 0.0) << word << " hostReturns=" << hostReturns;
    }
    if (hostReturns) {
      ASSERT_NE(qrfl::lastReturnedError(), nullptr);
      // The record holds the latest error, and raiseWithArguments is the second word of the inner
      // loop.
      EXPECT_EQ(qrfl::lastReturnedError()->identifier, "veltratest:probe:withArguments");
    }
    qrfl::setLegacyErrorReturns(previous);
  }
}

TEST_F(ModuleHostTest, AModulesStandardCatchDoesNotStopTheHostsRaise) {
  auto word = text("catchStd");
  const auto e = callError("probe", 1, {word.get()});
  EXPECT_EQ(e.identifier, "veltratest:probe:noArguments");
}

TEST_F(ModuleHostTest, OtherExceptionsBecomeErrorsWithoutIdentifier) {
  auto std = text("throwStd"), other = text("throwOther");
  const auto e1 = callError("probe", 0, {std.get()});
  EXPECT_EQ(e1.identifier, "");
  EXPECT_EQ(e1.message, "too long");
  // Something thrown that is no std::exception has no text of its own, so the message can at least
  // be relied on to name the module.
  const auto e2 = callError("probe", 0, {other.get()});
  EXPECT_EQ(e2.identifier, "");
  EXPECT_NE(e2.message.find("probe"), std::string::npos);
}

TEST_F(ModuleHostTest, WarningsAreRecordedAndTheCallGoesOn) {
  auto word = text("warn");
  auto r = call("probe", 1, {word.get()});
  EXPECT_EQ(hvGetScalar(r.outputs[0].get()), 1.0);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].identifier, "veltratest:probe:careful");
  EXPECT_EQ(r.warnings[0].message, "The probe is careful about 42.");
  auto echo = text("echo");
  EXPECT_TRUE(call("probe", 0, {echo.get()}).warnings.empty());
}

TEST_F(ModuleHostTest, FunctionHandlesRunFromInsideAModule) {
  auto word = text("invoke");
  hvArrayPtr h(hvCreateFunctionHandle([](int, hvArray* outputs[], int inCount, const hvArray* const inputs[]) {
    // The result is 41 + 1 = 42 only if exactly one argument reached the handle; any other count
    // gives -1.
    outputs[0] = hvCreateDoubleScalar(inCount == 1 ? hvGetScalar(inputs[0]) + 1 : -1);
    hvCreateDoubleMatrix(4, 4, hvREAL);  // a temporary of the handle's own call
  }));
  auto arg = vtest::scalar(41);
  auto r = call("probe", 1, {word.get(), h.get(), arg.get()});
  EXPECT_EQ(hvGetScalar(r.outputs[0].get()), 42.0);
}

TEST_F(ModuleHostTest, LocksCountPerModuleAndKeepAModuleLoadedThroughClear) {
  auto lock = text("lock"), unlock = text("unlock");
  host.load("probe");
  ASSERT_TRUE(host.isLoaded("probe"));
  call("probe", 0, {lock.get()});
  call("probe", 0, {lock.get()});
  // Both lock calls count, so it takes two unlocks before clear() may unload the module.
  EXPECT_EQ(host.lockCount("probe"), 2);
  host.clear();
  EXPECT_TRUE(host.isLoaded("probe"));
  call("probe", 0, {unlock.get()});
  call("probe", 0, {unlock.get()});
  EXPECT_EQ(host.lockCount("probe"), 0);
  // The count does not go below zero: one unlock too many raises and leaves nothing to make up for
  // later.
  EXPECT_EQ(callError("probe", 0, {unlock.get()}).identifier, "VELTRA:gw:unlockedTooOften");
  host.clear();
  EXPECT_FALSE(host.isLoaded("probe"));
  // A lock belongs to the module whose call is running, and here there is none.
  EXPECT_THROW(gwLock(), qrfl::HostError);  // outside any call
}

TEST_F(ModuleHostTest, UnloadingRunsTheModulesStaticDestructors) {
  auto keep = text("keep");
  auto value = vtest::scalar(1);
  const std::size_t before = hv::liveArrayCount();
  call("probe", 0, {keep.get(), value.get()});
  EXPECT_EQ(hv::liveArrayCount(), before + 1);
  const std::string file = std::string(VELTRA_TEST_MODULE_DIR) + "/probe.so";
  host.clear();
  EXPECT_EQ(hv::liveArrayCount(), before);  // the module's static freed its persistent array
  // RTLD_NOLOAD never loads anything; it returns a handle only for a library that is already in
  // the process. Null therefore shows that the file was really unmapped, not merely forgotten by
  // the host.
  EXPECT_EQ(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module is still mapped";
}

TEST_F(ModuleHostTest, ModulesOfAnotherApiVersionAreRefused) {
  try {
    host.load("old_api");
    FAIL() << "loaded";
  } catch (const qrfl::HostError& e) {
    EXPECT_EQ(e.identifier, "VELTRA:gw:incompatibleModule");
    // The error names the version the module reports, the same number that available() lists
    // below.
    EXPECT_NE(e.message.find("131593"), std::string::npos);
  }
  EXPECT_FALSE(host.isLoaded("old_api"));
  const auto found = host.available();
  // A refused module is still listed, with its version and a text in `problem`, so a listing can
  // say why it will not load.
  const auto old = std::find_if(found.begin(), found.end(), [](const auto& m) { return m.name == "old_api"; });
  ASSERT_NE(old, found.end());
  EXPECT_EQ(old->version, 131593u);
  EXPECT_FALSE(old->problem.empty());
}

TEST_F(ModuleHostTest, AFailedCallCarriesTheWarningsItGaveFirst) {
  auto word = text("warnThenRaise");
  const auto e = callError("probe", 0, {word.get()});
  EXPECT_EQ(e.identifier, "veltratest:probe:noArguments");
  // The warning was given before the raise. No result comes back from a failed call, so the error
  // has to carry it.
  ASSERT_EQ(e.warnings.size(), 1u);
  EXPECT_EQ(e.warnings[0].identifier, "veltratest:probe:careful");
  EXPECT_EQ(qrfl::argumentText(e.warnings[0].arguments.at(0)), "7");
}

TEST_F(ModuleHostTest, UnknownModulesAreNamedInTheError) {
  auto none = text("x");
  const auto e = callError("no_such_module", 0, {none.get()});
  EXPECT_EQ(e.identifier, "VELTRA:gw:moduleNotFound");
  EXPECT_NE(e.message.find("no_such_module"), std::string::npos);
}

// Module paths that once loaded the wrong file or none: an empty entry stood for the current
// folder, a bare file name there was looked up on the system's library path, and a file that is
// no module of this host hid a good one later on the path.
struct HostilePath {
  // Serves as the printed value and the test name, and also steers the test: cases whose text
  // contains "any user" get an extra check of the warning. Rewording one can switch that check
  // off.
  const char* what;
  const char* module;
  // Fills the scratch folder (the current folder while the case runs) and returns the path.
  std::vector<std::filesystem::path> (*make)(const std::filesystem::path& scratch);
  // Set exactly when `error` is null; the test branches on `error` and reads this field only on
  // success.
  const char* loadedFrom;  // the file the module is loaded from, relative to the scratch folder or absolute
  const char* error;       // else the identifier raised
  std::size_t skipped;     // moduleSkipped warnings
};

std::filesystem::path testModule(const char* name) { return std::filesystem::path(VELTRA_TEST_MODULE_DIR) / name; }
void textFile(const std::filesystem::path& path) { std::ofstream(path) << "no library\n"; }

// The lambdas capture nothing, because `make` is a plain function pointer. Each one gets the
// scratch folder as its argument and builds its files there before the path is set.
const HostilePath kPaths[] = {
    {"a name with a folder part, naming a module outside the path's one folder", "../probe",
     [](const std::filesystem::path& d) {
       std::filesystem::create_directories(d / "inside");
       // A good module really lies where ../probe leads from the folder on the path. The failure
       // is thus due to the name and not to a missing file.
       std::filesystem::copy_file(testModule("probe.so"), d / "probe.so");
       return std::vector<std::filesystem::path>{d / "inside"};
     },
     nullptr, "VELTRA:gw:moduleNotFound", 0},
    {"an empty entry, a module in the current folder", "probe",
     [](const std::filesystem::path& d) {
       std::filesystem::copy_file(testModule("probe.so"), d / "probe.so");
       return std::vector<std::filesystem::path>{""};
     },
     nullptr, "VELTRA:gw:moduleNotFound", 0},
    {"an empty entry, a name the system's library path knows", "libz",
     [](const std::filesystem::path& d) {
       // dlopen given a name without a slash searches the system's library path. A host that
       // joined the empty entry and the name to a bare libz.so could end up with the system's
       // zlib.
       textFile(d / "libz.so");
       return std::vector<std::filesystem::path>{""};
     },
     nullptr, "VELTRA:gw:moduleNotFound", 0},
    {"an empty entry, then the module's folder", "probe",
     [](const std::filesystem::path& d) {
       // The empty entry is passed over without a look at the current folder, so the text file
       // there causes no warning and the expected count is 0.
       textFile(d / "probe.so");
       return std::vector<std::filesystem::path>{"", VELTRA_TEST_MODULE_DIR};
     },
     VELTRA_TEST_MODULE_DIR "/probe.so", nullptr, 0},
    {"a module of another API version, then the module", "probe",
     [](const std::filesystem::path& d) {
       std::filesystem::create_directories(d / "old");
       // The file is found under the requested name and refused for its content. The search then
       // goes on to the next folder and leaves one warning.
       std::filesystem::copy_file(testModule("old_api.so"), d / "old/probe.so");
       return std::vector<std::filesystem::path>{d / "old", VELTRA_TEST_MODULE_DIR};
     },
     VELTRA_TEST_MODULE_DIR "/probe.so", nullptr, 1},
    {"text named like the module, then the module", "probe",
     [](const std::filesystem::path& d) {
       std::filesystem::create_directories(d / "text");
       textFile(d / "text/probe.so");
       return std::vector<std::filesystem::path>{d / "text", VELTRA_TEST_MODULE_DIR};
     },
     VELTRA_TEST_MODULE_DIR "/probe.so", nullptr, 1},
    {"both, then the module", "probe",
     [](const std::filesystem::path& d) {
       std::filesystem::create_directories(d / "old");
       std::filesystem::create_directories(d / "text");
       std::filesystem::copy_file(testModule("old_api.so"), d / "old/probe.so");
       textFile(d / "text/probe.so");
       // Each unusable file on the way to the good one is reported, hence two warnings.
       return std::vector<std::filesystem::path>{d / "old", d / "text", VELTRA_TEST_MODULE_DIR};
     },
     VELTRA_TEST_MODULE_DIR "/probe.so", nullptr, 2},
    {"only a module of another API version", "probe",
     [](const std::filesystem::path& d) {
       std::filesystem::create_directories(d / "old");
       std::filesystem::copy_file(testModule("old_api.so"), d / "old/probe.so");
       // With no usable module further on, the reason for the refusal becomes the error, which
       // tells more than moduleNotFound would.
       return std::vector<std::filesystem::path>{d / "old"};
     },
     nullptr, "VELTRA:gw:incompatibleModule", 0},
    {"a module any user may change, then the module", "probe",
     [](const std::filesystem::path& d) {
       std::filesystem::create_directories(d / "anyones");
       std::filesystem::copy_file(testModule("probe.so"), d / "anyones/probe.so");
       // The permissions are set after the copy, since copy_file brings along those of the source
       // file.
       std::filesystem::permissions(d / "anyones/probe.so", std::filesystem::perms::all);
       return std::vector<std::filesystem::path>{d / "anyones", VELTRA_TEST_MODULE_DIR};
     },
     VELTRA_TEST_MODULE_DIR "/probe.so", nullptr, 1},
    {"a module in a folder any user may write in, then the module", "probe",
     [](const std::filesystem::path& d) {
       std::filesystem::create_directories(d / "shared");
       std::filesystem::copy_file(testModule("probe.so"), d / "shared/probe.so");
       // The sticky bit, as on /tmp, keeps users from removing each other's files but not from
       // adding new ones, so such a folder is refused all the same.
       std::filesystem::permissions(d / "shared", std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
       return std::vector<std::filesystem::path>{d / "shared", VELTRA_TEST_MODULE_DIR};
     },
     VELTRA_TEST_MODULE_DIR "/probe.so", nullptr, 1},
    {"only a module any user may change", "probe",
     [](const std::filesystem::path& d) {
       std::filesystem::copy_file(testModule("probe.so"), d / "probe.so");
       // Adds only the write bit for others and keeps the rest, so that single bit is enough for
       // the refusal.
       std::filesystem::permissions(d / "probe.so", std::filesystem::perms::others_write,
                                    std::filesystem::perm_options::add);
       return std::vector<std::filesystem::path>{d};
     },
     nullptr, "VELTRA:gw:cannotLoadModule", 0},
    {"a folder named relative to the current one", "probe",
     [](const std::filesystem::path& d) {
       std::filesystem::create_directories(d / "mods");
       std::filesystem::copy_file(testModule("probe.so"), d / "mods/probe.so");
       // The entry is relative but not empty. It is looked up from the current folder, which the
       // test has set to the scratch folder.
       return std::vector<std::filesystem::path>{"mods"};
     },
     "mods/probe.so", nullptr, 0},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's description
// instead of the bytes of the struct.
void PrintTo(const HostilePath& c, std::ostream* out) { *out << c.what; }

// ModuleHostTest already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring a second one.
class HostilePaths : public ModuleHostTest, public ::testing::WithParamInterface<HostilePath> {};

TEST_P(HostilePaths, LoadTheModuleFromAFolderOnThePathOnly) {
  const HostilePath& c = GetParam();
  vtest::TempDir scratch;
  // The module path and the current folder belong to the whole process, so both are saved here and
  // put back at the end.
  const auto savedPath = host.modulePathFolders();
  const auto savedFolder = std::filesystem::current_path();
  // Has to come before the path is used, because the empty and relative entries mean something
  // only against the current folder.
  std::filesystem::current_path(scratch.path());
  host.setModulePath(c.make(scratch.path()));
  // A probe module left loaded by an earlier test would answer the call without any search of the
  // new path.
  host.clear();
  auto echo = text("echo");
  if (c.error) {
    EXPECT_EQ(callError(c.module, 0, {echo.get()}).identifier, c.error);
  } else {
    const auto r = call(c.module, 0, {echo.get()});
    // Asserted before the loop, so a case that expects no skipped files cannot pass with
    // unexpected warnings.
    ASSERT_EQ(r.warnings.size(), c.skipped);
    for (const auto& w : r.warnings) {
      EXPECT_EQ(w.identifier, "VELTRA:gw:moduleSkipped");
      // The skipped files all lie in the scratch folder, so its path in the message shows that the
      // warning points at the file concerned.
      EXPECT_NE(w.message.find(scratch.path().string()), std::string::npos) << w.message;
      if (std::string_view(c.what).find("any user") != std::string_view::npos) {
        EXPECT_NE(w.message.find("by every user"), std::string::npos) << w.message;
      }
    }
    const auto found = host.available();
    const auto module = std::find_if(found.begin(), found.end(), [&](const auto& m) { return m.name == c.module; });
    ASSERT_NE(module, found.end());
    // A relative `loadedFrom` is resolved against the scratch folder, which is still current here;
    // an absolute one stays as it is. The host is expected to report absolute files even for a
    // relative entry.
    EXPECT_EQ(module->file, std::filesystem::absolute(c.loadedFrom));
    EXPECT_TRUE(module->problem.empty()) << module->problem;
  }
  // Unloads the module while its file still exists. The scratch folder is removed only when the
  // test returns, by which time the process has left it.
  host.clear();
  std::filesystem::current_path(savedFolder);
  host.setModulePath(savedPath);
}

INSTANTIATE_TEST_SUITE_P(Table, HostilePaths, ::testing::ValuesIn(kPaths), [](const auto& info) {
  std::string name;
  // Test names may hold only letters, digits and underscores, so "both, then the module" becomes
  // both__then_the_module. The descriptions must stay distinct after this replacement, as names
  // within a suite have to be unique. The cast is there because isalnum is undefined for negative
  // char values.
  for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

}  // namespace
