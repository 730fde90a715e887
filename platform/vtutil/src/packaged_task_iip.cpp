// Task items that run a callable.
#include "vtutil/packaged_task_iip.hpp"

#include <stdexcept>

namespace vtutil {

// Holds a callable for the distributor to run in this process; an empty one is refused at
// construction, and write throws.
PackagedTaskIIP::PackagedTaskIIP(std::string name, qrms::IqmStreamID stream,
                                 boost::shared_ptr<qrservices::VTSink> outputSink,
                                 boost::shared_ptr<qrservices::VTSink> errorSink, Task task, TypeNameProvider typeName)
    : IIP(std::move(name), stream, std::move(outputSink), std::move(errorSink)),
      task_(std::move(task)),
      typeName_(std::move(typeName)) {
  // Tests the member because the parameter has already been moved from.
  if (!task_) throw std::invalid_argument("func cannot be empty.");
}

PackagedTaskIIP::~PackagedTaskIIP() = default;

void PackagedTaskIIP::write(std::ostream&) const {
  throw std::logic_error("a packaged task (" + typeName() + ") cannot be serialized");
}

// Calling an empty std::function would throw std::bad_function_call, so without a provider write's
// message has empty parentheses.
std::string PackagedTaskIIP::typeName() const { return typeName_ ? typeName_() : std::string(); }

}  // namespace vtutil
