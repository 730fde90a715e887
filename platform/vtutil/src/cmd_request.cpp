// The request base.
#include "vtutil/cmd_request.hpp"

namespace vtutil {

// Stores the stream id and shares both sinks; a null sink makes the distributor use the stream's
// current top.
CmdRequest::CmdRequest(qrms::IqmStreamID stream, boost::shared_ptr<qrservices::VTSink> outputSink,
                       boost::shared_ptr<qrservices::VTSink> errorSink)
    : stream_(stream), outputSink_(std::move(outputSink)), errorSink_(std::move(errorSink)) {}

CmdRequest::~CmdRequest() = default;

}  // namespace vtutil
