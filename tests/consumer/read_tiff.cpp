// read_tiff FILE [MODULE_DIR]: reads the first image of FILE with the installed host's pixload
// and prints its size and the sum of its samples, the latter computed by the module in
// MODULE_DIR when one is given. Also prints where pixload was loaded from.
#include <cstdio>
#include <numeric>

#include "libgw/module_host.hpp"
#include "libhv/hv.hpp"
#include "pixrequest/pixload_request.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_tiff FILE [MODULE_DIR]\n");
    return 2;
  }
  auto& host = gw::ModuleHost::instance();
  if (argc > 2) host.setModulePath(gw::modulePath({argv[2]}));
  try {
    const hvArrayPtr request = pixrequest::requestArray({argv[1]});
    const hvArray* in[] = {request.get()};
    const gw::CallResult image = host.call("pixload", 1, in);
    const hvArray* pixels = image.outputs.at(0).get();
    double sum = 0;
    if (argc > 2) {
      const hvArray* sumIn[] = {pixels};
      sum = hvGetScalar(host.call("sum_module", 1, sumIn).outputs.at(0).get());
    } else {
      const auto* data = static_cast<const std::uint8_t*>(hvGetData(pixels));
      sum = std::accumulate(data, data + get_number_of_elements(pixels), 0.0);
    }
    std::printf("size");
    for (std::size_t i = 0; i < hvGetNumberOfDimensions(pixels); ++i) std::printf(" %zu", hvGetDimensions(pixels)[i]);
    std::printf(" sum %.0f\n", sum);
    for (const auto& m : host.available()) {
      if (m.name == "pixload") std::printf("pixload %s\n", m.file.c_str());
    }
  } catch (const qrfl::HostError& e) {
    std::fprintf(stderr, "error: %s: %s\n", e.identifier.c_str(), e.message.c_str());
    return 1;
  }
  return 0;
}
