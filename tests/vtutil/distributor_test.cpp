// The command distributor: posting from anywhere, running at the host's idle points in order and
// once, errors reported on the request's own sink, one distributor per runtime context.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "libqrfl/host_error.hpp"
#include "libqrservices/vtstream.hpp"
#include "task_request.hpp"
#include "vtutil/cmd_distributor.hpp"
#include "vtutil/context_registry.hpp"

namespace {

using qrservices::VTStringSink;
using vtest::task;

// Each test works in a context of its own, so that nothing another test left queued runs here.
class DistributorTest : public ::testing::Test {
 protected:
  vtutil::ContextRegistry::Scope scope{vtutil::ContextRegistry::instance().createContext()};
  boost::shared_ptr<vtutil::CmdDistributor> distributor =
      vtutil::CmdDistributor::instance(vtutil::ContextRegistry::instance().currentContextId());
  boost::shared_ptr<VTStringSink> err = boost::make_shared<VTStringSink>();

  void post(boost::shared_ptr<vtutil::CmdRequest> request, vtutil::RunOptions options = {}) {
    distributor->post(request, options, qrms::IDType());
  }
};

TEST_F(DistributorTest, RunsNothingDuringPostThenEverythingOnceInOrder) {
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) post(task([&ran, i] { ran.push_back(i); }));
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(distributor->pending(), 3u);
  EXPECT_EQ(distributor->processEvents(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(distributor->processEvents(), 0u);
  EXPECT_EQ(ran.size(), 3u);
}

TEST_F(DistributorTest, RequestsPostedWhileRunningWaitForTheNextIdlePoint) {
  std::vector<int> ran;
  post(task([&] {
    ran.push_back(1);
    post(task([&] { ran.push_back(2); }));
  }));
  EXPECT_EQ(distributor->processEvents(), 1u);
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_EQ(distributor->processEvents(), 1u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(DistributorTest, ARequestThatProcessesEventsItselfRunsTheRestOnceEach) {
  std::vector<int> ran;
  std::size_t nested = 0;
  post(task([&] {
    ran.push_back(0);
    nested = distributor->processEvents();
  }));
  for (int i = 1; i < 3; ++i) post(task([&ran, i] { ran.push_back(i); }));
  EXPECT_EQ(distributor->processEvents(), 1u);
  EXPECT_EQ(nested, 2u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST_F(DistributorTest, AnErrorGoesToItsRequestsErrorSinkAndTheNextRequestRuns) {
  struct Case {
    std::function<void()> work;
    std::string line;
  };
  const std::vector<Case> cases{
      {[] {
         qrfl::raiseHostError({{}, "VELTRA:hv", "notText"});
       },
       "error: VELTRA:hv:notText: Expected a text value.\n"},
      {[] { throw std::runtime_error("disk on fire"); }, "error: disk on fire\n"},
      {[] { throw 42; }, "error: A posted request failed with an error of unknown type.\n"},
  };
  for (const auto& c : cases) {
    auto own = boost::make_shared<VTStringSink>();
    bool nextRan = false;
    post(task(c.work, nullptr, own));
    post(task([&] { nextRan = true; }, nullptr, err));
    EXPECT_EQ(distributor->processEvents(), 2u);
    EXPECT_EQ(own->text(), c.line);
    EXPECT_TRUE(nextRan) << c.line;
  }
  EXPECT_EQ(err->text(), "");
}

TEST_F(DistributorTest, ErrorsAreDroppedWhenTheRunOptionsSaySo) {
  bool nextRan = false;
  post(task([] { throw std::runtime_error("quiet"); }, nullptr, err), vtutil::RunOptions{.reportErrors = false});
  post(task([&] { nextRan = true; }));
  distributor->processEvents();
  EXPECT_EQ(err->text(), "");
  EXPECT_TRUE(nextRan);
}

TEST_F(DistributorTest, AnItemItCannotRunIsReportedUnderAnIdentifier) {
  post(boost::make_shared<vtest::ScriptRequest>(err));
  distributor->processEvents();
  EXPECT_EQ(
      err->text(),
      "error: VELTRA:vtutil:cannotRunItem: The host cannot run a posted request whose task item is \"script\".\n");
}

TEST_F(DistributorTest, RefusesAnEmptyRequestAndAnEmptyTask) {
  EXPECT_THROW(post(nullptr), std::invalid_argument);
  EXPECT_EQ(distributor->pending(), 0u);
  try {
    vtutil::PackagedTaskIIP item("packaged_task", -2, nullptr, nullptr, nullptr, nullptr);
    ADD_FAILURE() << "an empty task was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "func cannot be empty.");
  }
}

TEST_F(DistributorTest, WorkWritesWhereThePostersStreamsPointedWhenItPosted) {
  auto out = boost::make_shared<VTStringSink>();
  post(task(
      [] {
        qrservices::VTStream::VTOut().write("to out\n");
        qrservices::VTStream::VTErr().write("to err\n");
      },
      out, err));
  const auto outBefore = qrservices::VTStream::VTOut().getStack();
  distributor->processEvents();
  EXPECT_EQ(out->text(), "to out\n");
  EXPECT_EQ(err->text(), "to err\n");
  EXPECT_EQ(qrservices::VTStream::VTOut().getStack()->sinks(), outBefore->sinks());
}

TEST_F(DistributorTest, PostsFromOtherThreadsRunOnTheThreadThatProcessesEvents) {
  constexpr int kThreads = 4, kEach = 50;
  std::map<int, std::vector<int>> ranPerPoster;
  std::vector<std::thread::id> runners;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        post(task([&, t, i] {
          ranPerPoster[t].push_back(i);
          runners.push_back(std::this_thread::get_id());
        }));
      }
    });
  }
  for (auto& p : posters) p.join();
  EXPECT_TRUE(runners.empty());
  EXPECT_EQ(distributor->processEvents(), static_cast<std::size_t>(kThreads * kEach));
  ASSERT_EQ(runners.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const auto& id : runners) EXPECT_EQ(id, std::this_thread::get_id());
  std::vector<int> inOrder(kEach);
  for (int i = 0; i < kEach; ++i) inOrder[i] = i;
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ranPerPoster[t], inOrder) << "poster " << t;
}

TEST(Contexts, EachContextHasOneDistributorAndItsOwnQueue) {
  auto& registry = vtutil::ContextRegistry::instance();
  EXPECT_EQ(registry.currentContextId(), vtutil::ContextRegistry::hostContextId);
  const auto host = vtutil::CmdDistributor::instance(vtutil::ContextRegistry::hostContextId);
  EXPECT_EQ(host, vtutil::CmdDistributor::instance(vtutil::ContextRegistry::hostContextId));

  const vtutil::ContextId other = registry.createContext();
  EXPECT_NE(other, vtutil::ContextRegistry::hostContextId);
  const auto otherDistributor = vtutil::CmdDistributor::instance(other);
  EXPECT_NE(otherDistributor, host);
  EXPECT_EQ(otherDistributor->context(), other);

  bool ran = false;
  otherDistributor->post(task([&] { ran = true; }), {}, qrms::IDType());
  vtutil::processEvents();  // the host context's idle point leaves the other context alone
  EXPECT_FALSE(ran);
  {
    const vtutil::ContextRegistry::Scope inOther(other);
    EXPECT_EQ(registry.currentContextId(), other);
    EXPECT_EQ(vtutil::processEvents(), 1u);
  }
  EXPECT_TRUE(ran);
  EXPECT_EQ(registry.currentContextId(), vtutil::ContextRegistry::hostContextId);
  // A new thread starts in the host's context.
  std::thread([&] { EXPECT_EQ(registry.currentContextId(), vtutil::ContextRegistry::hostContextId); }).join();
}

}  // namespace
