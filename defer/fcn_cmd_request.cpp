// The request and task item of posted work, and the task that runs it.
#include "fcn_cmd_request.hpp"

#include <boost/make_shared.hpp>
#include <boost/thread/future.hpp>
#include <functional>
#include <stdexcept>

#include "vtutil/demangle.hpp"

namespace defer {
namespace {

// Turns a callable into work that can be posted and run later. The request's constructor passes it
// to makeTaskItem, getIIP hands out the item, and the item calls runTask when it runs. doNothing
// stands in for an empty callable, which makeTaskItem would reject.
void doNothing() {}

}  // namespace

FcnCmdRequest::FcnCmdRequest(boost::shared_ptr<qrservices::VTSink> outputSink,
                             boost::shared_ptr<qrservices::VTSink> errorSink, const Callable& callable)
    : vtutil::CmdRequest(kPostedStream, std::move(outputSink), std::move(errorSink)) {
  Callable work = callable;
  if (work.empty()) work = &doNothing;
  // Both sink parameters were moved into the base class and are null by now, so they are read back
  // through its getters.
  task_ = makeTaskItem(work, getOutputSink(), getErrorSink());
}

FcnCmdRequest::~FcnCmdRequest() = default;

boost::shared_ptr<vtutil::IIP> FcnCmdRequest::getIIP() { return task_; }

boost::shared_ptr<vtutil::PackagedTaskIIP> makeTaskItem(const Callable& callable,
                                                        boost::shared_ptr<qrservices::VTSink> outputSink,
                                                        boost::shared_ptr<qrservices::VTSink> errorSink) {
  if (callable.empty()) throw std::invalid_argument("func cannot be empty.");
  // The item holds its own copy of the callable and does not depend on the caller's.
  return boost::make_shared<vtutil::PackagedTaskIIP>(
      kTaskItemName, kPostedStream, std::move(outputSink), std::move(errorSink),
      [callable] { return runTask(callable); }, [] { return vtutil::demangle(typeid(std::function<void()>)); });
}

boost::any runTask(const Callable& callable) {
  if (callable.empty()) throw boost::bad_function_call();
  callable();
  boost::promise<void> done;
  done.set_value();
  // A future can only be moved, while boost::any copies its content, so it travels behind a shared
  // pointer.
  return boost::make_shared<boost::future<void>>(done.get_future());
}

}  // namespace defer
