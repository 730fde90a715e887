// Test support: calling modules, making inputs, leak checks.
#include "host_session.hpp"

#include <random>

#include "libqri18n/utf.hpp"

namespace vtest {

hvArrayPtr text(std::string_view utf8) { return hvArrayPtr(hvCreateString(utf8)); }
hvArrayPtr text16(std::u16string_view units) { return hvArrayPtr(hvCreateStringUTF16(units)); }
hvArrayPtr scalar(double value) { return hvArrayPtr(hvCreateDoubleScalar(value)); }

// The list runs down the columns: matrix(2, 3, {1, 2, 3}) puts 1 and 2 in the first column and 3
// at the top of the second. Values past m * n are dropped.
hvArrayPtr matrix(std::size_t m, std::size_t n, std::initializer_list<double> columnMajor) {
  hvArrayPtr a(hvCreateDoubleMatrix(m, n, hvREAL));
  auto* data = static_cast<double*>(hvGetData(a.get()));
  std::size_t i = 0;
  for (double v : columnMajor) {
    if (i < m * n) data[i++] = v;
  }
  return a;
}

hvArrayPtr record(std::initializer_list<std::pair<const char*, hvArray*>> fields) {
  hvArrayPtr s(hvCreateStructMatrix(1, 1, 0, nullptr));
  for (const auto& [name, value] : fields) hvSetField(s.get(), 0, name, value);
  return s;
}

hvArrayPtr cell(std::initializer_list<hvArray*> values) {
  hvArrayPtr c(hvCreateCellMatrix(1, values.size()));
  std::size_t i = 0;
  for (hvArray* value : values) hvSetCell(c.get(), i++, value);
  return c;
}

gw::CallResult call(std::string_view module, int outCount, const std::vector<const hvArray*>& inputs) {
  return gw::ModuleHost::instance().call(module, outCount, inputs);
}

gw::CallResult call(std::string_view module, int outCount, std::initializer_list<const hvArray*> inputs) {
  // Naming the vector type picks the other overload; passing `inputs` on unchanged would call this
  // function again without end.
  return call(module, outCount, std::vector<const hvArray*>(inputs));
}

qrfl::HostError callError(std::string_view module, int outCount, std::initializer_list<const hvArray*> inputs) {
  try {
    call(module, outCount, inputs);
  } catch (const qrfl::HostError& e) {
    return e;
  }
  // Reached only when the call returned. The failure is not fatal, so the caller goes on with an
  // empty error; exceptions of other types pass through to the test.
  ADD_FAILURE() << "the call to " << module << " raised no error";
  return {};
}

std::string textOf(const hvArray* a) { return hvIsChar(a) ? get_string(a) : std::string("<not text>"); }

std::vector<std::size_t> dimsOf(const hvArray* a) {
  return {hvGetDimensions(a), hvGetDimensions(a) + hvGetNumberOfDimensions(a)};
}

std::size_t openFileDescriptors() {
  std::size_t n = 0;
  // Listing the folder opens a descriptor that is counted too; as each call adds the same one,
  // differences between two calls stay right.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TempDir::TempDir() {
  std::random_device rd;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() / ("veltra-test-" + std::to_string(rd()));
    // False means the name is already taken, so another number is tried; a real failure throws and
    // ends the loop.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor, which would end the
  // program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void HostTest::SetUp() {
  shown_ = qrfl::setWarningsShown(false);
  auto& host = gw::ModuleHost::instance();
  host.setModulePath({VELTRA_MODULE_DIR, VELTRA_TEST_MODULE_DIR});
  // Counted after the host is set up, so that whatever its first use creates or opens is not taken
  // for a leak.
  arraysAtStart_ = hv::liveArrayCount();
  descriptorsAtStart_ = openFileDescriptors();
  invalidAtStart_ = hv::invalidDestroyCount();
}

void HostTest::TearDown() {
  // Runs after the test body's locals are gone but before the fixture's members are destroyed, so
  // an array still held by a member counts as leaked.
  EXPECT_EQ(hv::liveArrayCount(), arraysAtStart_) << "arrays leaked";
  EXPECT_EQ(openFileDescriptors(), descriptorsAtStart_) << "file descriptors leaked";
  EXPECT_EQ(hv::invalidDestroyCount(), invalidAtStart_) << "an array was destroyed twice";
  qrfl::setWarningsShown(shown_);
}

}  // namespace vtest
