// The libvips column of the peer table in a build without libvips's headers
// (scripts/setup --bench installs them): every region says so.
#include "peer_common.hpp"

namespace peers {

void runVips(const benchcases::Case& c, const std::filesystem::path&, int) {
  for (const benchcases::Region& r : benchcases::regions(c.layout)) {
    Outcome o{"vips", c.name, r.name};
    o.ok = false;
    o.note = "built without libvips (scripts/setup --bench, then reconfigure)";
    print(o);
  }
}

}  // namespace peers
