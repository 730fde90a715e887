// defer called the way the host calls it: what it posts, when the handle runs, what it locks and
// what it leaves alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <optional>
#include <stdexcept>
#include <thread>

#include "catalog_check.hpp"
#include "host_session.hpp"
#include "libgw/gw.hpp"
#include "libqrservices/vtstream.hpp"
#include "messages.hpp"
#include "vtutil/cmd_distributor.hpp"
#include "vtutil/context_registry.hpp"

namespace {

using vtest::call;

// What one function handle saw each time it ran.
struct Runs {
  // The counts start at -1 so that a handle that has not run cannot be mistaken for one that ran
  // with no arguments.
  int count = 0;
  int lastInCount = -1;
  int lastOutCount = -1;
  std::thread::id thread;
};

// The callable keeps a reference to runs, so runs must outlive any request still queued with it.
// The extra action is held by value and may be left out.
hvCallable recording(Runs& runs, std::function<void()> also = {}) {
  return [&runs, also](int outCount, hvArray*[], int inCount, const hvArray* const[]) {
    ++runs.count;
    runs.lastInCount = inCount;
    runs.lastOutCount = outCount;
    runs.thread = std::this_thread::get_id();
    // Called last, so that a run is on record even if the action throws. The check is needed
    // because calling an empty std::function throws.
    if (also) also();
  };
}

hvArrayPtr handle(hvCallable function) { return hvArrayPtr(hvCreateFunctionHandle(std::move(function))); }

// The module stays locked for the rest of the process once one call is accepted, so lock
// counts are measured from where each test starts.
class DeferTest : public vtest::HostTest {
 protected:
  // The module is loaded here so that its lock count can be read before a test makes its first
  // call. An empty queue at the start lets the tests compare pending() with plain numbers.
  void SetUp() override {
    HostTest::SetUp();
    gw::ModuleHost::instance().load("defer");
    locksAtStart = locks();
    ASSERT_EQ(distributor->pending(), 0u);
  }
  // The order matters: queued handles run while the sinks are still in place, then the sinks go,
  // and only then does the base class tear down.
  void TearDown() override {
    distributor->processEvents();  // whatever a failed test left, so the leak check stays meaningful
    out.reset();
    err.reset();
    HostTest::TearDown();
  }
  static int locks() { return gw::ModuleHost::instance().lockCount("defer"); }

