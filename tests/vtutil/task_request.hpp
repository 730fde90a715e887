// Requests for the distributor tests: a packaged task around any function, or an item the host
// cannot run.
#pragma once

#include <boost/make_shared.hpp>
#include <functional>
#include <ostream>

#include "vtutil/cmd_request.hpp"
#include "vtutil/packaged_task_iip.hpp"

namespace vtest {

class TaskRequest final : public vtutil::CmdRequest {
 public:
  explicit TaskRequest(std::function<void()> work, boost::shared_ptr<qrservices::VTSink> out = {},
                       boost::shared_ptr<qrservices::VTSink> err = {})
      : CmdRequest(-2, out, err),
        item_(boost::make_shared<vtutil::PackagedTaskIIP>(
            "packaged_task", -2, out, err,
            [work = std::move(work)] {
              work();
              return boost::any();
            },
            nullptr)) {}
  boost::shared_ptr<vtutil::IIP> getIIP() override { return item_; }

 private:
  boost::shared_ptr<vtutil::IIP> item_;
};

inline boost::shared_ptr<vtutil::CmdRequest> task(std::function<void()> work,
                                                  boost::shared_ptr<qrservices::VTSink> out = {},
                                                  boost::shared_ptr<qrservices::VTSink> err = {}) {
  return boost::make_shared<TaskRequest>(std::move(work), std::move(out), std::move(err));
}

// A serialized command: something another context would run, not this one.
class ScriptItem final : public vtutil::IIP {
 public:
  ScriptItem() : IIP("script", 3, nullptr, nullptr) {}
  void write(std::ostream& out) const override { out << "disp(1)"; }
  bool canBeSerialized() const override { return true; }
};

class ScriptRequest final : public vtutil::CmdRequest {
 public:
  explicit ScriptRequest(boost::shared_ptr<qrservices::VTSink> err) : CmdRequest(3, nullptr, std::move(err)) {}
  boost::shared_ptr<vtutil::IIP> getIIP() override { return boost::make_shared<ScriptItem>(); }
};

}  // namespace vtest
