// A task item that runs a callable in this process. Its result is type-erased: whatever the
// callable returns (for posted work, a future of the work's outcome).
#pragma once

#include <boost/any.hpp>
#include <functional>
#include <string>

#include "vtutil/iip.hpp"

namespace vtutil {

class [[gnu::visibility("default")]] PackagedTaskIIP final : public IIP {
 public:
  using Task = std::function<boost::any()>;
  using TypeNameProvider = std::function<std::string()>;  // names what the task wraps

  // Raises std::invalid_argument when `task` is empty.
  PackagedTaskIIP(std::string name, qrms::IqmStreamID stream, boost::shared_ptr<qrservices::VTSink> outputSink,
                  boost::shared_ptr<qrservices::VTSink> errorSink, Task task, TypeNameProvider typeName);
  ~PackagedTaskIIP() override;
  // A callable cannot leave the process: raises std::logic_error.
  void write(std::ostream & out) const override;
  bool canBeSerialized() const override { return false; }

  boost::any run() const { return task_(); }
  std::string typeName() const;  // empty when there is no provider

 private:
  Task task_;
  TypeNameProvider typeName_;
};

}  // namespace vtutil
