// Building pixload's request struct (see pixload_request.hpp).
#include "pixrequest/pixload_request.hpp"

namespace pixrequest {

hvArrayPtr regionArray(const Region& region) {
  const char* names[] = {"start", "incr", "stop"};
  hvArrayPtr r(hvCreateStructMatrix(1, 2, 3, names));
  // The order here decides the element: 0 is the rows, 1 the columns. A default Axis goes out as
  // 0, 1 and inf, with no clipping to an image.
  const Axis* axes[] = {&region.rows, &region.cols};
  for (std::size_t e = 0; e < 2; ++e) {
    hvSetField(r.get(), e, "start", hvCreateDoubleScalar(axes[e]->start));
    hvSetField(r.get(), e, "incr", hvCreateDoubleScalar(axes[e]->incr));
    hvSetField(r.get(), e, "stop", hvCreateDoubleScalar(axes[e]->stop));
  }
  return r;
}

hvArrayPtr requestArray(const Request& request) {
  // The struct starts without fields, so an option that is not set leaves no field behind; "index"
  // is sent even beside an "offset".
  hvArrayPtr r(hvCreateStructMatrix(1, 1, 0, nullptr));
  hvSetField(r.get(), 0, "filename", hvCreateString(request.filename.string()));
  hvSetField(r.get(), 0, "index", hvCreateDoubleScalar(request.index));
  if (request.offset) hvSetField(r.get(), 0, "offset", hvCreateDoubleScalar(*request.offset));
  // `omitRegion` wins over a `region` that is set. release() gives the region array up to the
  // struct that now holds it.
  if (!request.omitRegion) {
    hvSetField(r.get(), 0, "pixelregion",
               request.region ? regionArray(*request.region).release() : hvCreateDoubleMatrix(0, 0, hvREAL));
  }
  return r;
}

}  // namespace pixrequest
