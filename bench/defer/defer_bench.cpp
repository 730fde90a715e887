// The cost of deferring a function handle: the module call that posts it, and the run at the
// host's idle point that invokes and frees the copy.
#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>
#include <thread>
#include <vector>

#include "libgw/module_host.hpp"
#include "libhv/hv.hpp"
#include "vtutil/cmd_distributor.hpp"
#include "vtutil/context_registry.hpp"
#include "vtutil/packaged_task_iip.hpp"

namespace {

boost::shared_ptr<vtutil::CmdDistributor> hostDistributor() {
  return vtutil::CmdDistributor::instance(vtutil::ContextRegistry::hostContextId);
}

// One defer call and, every `batch` calls, one idle point that runs them all.
void BM_DeferThenRun(benchmark::State& state) {
  auto& host = gw::ModuleHost::instance();
  host.setModulePath({VELTRA_MODULE_DIR});
  const auto distributor = hostDistributor();
  std::size_t ran = 0;
  const hvArrayPtr handle(hvCreateFunctionHandle([&ran](int, hvArray*[], int, const hvArray* const[]) { ++ran; }));
  const std::vector<const hvArray*> inputs{handle.get()};
  const auto batch = static_cast<std::size_t>(state.range(0));
  std::size_t posted = 0;
  for (auto _ : state) {
    host.call("defer", 0, inputs);
    if (++posted % batch == 0) distributor->processEvents();
  }
  distributor->processEvents();
  state.SetItemsProcessed(static_cast<std::int64_t>(ran));
}
BENCHMARK(BM_DeferThenRun)->Arg(1)->Arg(64);

// Posting from several threads at once while nothing runs: the queue's contention.
void BM_PostFromThreads(benchmark::State& state) {
  struct Nothing final : vtutil::CmdRequest {
    Nothing() : CmdRequest(-2, nullptr, nullptr) {}
    boost::shared_ptr<vtutil::IIP> getIIP() override { return item; }
    boost::shared_ptr<vtutil::IIP> item = boost::make_shared<vtutil::PackagedTaskIIP>(
        "packaged_task", -2, nullptr, nullptr, [] { return boost::any(); }, nullptr);
  };
  const auto distributor = vtutil::CmdDistributor::instance(vtutil::ContextRegistry::instance().createContext());
  const boost::shared_ptr<vtutil::CmdRequest> request = boost::make_shared<Nothing>();
  const int threads = static_cast<int>(state.range(0));
  constexpr int kEach = 10000;
  for (auto _ : state) {
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
      posters.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) distributor->post(request, {}, qrms::IDType());
      });
    }
    for (auto& p : posters) p.join();
    state.PauseTiming();
    distributor->processEvents();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * threads * kEach);
}
BENCHMARK(BM_PostFromThreads)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace
