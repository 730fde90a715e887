// A request posted to a command distributor: it names the streams its work writes to and hands
// over its task item when the distributor runs it.
#pragma once

#include <boost/shared_ptr.hpp>

#include "libqrms/ids.hpp"
#include "libqrservices/vtsink.hpp"
#include "vtutil/iip.hpp"

namespace vtutil {

class [[gnu::visibility("default")]] CmdRequest {
 public:
  CmdRequest(qrms::IqmStreamID stream, boost::shared_ptr<qrservices::VTSink> outputSink,
             boost::shared_ptr<qrservices::VTSink> errorSink);
  virtual ~CmdRequest();
  virtual boost::shared_ptr<IIP> getIIP() = 0;

  qrms::IqmStreamID streamId() const { return stream_; }
  const boost::shared_ptr<qrservices::VTSink>& getOutputSink() const { return outputSink_; }
  const boost::shared_ptr<qrservices::VTSink>& getErrorSink() const { return errorSink_; }

  CmdRequest(const CmdRequest&) = delete;
  CmdRequest& operator=(const CmdRequest&) = delete;

 private:
  qrms::IqmStreamID stream_;
  boost::shared_ptr<qrservices::VTSink> outputSink_;
  boost::shared_ptr<qrservices::VTSink> errorSink_;
};

}  // namespace vtutil
