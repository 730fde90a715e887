// The host's output and error streams, their sink stacks, and exchange identifiers.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "libqrms/ids.hpp"
#include "libqrservices/vtstream.hpp"
#include "vtutil/packaged_task_iip.hpp"

namespace {

using qrservices::VTStream;
using qrservices::VTStringSink;

TEST(Streams, StandardStreamsAreAtTheBottomAndCannotBePopped) {
  for (VTStream* stream : {&VTStream::VTOut(), &VTStream::VTErr()}) {
    const auto stack = stream->getStack();
    ASSERT_GE(stack->size(), 1u);
    EXPECT_NE(dynamic_cast<qrservices::VTFileSink*>(stack->bottom().get()), nullptr);
    EXPECT_FALSE(stream->pop(stack->bottom()));
    EXPECT_EQ(stream->getStack()->size(), stack->size());
  }
  EXPECT_NE(VTStream::VTOut().getStack()->bottom(), VTStream::VTErr().getStack()->bottom());
}

TEST(Streams, PushedSinksTakeTheTextUntilPoppedAndTakenStacksDoNotChange) {
  VTStream& out = VTStream::VTOut();
  const auto before = out.getStack();
  auto outer = boost::make_shared<VTStringSink>();
  auto inner = boost::make_shared<VTStringSink>();
  {
    const qrservices::ScopedSink a(out, outer);
    out.write("one ");
    {
      const qrservices::ScopedSink b(out, inner);
      out.write("two");
      EXPECT_EQ(out.getStack()->top(), inner);
    }
    out.write("three");
  }
  EXPECT_EQ(outer->text(), "one three");
  EXPECT_EQ(inner->text(), "two");
  EXPECT_EQ(before->size(), out.getStack()->size());
  EXPECT_EQ(before->top(), out.getStack()->top());

  // pop removes the topmost occurrence of the sink it is given, wherever it is.
  out.push(outer);
  out.push(inner);
  const auto taken = out.getStack();
  EXPECT_TRUE(out.pop(outer));
  EXPECT_EQ(out.getStack()->top(), inner);
  EXPECT_EQ(taken->size(), before->size() + 2);
  EXPECT_TRUE(out.pop(inner));
  EXPECT_FALSE(out.pop(inner));
  EXPECT_EQ(out.getStack()->sinks(), before->sinks());
}

TEST(ExchangeIds, DefaultIsNullAndFreshOnesAreDistinctAcrossThreads) {
  EXPECT_TRUE(qrms::IDType().isNull());
  EXPECT_EQ(qrms::IDType().str(), "-");
  std::mutex mutex;
  std::set<std::uint64_t> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        const auto id = qrms::IDType::fresh();
        std::lock_guard lock(mutex);
        EXPECT_FALSE(id.isNull());
        seen.insert(id.value());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen.size(), 400u);
}

TEST(PackagedTasks, CannotBeSerialized) {
  const vtutil::PackagedTaskIIP item(
      "packaged_task", -2, nullptr, nullptr, [] { return boost::any(); }, [] { return std::string("job"); });
  EXPECT_FALSE(item.canBeSerialized());
  std::ostringstream out;
  EXPECT_THROW(item.write(out), std::logic_error);
  EXPECT_EQ(item.typeName(), "job");
}

}  // namespace
