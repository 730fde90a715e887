// The row-major pixload column of the peer table in a build without the reader library: every
// region says so.
#include "peer_common.hpp"

namespace peers {

void runPixtiffRowMajor(const benchcases::Case& c, const std::filesystem::path&, int) {
  for (const benchcases::Region& r : benchcases::regions(c.layout)) {
    Outcome o{"pixload-row", c.name, r.name};
    o.ok = false;
    o.note = "no row-major reader in this build";
    print(o);
  }
}

}  // namespace peers
