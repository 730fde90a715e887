// The request defer posts, looked at from inside: its task item, the empty-callable stand-in,
// the ready future, and a request posted from another thread.
#include <gtest/gtest.h>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/future.hpp>
#include <thread>

#include "deferred_invoke.hpp"
#include "fcn_cmd_request.hpp"
#include "host_session.hpp"
#include "libqrservices/vtstream.hpp"
#include "vtutil/cmd_distributor.hpp"
#include "vtutil/context_registry.hpp"

namespace {

using qrservices::VTStringSink;

// Looks at a defer request without going through a module: the stream number and sinks it carries,
// the packaged task it hands out, and what running that task gives back. The fixture supplies a
// fresh pair of string sinks per test, so the pointer comparisons and the check of the error text
// concern that test alone. The last test follows the whole path, from a post on a worker thread to
// the host thread draining the distributor with processEvents.
class RequestTest : public vtest::HostTest {
 protected:
  boost::shared_ptr<VTStringSink> out = boost::make_shared<VTStringSink>();
  boost::shared_ptr<VTStringSink> err = boost::make_shared<VTStringSink>();
};

TEST_F(RequestTest, TheTaskItemIsAPackagedTaskOnStreamMinusTwoWithTheRequestsSinks) {
  int calls = 0;
  defer::FcnCmdRequest request(out, err, [&] { ++calls; });
  EXPECT_EQ(request.streamId(), -2);
  EXPECT_EQ(request.getOutputSink(), out);
  EXPECT_EQ(request.getErrorSink(), err);
  const auto item = request.getIIP();
  EXPECT_EQ(item, request.getIIP()) << "one task item, shared";
  const auto* task = dynamic_cast<const vtutil::PackagedTaskIIP*>(item.get());
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->name(), "packaged_task");
  EXPECT_EQ(task->streamId(), -2);
  EXPECT_EQ(task->getOutputSink(), out);
  EXPECT_EQ(task->getErrorSink(), err);
  EXPECT_EQ(task->typeName(), "std::function<void ()>");

  const boost::any result = task->run();
  EXPECT_EQ(calls, 1);
  // The result comes back type-erased, so the cast must name exactly this shared pointer type. The
  // pointer form of any_cast gives null on a mismatch instead of throwing, which lets the
  // assertion print the type really held.
  const auto* future = boost::any_cast<boost::shared_ptr<boost::future<void>>>(&result);
  ASSERT_NE(future, nullptr) << result.type().name();
  EXPECT_TRUE((*future)->is_ready());
  EXPECT_NO_THROW((*future)->get());
}

TEST_F(RequestTest, AnEmptyCallableBecomesOneThatDoesNothing) {
  defer::FcnCmdRequest request(out, err, defer::Callable());
  // The shared pointer from getIIP() is a temporary here; the raw pointer stays usable because the
  // request holds its own reference to the item.
  const auto* task = dynamic_cast<const vtutil::PackagedTaskIIP*>(request.getIIP().get());
  ASSERT_NE(task, nullptr);
  EXPECT_NO_THROW(task->run());
  try {
    defer::makeTaskItem(defer::Callable(), out, err);
    ADD_FAILURE() << "an empty callable made a task item";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "func cannot be empty.");
  }
  // Only the request replaces an empty callable: the factory rejects it, and running it directly
  // throws.
  EXPECT_THROW(defer::runTask(defer::Callable()), boost::bad_function_call);
}

TEST_F(RequestTest, AnErrorOfTheCallLeavesRunTaskWithNoFuture) {
  EXPECT_THROW(defer::runTask([] { throw std::runtime_error("inside"); }), std::runtime_error);
}

TEST_F(RequestTest, ARequestPostedFromAnotherThreadRunsItsCopyOnTheHostThread) {
  const auto distributor = vtutil::CmdDistributor::instance(vtutil::ContextRegistry::hostContextId);
  std::thread::id ranOn;
  const hvArrayPtr handle(hvCreateFunctionHandle(
      [&](int, hvArray*[], int, const hvArray* const[]) { ranOn = std::this_thread::get_id(); }));
  std::thread worker([&] {
    hvArray* copy = hvCreateSharedDataCopy(handle.get());
    const defer::Callable callable = boost::bind(&defer::deferredInvoke, copy);
    distributor->post(boost::make_shared<defer::FcnCmdRequest>(out, err, callable), {}, qrms::IDType());
  });
  worker.join();
  // The join orders this read after the worker. A default-constructed id belongs to no running
  // thread, so equality shows that posting alone ran nothing.
  EXPECT_EQ(ranOn, std::thread::id());
  EXPECT_EQ(distributor->processEvents(), 1u);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(err->text(), "");
}

}  // namespace
