// Calls into the host from Python.
#include "host_call.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"
#include "libgw/module_host.hpp"
#include "vtutil/cmd_distributor.hpp"

namespace veltrapy {
namespace {

std::unique_ptr<std::recursive_timed_mutex>& hostMutexHolder() {
  static std::unique_ptr<std::recursive_timed_mutex> mutex = [] {
    // In a child of fork() only the forking thread lives on: a lock another thread held at the
    // fork would never be let go. The child leaves it (a locked mutex cannot be destroyed) and
    // takes a fresh one.
    ::pthread_atfork(nullptr, nullptr, [] {
      static_cast<void>(hostMutexHolder().release());
      hostMutexHolder() = std::make_unique<std::recursive_timed_mutex>();
    });
    return std::make_unique<std::recursive_timed_mutex>();
  }();
  return mutex;
}

std::atomic<bool>& exiting() {
  static std::atomic<bool> flag{false};
  return flag;
}

// The thread that runs the exit: it goes on calling the host (a later atexit function may), as
// CPython never ends the thread that finalises.
std::atomic<std::thread::id>& exitThread() {
  static std::atomic<std::thread::id> id{};
  return id;
}

// The threads running Python code for the host, by Python's thread identifier (a thread may be
// in several nested invocations).
std::mutex& pythonThreadsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<unsigned long, int>& pythonThreads() {
  static std::map<unsigned long, int> threads;
  return threads;
}

bool pythonThreadsLeft() {
  const std::lock_guard lock(pythonThreadsMutex());
  return !pythonThreads().empty();
}

void leavePython(unsigned long thread) {
  const std::lock_guard lock(pythonThreadsMutex());
  if (--pythonThreads()[thread] == 0) pythonThreads().erase(thread);
}

}  // namespace

PythonForHost::PythonForHost() : thread_(PyThread_get_thread_ident()) {
  {
    const std::lock_guard lock(pythonThreadsMutex());
    ++pythonThreads()[thread_];
  }
  // Checked once marked: either the exit sees this thread, or this thread sees the exit.
  if (interpreterExiting()) {
    leavePython(thread_);
    throw qrfl::HostError{{}, "The Python interpreter is exiting.", {}};
  }
}

PythonForHost::~PythonForHost() { leavePython(thread_); }

std::recursive_timed_mutex& hostMutex() { return *hostMutexHolder(); }

bool interpreterExiting() { return exiting().load() && exitThread().load() != std::this_thread::get_id(); }

void parkThread() {
  for (;;) ::pause();
}

int outputCount(const py::object& outputs) {
  if (!PyLong_Check(outputs.ptr()) || PyBool_Check(outputs.ptr()) || outputs < py::int_(0) ||
      outputs > py::int_(1 << 16)) {
    raiseBadOutputCount(py::repr(outputs).cast<std::string>());
  }
  return outputs.cast<int>();
}

py::object callModule(const py::object& module, const py::args& inputs, const py::object& outputs, Scalars scalars) {
  if (!PyUnicode_Check(module.ptr())) raiseNotText("module", typeName(module));
  const int count = outputCount(outputs);
  std::vector<hvArrayPtr> arrays;
  arrays.reserve(inputs.size());
  for (const py::handle input : inputs) {
    arrays.push_back(toHost(input, "inputs[" + std::to_string(arrays.size()) + "]"));
  }
  const std::string name = module.cast<std::string>();
  try {
    return callWithArrays(name, std::move(arrays), count, scalars);
  } catch (qrfl::HostError& e) {
    // The host's accessors ("Expected a text value.") know no argument names: say what the
    // module was given, so that the wrong input can be told.
    if (!e.identifier.starts_with("VELTRA:hv:not")) throw;
    std::string note = "raised in the module \"" + name + "\", called with";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      note += (i ? ", inputs[" : " inputs[") + std::to_string(i) + "] of type " + typeName(inputs[i]);
    }
    if (inputs.empty()) note += " no inputs";
    throw NotedHostError{std::move(e), std::move(note)};
  }
}

py::object callWithArrays(const std::string& module, std::vector<hvArrayPtr> arrays, int count, Scalars scalars) {
  std::vector<const hvArray*> in;
  for (const auto& a : arrays) in.push_back(a.get());
  gw::CallResult result = withHost([&] { return gw::ModuleHost::instance().call(module, count, in); });
  // Inputs go first, so that an output that shared an input's elements is the only owner now.
  arrays.clear();
  py::object values = toPythonResults(std::move(result.outputs), count, scalars);
  for (const auto& w : result.warnings) warn(w);
  return values;
}

std::size_t processEvents() {
  return withHost([] { return vtutil::processEvents(); });
}

std::optional<std::size_t> drainAtExit(double waitSeconds) {
  std::optional<std::size_t> left;
  std::exception_ptr failure;
  PyThreadState* state = PyEval_SaveThread();
  {
    std::unique_lock turn(hostMutex(), std::defer_lock);
    try {
      if (turn.try_lock_for(std::chrono::duration<double>(waitSeconds))) left = vtutil::drainPostedWork();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      failure = std::current_exception();
    }
    // Still holding the host (when it was had): another thread that takes it next parks.
    exitThread() = std::this_thread::get_id();
    exiting() = true;
  }
  if (!left && pythonThreadsLeft()) {
    // Threads running Python code inside a host call: stopped in their Python code, from which
    // they unwind to the host as an error, and park.
    PyEval_RestoreThread(state);
    {
      const std::lock_guard lock(pythonThreadsMutex());
      for (const auto& [thread, depth] : pythonThreads()) PyThreadState_SetAsyncExc(thread, PyExc_SystemExit);
    }
    state = PyEval_SaveThread();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    while (pythonThreadsLeft() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  PyEval_RestoreThread(state);
  if (failure) std::rethrow_exception(failure);
  return left;
}

}  // namespace veltrapy
