// defer: takes one function handle, posts its later invocation to the current context's command
// distributor and returns at once. Calls that do not fit are ignored.
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "deferred_invoke.hpp"
#include "fcn_cmd_request.hpp"
#include "libqrservices/vtstream.hpp"
#include "messages.hpp"
#include "veltra/module.hpp"
#include "vtutil/cmd_distributor.hpp"
#include "vtutil/context_registry.hpp"

namespace {

bool isOneFunctionHandle(int inCount, const hvArray* inputs[]) {
  return inCount == 1 && inputs && inputs[0] && hvGetClassID(inputs[0]) == hvFUNCTION_CLASS &&
         get_number_of_elements(inputs[0]) == 1;
}

// The sink text written to `stream` goes to right now.
boost::shared_ptr<qrservices::VTSink> topSink(const qrservices::VTStream& stream) {
  const auto stack = stream.getStack();
  return stack->top();
}

}  // namespace

extern "C" void gwFunction(int outCount, hvArray* outputs[], int inCount, const hvArray* inputs[]) {
  for (int i = 0; outputs && i < outCount; ++i) outputs[i] = nullptr;
  if (!isOneFunctionHandle(inCount, inputs)) return;

  const auto distributor = vtutil::CmdDistributor::instance(vtutil::ContextRegistry::instance().currentContextId());
  const auto outputSink = topSink(qrservices::VTStream::VTOut());
  const auto errorSink = topSink(qrservices::VTStream::VTErr());

  // The copy must outlive this call; until the request is posted, a failure frees it here.
  hvArrayPtr copy(hvCreateSharedDataCopy(inputs[0]));
  if (!hvSetArrayScope(copy.get(), hvPERSISTENT_SCOPE)) defer::raiseCannotKeepHandle();

  defer::Callable callable = boost::bind(&defer::deferredInvoke, copy.get());
  boost::shared_ptr<vtutil::CmdRequest> request =
      boost::make_shared<defer::FcnCmdRequest>(outputSink, errorSink, callable);
  distributor->post(request, vtutil::RunOptions(), qrms::IDType());
  static_cast<void>(copy.release());  // the posted request's callable owns it now
  request.reset();

  // The request runs this module's code later: the module must stay loaded from now on.
  gwLock();
}
