// A task item: the unit of work a request hands the distributor, with the streams it writes to.
#pragma once

#include <boost/shared_ptr.hpp>
#include <iosfwd>
#include <string>

#include "libqrms/ids.hpp"
#include "libqrservices/vtsink.hpp"

namespace vtutil {

class [[gnu::visibility("default")]] IIP {
 public:
  IIP(std::string name, qrms::IqmStreamID stream, boost::shared_ptr<qrservices::VTSink> outputSink,
      boost::shared_ptr<qrservices::VTSink> errorSink);
  virtual ~IIP();
  // Writes the item in a form another context can read it back from; only for items that
  // canBeSerialized.
  virtual void write(std::ostream & out) const = 0;
  virtual bool canBeSerialized() const = 0;

  const std::string& name() const { return name_; }
  qrms::IqmStreamID streamId() const { return stream_; }
  const boost::shared_ptr<qrservices::VTSink>& getOutputSink() const { return outputSink_; }
  const boost::shared_ptr<qrservices::VTSink>& getErrorSink() const { return errorSink_; }

  IIP(const IIP&) = delete;
  IIP& operator=(const IIP&) = delete;

 private:
  std::string name_;
  qrms::IqmStreamID stream_;
  boost::shared_ptr<qrservices::VTSink> outputSink_;
  boost::shared_ptr<qrservices::VTSink> errorSink_;
};

}  // namespace vtutil
