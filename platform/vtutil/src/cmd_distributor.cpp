// The distributors of the process, their queues, and how one request is run.
#include "vtutil/cmd_distributor.hpp"

#include <cxxabi.h>
#include <boost/make_shared.hpp>
#include <map>
#include <stdexcept>
#include <string>

#include "libqrfl/exception.hpp"
#include "libqrfl/host_error.hpp"
#include "libqrservices/vtstream.hpp"
#include "vtutil/messages.hpp"
#include "vtutil/packaged_task_iip.hpp"

namespace vtutil {
namespace {

std::string errorLine(const std::string& identifier, const std::string& message) {
  return identifier.empty() ? "error: " + message + "\n" : "error: " + identifier + ": " + message + "\n";
}

// The sink a request names, or the stream's current top when it names none.
boost::shared_ptr<qrservices::VTSink> sinkOr(const boost::shared_ptr<qrservices::VTSink>& sink,
                                             const qrservices::VTStream& stream) {
  return sink ? sink : stream.getStack()->top();
}

}  // namespace

boost::shared_ptr<CmdDistributor> CmdDistributor::instance(ContextId context) {
  static std::mutex mutex;
  static std::map<ContextId, boost::shared_ptr<CmdDistributor>> distributors;
  std::lock_guard lock(mutex);
  auto& slot = distributors[context];
  if (!slot) slot = boost::make_shared<CmdDistributor>(context, Token{});
  return slot;
}

void CmdDistributor::post(const boost::shared_ptr<CmdRequest>& request, RunOptions options, qrms::IDType exchange) {
  if (!request) throw std::invalid_argument("request cannot be empty.");
  std::lock_guard lock(mutex_);
  queue_.push_back({request, options, exchange});
}

std::size_t CmdDistributor::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::size_t CmdDistributor::processEvents() {
  std::size_t budget = pending();
  std::size_t ran = 0;
  while (ran < budget) {
    Queued next;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;  // a request that ran processEvents itself took the rest
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    run(next);
    ++ran;
  }
  return ran;
}

void CmdDistributor::run(const Queued& queued) {
  CmdRequest& request = *queued.request;
  const auto outputSink = sinkOr(request.getOutputSink(), qrservices::VTStream::VTOut());
  const auto errorSink = sinkOr(request.getErrorSink(), qrservices::VTStream::VTErr());
  std::string failure;
  {
    // What the work writes goes where the poster's streams pointed when it posted.
    const qrservices::ScopedSink out(qrservices::VTStream::VTOut(), outputSink);
    const qrservices::ScopedSink err(qrservices::VTStream::VTErr(), errorSink);
    try {
      const boost::shared_ptr<IIP> item = request.getIIP();
      const auto* task = dynamic_cast<const PackagedTaskIIP*>(item.get());
      if (!task) raiseCannotRunItem(item ? item->name() : std::string("none"));
      // The result (a future of the work, for posted functions) is the poster's; nobody waits here.
      static_cast<void>(task->run());
    } catch (const qrfl::HostError& e) {
      failure = errorLine(e.identifier, e.message);
    } catch (const qrfl::IMsgIDException& e) {
      failure = errorLine(e.get_error_id(), e.what());
    } catch (const std::exception& e) {
      failure = errorLine({}, e.what());
    } catch (abi::__forced_unwind&) {
      throw;  // the thread is being ended: not a failure of the request
    } catch (...) {
      failure = errorLine({}, "A posted request failed with an error of unknown type.");
    }
  }
  if (!failure.empty() && queued.options.reportErrors) errorSink->write(failure);
}

std::size_t processEvents() {
  return CmdDistributor::instance(ContextRegistry::instance().currentContextId())->processEvents();
}

std::size_t drainPostedWork() {
  const auto distributor = CmdDistributor::instance(ContextRegistry::instance().currentContextId());
  for (int round = 0; round < kExitRounds && distributor->pending() > 0; ++round) distributor->processEvents();
  return distributor->pending();
}

}  // namespace vtutil
