// The task-item base.
#include "vtutil/iip.hpp"

namespace vtutil {

// Holds the item's name and streams unchecked; the distributor redirects output by the request's
// sinks, not these.
IIP::IIP(std::string name, qrms::IqmStreamID stream, boost::shared_ptr<qrservices::VTSink> outputSink,
         boost::shared_ptr<qrservices::VTSink> errorSink)
    : name_(std::move(name)), stream_(stream), outputSink_(std::move(outputSink)), errorSink_(std::move(errorSink)) {}

IIP::~IIP() = default;

}  // namespace vtutil
