// How the distributor runs one posted request.
#pragma once

namespace vtutil {

struct RunOptions {
  // Whether an error the request raises is written to the request's error sink; when false the
  // error is dropped and the next request runs all the same.
  bool reportErrors = true;
};

}  // namespace vtutil