  // Bound to the context that is current when the fixture is built, before SetUp. The tests look
  // at this queue and run it by hand, so nothing is run until they call processEvents.
  boost::shared_ptr<vtutil::CmdDistributor> distributor =
      vtutil::CmdDistributor::instance(vtutil::ContextRegistry::instance().currentContextId());
  boost::shared_ptr<qrservices::VTStringSink> outText = boost::make_shared<qrservices::VTStringSink>();
  boost::shared_ptr<qrservices::VTStringSink> errText = boost::make_shared<qrservices::VTStringSink>();
  // Held in optionals so that TearDown can end the redirection ahead of the base class, rather
  // than leave it to the members' destruction afterwards.
  std::optional<qrservices::ScopedSink> out{std::in_place, qrservices::VTStream::VTOut(), outText};
  std::optional<qrservices::ScopedSink> err{std::in_place, qrservices::VTStream::VTErr(), errText};
  int locksAtStart = 0;
};

TEST_F(DeferTest, OneHandleIsPostedAndLockedOnceAndRunsLaterOnceWithNoArguments) {
  Runs runs;
  const auto h = handle(recording(runs));
  const auto result = call("defer", 0, {h.get()});
  EXPECT_TRUE(result.outputs.empty());
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(runs.count, 0) << "the handle ran during the call";
  EXPECT_EQ(distributor->pending(), 1u);
  EXPECT_EQ(locks(), locksAtStart + 1);

  // processEvents returns how many requests it ran: 1 now, and 0 on the second call below, since a
  // request leaves the queue once it has run.
  EXPECT_EQ(distributor->processEvents(), 1u);
  EXPECT_EQ(runs.count, 1);
  EXPECT_EQ(runs.lastInCount, 0);
  EXPECT_EQ(runs.lastOutCount, 0);
  EXPECT_EQ(runs.thread, std::this_thread::get_id());
  EXPECT_EQ(distributor->processEvents(), 0u);
  EXPECT_EQ(runs.count, 1);
  // Running the request does not give the lock back.
  EXPECT_EQ(locks(), locksAtStart + 1);
  EXPECT_EQ(errText->text(), "");
}

// Both handles append to one string, so "ab" shows the order as well as that each ran once. The
// two locks show that an accepted call locks again even if the module is locked already.
TEST_F(DeferTest, TwoCallsPostTwoRequestsThatRunInOrderAndLockTwice) {
  std::string order;
  const auto a = handle([&](int, hvArray*[], int, const hvArray* const[]) { order += "a"; });
  const auto b = handle([&](int, hvArray*[], int, const hvArray* const[]) { order += "b"; });
  call("defer", 0, {a.get()});
  call("defer", 0, {b.get()});
  EXPECT_EQ(distributor->pending(), 2u);
  EXPECT_EQ(locks(), locksAtStart + 2);
  distributor->processEvents();
  EXPECT_EQ(order, "ab");
}

// Only a single 1-by-1 function handle is accepted. Other inputs are ignored without an error or a
// warning, so the queue and the lock count are what tell an ignored call from an accepted one.
TEST_F(DeferTest, CallsThatDoNotFitPostNothingLockNothingAndRaiseNothing) {
  Runs runs;
  const auto h = handle(recording(runs));
  const auto other = handle(recording(runs));
  const auto number = vtest::scalar(3);
  const auto text = vtest::text("f");
  const auto cell = vtest::cell({handle(recording(runs)).release()});
  const hvArrayPtr pair(hvCreateFunctionHandleMatrix(1, 2, {recording(runs), recording(runs)}));
  const hvArrayPtr none(hvCreateFunctionHandleMatrix(0, 0, {}));
  const struct {
    const char* what;
    std::vector<const hvArray*> inputs;
  } cases[] = {
      {"no input", {}},
      {"two inputs", {h.get(), other.get()}},
      {"a number", {number.get()}},
      {"a text", {text.get()}},
      {"a cell holding a handle", {cell.get()}},
      {"a 1-by-2 handle array", {pair.get()}},
      {"an empty handle array", {none.get()}},
  };
  for (const auto& c : cases) {
    // Declared outside the macro, which runs its statement in a block of its own, so that the
    // outputs can still be checked afterwards.
    gw::CallResult result;
    EXPECT_NO_THROW(result = call("defer", 1, c.inputs)) << c.what;
    ASSERT_EQ(result.outputs.size(), 1u) << c.what;
    EXPECT_EQ(result.outputs[0], nullptr) << c.what;
    EXPECT_TRUE(result.warnings.empty()) << c.what;
    EXPECT_EQ(distributor->pending(), 0u) << c.what;
    EXPECT_EQ(locks(), locksAtStart) << c.what;
  }
  distributor->processEvents();
  // The valid handles among the inputs all record into runs, so a request that had slipped through
  // would show up here.
  EXPECT_EQ(runs.count, 0);
}

// Asking for an output does not make the call unfit: the slot stays null, and the handle is still
// posted and run.
TEST_F(DeferTest, ACallAskingForAResultGetsANullSlot) {
  Runs runs;
  const auto h = handle(recording(runs));
  const auto result = call("defer", 1, {h.get()});
  ASSERT_EQ(result.outputs.size(), 1u);
  EXPECT_EQ(result.outputs[0], nullptr);
  distributor->processEvents();
  EXPECT_EQ(runs.count, 1);
}

TEST_F(DeferTest, EveryOutputSlotIsNulledEvenWhenTheCallIsIgnored) {
  // The host hands over null slots; call the entry point directly to see the module clear them.
  void* library = dlopen((std::string(VELTRA_MODULE_DIR) + "/defer.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD finds the library only if it is already in the process, which SetUp has seen to.
  // The entry point called is therefore that of the loaded module, not of a second load.
  ASSERT_NE(library, nullptr) << dlerror();
  auto* entry = reinterpret_cast<gw::EntryPoint*>(dlsym(library, "gwFunction"));
  ASSERT_NE(entry, nullptr);
  int marker = 0;
  // Any non-null address serves to show that a slot was overwritten.
  hvArray* const stale = reinterpret_cast<hvArray*>(&marker);  // never dereferenced
  hvArray* outputs[3] = {stale, stale, stale};
  // With no inputs the call is one that gets ignored, so the slots must be cleared before the
  // inputs are judged.
  entry(3, outputs, 0, nullptr);
  EXPECT_EQ(outputs[0], nullptr);
  EXPECT_EQ(outputs[1], nullptr);
  EXPECT_EQ(outputs[2], nullptr);
  // Gives back only the reference taken by the dlopen above.
  dlclose(library);
  EXPECT_EQ(distributor->pending(), 0u);
}

TEST_F(DeferTest, TheCallersHandleMayGoRightAfterTheCallTheCopyRunsAndIsFreed) {
  Runs runs;
  // Taken before the handle is made, so that the counts below include it: +2 after the call, +1
  // once the caller's handle is gone, and 0 after the run.
  const std::size_t before = hv::liveArrayCount();
  auto h = handle(recording(runs));
  call("defer", 0, {h.get()});
  EXPECT_EQ(hv::liveArrayCount(), before + 2) << "the caller's handle and the module's copy";
  h.reset();
  EXPECT_EQ(hv::liveArrayCount(), before + 1);
  distributor->processEvents();
  EXPECT_EQ(runs.count, 1);
  EXPECT_EQ(hv::liveArrayCount(), before) << "the copy outlived its run";
}

// The two failing handles are queued ahead of a good one, so the last can run only if neither
// exception stops the queue. One raises a host error and the other a standard exception, as the
// two are reported differently.
TEST_F(DeferTest, AFunctionThatRaisesStillFreesItsCopyReportsOnTheErrorSinkAndTheNextRuns) {
  const std::size_t before = hv::liveArrayCount();
  Runs next;
  {
    const auto hostError = handle([](int, hvArray*[], int, const hvArray* const[]) {
      hvCreateDoubleMatrix(2, 2, hvREAL);  // a temporary of the failed run, freed with it
      qrfl::raiseHostError({{}, "VELTRA:hv", "notText"});
    });
    const auto plainError =
        handle([](int, hvArray*[], int, const hvArray* const[]) { throw std::runtime_error("no luck"); });
    const auto fine = handle(recording(next));
    call("defer", 0, {hostError.get()});
    call("defer", 0, {plainError.get()});
    call("defer", 0, {fine.get()});
  }
  // The block has ended and freed the three handles made in it, so what is still alive is the
  // module's three copies.
  EXPECT_EQ(hv::liveArrayCount(), before + 3);
  // A request whose function throws counts as processed, so the result is 3 and not 1.
  EXPECT_EQ(distributor->processEvents(), 3u);
  EXPECT_EQ(hv::liveArrayCount(), before);
  // A host error is reported with its identifier and its catalog text, a standard exception with
  // its what() alone.
  EXPECT_EQ(errText->text(), "error: VELTRA:hv:notText: Expected a text value.\nerror: no luck\n");
  EXPECT_EQ(next.count, 1);
  EXPECT_EQ(outText->text(), "");
}

// The sink is swapped only around the call and is back to outText when the handle runs. The text
// arriving in atCall shows that the request carries the sink of the call with it.
TEST_F(DeferTest, TheHandleWritesWhereTheStreamsPointedWhenDeferWasCalled) {
  auto atCall = boost::make_shared<qrservices::VTStringSink>();
  const auto h =
      handle([](int, hvArray*[], int, const hvArray* const[]) { qrservices::VTStream::VTOut().write("later\n"); });
  {
    const qrservices::ScopedSink during(qrservices::VTStream::VTOut(), atCall);
    call("defer", 0, {h.get()});
  }
  distributor->processEvents();
  EXPECT_EQ(atCall->text(), "later\n");
  EXPECT_EQ(outText->text(), "");
}

TEST_F(DeferTest, TheModuleStaysLoadedOnceLocked) {
  Runs runs;
  const auto h = handle(recording(runs));
  call("defer", 0, {h.get()});
  auto& host = gw::ModuleHost::instance();
  // Clearing the host would unload a module that is not locked. Here a request is still queued
  // whose code lies in that module, so the lock taken by the call has to keep it loaded.
  host.clear();
  EXPECT_TRUE(host.isLoaded("defer"));
  EXPECT_EQ(locks(), locksAtStart + 1);
  distributor->processEvents();  // the request's code is still there to run
  EXPECT_EQ(runs.count, 1);
}

TEST(DeferMessages, TheCatalogCoversThem) { vtest::expectCatalogCovers<defer::Messages>(); }

}  // namespace
