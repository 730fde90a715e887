// One host call at a time: the package's lock, taken without holding the GIL, and the call
// itself, made without it so that other Python threads go on while a module runs.
#pragma once

#include <pybind11/pybind11.h>

#include <cxxabi.h>

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "libhv/hv.hpp"
#include "libqrfl/host_error.hpp"

namespace veltrapy {

namespace py = pybind11;

// The package's lock: held by the thread whose host call runs. The same thread may take it
// again: a module may call back into Python, which may call a module. A child of fork() gets a
// fresh one, free whatever the parent's other threads were doing.
std::recursive_timed_mutex& hostMutex();

// Whether the interpreter is exiting, for any thread but the one that runs the exit: set once
// posted work has run at exit (drainAtExit).
bool interpreterExiting();

// What a thread inside a host call does once the interpreter is exiting: it never touches
// Python again, and sleeps until the process ends. Were it to ask for the GIL, CPython would end
// it by unwinding its stack (pthread_exit), through frames holding Python references.
[[noreturn]] void parkThread();

// Marks the calling thread, which holds the GIL, as running Python code for the host (a Python
// function a module invokes) for as long as it lives. An exit that stops waiting for the host
// asks these threads to stop (an asynchronous SystemExit in their Python code) and waits a
// little for them to leave: CPython would otherwise end them inside the host's frames.
class PythonForHost {
 public:
  PythonForHost();
  PythonForHost(const PythonForHost&) = delete;
  PythonForHost& operator=(const PythonForHost&) = delete;
  ~PythonForHost();

 private:
  unsigned long thread_;
};

namespace detail {

// Runs `work` with the GIL released, holding `lock` if there is one, and takes the GIL back
// by a plain call, not a guard's destructor: at interpreter exit CPython ends a daemon thread
// that asks for the GIL by unwinding its stack, which must meet no noexcept frame. Once the
// interpreter is exiting the thread parks instead.
template <typename Lock, typename Work>
auto releasingGil(Lock* lock, Work&& work) {
  using Result = std::invoke_result_t<Work&>;
  std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
  std::exception_ptr failure;
  PyThreadState* const state = PyEval_SaveThread();
  {
    std::unique_lock<Lock> turn;
    if (lock) turn = std::unique_lock(*lock);
    if (interpreterExiting()) parkThread();
    try {
      if constexpr (std::is_void_v<Result>) {
        work();
      } else {
        result.emplace(work());
      }
    } catch (abi::__forced_unwind&) {
      throw;  // the thread is being ended: let the unwind go on
    } catch (...) {
      failure = std::current_exception();
    }
    if (interpreterExiting()) parkThread();
    PyEval_RestoreThread(state);
  }
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

}  // namespace detail

// Runs `work` (a call into the host) with the host held and the GIL released, so that other
// Python threads go on. What `work` throws is thrown again once the GIL is back (a
// qrfl::HostError becomes a Python exception at the package's translation point).
//
// The GIL is taken back while the host is still held: the interpreter's exit takes the host
// before it finalises, so it cannot begin while this thread waits for the GIL (which would end
// the thread from inside these frames). A thread that gets the host after the exit took it
// parks instead of running.
template <typename Work>
auto withHost(Work&& work) {
  return detail::releasingGil(&hostMutex(), std::forward<Work>(work));
}

// As withHost, without the host: for work that may run beside host calls (reads through a
// file object of their own). The exit does not wait for it; a thread that comes back after the
// exit began parks.
template <typename Work>
auto withoutGil(Work&& work) {
  return detail::releasingGil(static_cast<std::recursive_timed_mutex*>(nullptr), std::forward<Work>(work));
}

enum class Scalars;

// veltra.call: converts `inputs`, calls `module` with `outputs` output slots, issues the call's
// warnings and returns None, one value or a tuple of `outputs` values.
py::object callModule(const py::object& module, const py::args& inputs, const py::object& outputs, Scalars scalars);

// As callModule, with the inputs already host arrays (which the call consumes).
py::object callWithArrays(const std::string& module, std::vector<hvArrayPtr> inputs, int count, Scalars scalars);

// The number of output slots `outputs` asks for; raises "VELTRA:python:badOutputCount".
int outputCount(const py::object& outputs);

// Runs the host's posted work on the calling thread (its idle point); how many requests ran.
std::size_t processEvents();

// The host's last idle point, at interpreter exit: runs posted work and what it posts, then
// marks the interpreter as exiting (interpreterExiting). A call still running in another
// (daemon) thread holds the host; it is waited for at most `waitSeconds`, then the posted work
// is left. How many requests were left, or nothing when the host stayed busy.
std::optional<std::size_t> drainAtExit(double waitSeconds);

}  // namespace veltrapy
