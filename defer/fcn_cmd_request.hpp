// The request defer posts: a callable that returns nothing, wrapped as a packaged task.
#pragma once

#include <boost/any.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "libqrms/ids.hpp"
#include "libqrservices/vtsink.hpp"
#include "vtutil/cmd_request.hpp"
#include "vtutil/packaged_task_iip.hpp"

namespace defer {

using Callable = boost::function<void()>;

// The stream posted work writes to, and the kind of task item it travels as.
inline constexpr qrms::IqmStreamID kPostedStream = -2;
inline constexpr const char* kTaskItemName = "packaged_task";

class FcnCmdRequest final : public vtutil::CmdRequest {
 public:
  // An empty `callable` becomes one that does nothing, so the request always has a task item.
  FcnCmdRequest(boost::shared_ptr<qrservices::VTSink> outputSink, boost::shared_ptr<qrservices::VTSink> errorSink,
                const Callable& callable);
  ~FcnCmdRequest() override;
  boost::shared_ptr<vtutil::IIP> getIIP() override;

 private:
  boost::shared_ptr<vtutil::PackagedTaskIIP> task_;
};

// The task item for `callable`; raises std::invalid_argument when it is empty.
boost::shared_ptr<vtutil::PackagedTaskIIP> makeTaskItem(const Callable& callable,
                                                        boost::shared_ptr<qrservices::VTSink> outputSink,
                                                        boost::shared_ptr<qrservices::VTSink> errorSink);

// Calls `callable` and returns a shared pointer to a ready boost::future<void> in a boost::any.
// An error of the call leaves runTask instead. Raises boost::bad_function_call when it is empty.
boost::any runTask(const Callable& callable);

}  // namespace defer
