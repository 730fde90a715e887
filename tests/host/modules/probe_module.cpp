// A small module for testing the host: each first-input word exercises one part of the host
// interface (inputs and outputs, temporaries, persistent arrays, errors, warnings, locks).
#include <stdexcept>
#include <string>

#include "probe_messages.hpp"
#include "veltra/module.hpp"

namespace {

using veltratest::probe::raiseNoArguments;
using veltratest::probe::raiseWithArguments;
using veltratest::probe::warnCareful;

bool reachedAfterRaise = false;

// A persistent array the module keeps between calls; its destructor runs when the module is unloaded.
struct Kept {
  hvArray* array = nullptr;
  ~Kept() { hvDestroyArray(array); }
} kept;

void makeTemporaries() {
  hvCreateDoubleMatrix(3, 4, hvREAL);
  const char* names[] = {"x"};
  hvArray* s = hvCreateStructMatrix(1, 1, 1, names);
  hvSetField(s, 0, "x", hvCreateString("inside"));
  hvCreateSharedDataCopy(s);
  hvCreateCellMatrix(2, 2);
}

hvArray* makeRecord() {
  const char* names[] = {"a", "b"};
  hvArray* s = hvCreateStructMatrix(1, 1, 2, names);
  hvSetField(s, 0, "a", hvCreateDoubleScalar(1));
  hvSetField(s, 0, "b", hvCreateString("two"));
  const char* inner[] = {"deep"};
  hvArray* nested = hvCreateStructMatrix(1, 2, 1, inner);
  hvSetField(nested, 1, "deep", hvCreateDoubleScalar(3));
  hvSetField(s, 0, "c", nested);
  return s;
}

}  // namespace

extern "C" void gwFunction(int outCount, hvArray* outputs[], int inCount, const hvArray* inputs[]) {
  if (inCount < 1) return;
  const std::string word = get_string(inputs[0]);
  if (word == "echo") {
    for (int i = 0; i < outCount && i + 1 < inCount; ++i) outputs[i] = hvCreateSharedDataCopy(inputs[i + 1]);
  } else if (word == "passInput") {
    outputs[0] = const_cast<hvArray*>(inputs[1]);  // not the module's to give: the host must copy it
  } else if (word == "temporaries") {
    makeTemporaries();
  } else if (word == "record") {
    outputs[0] = makeRecord();
  } else if (word == "keep") {
    hvDestroyArray(kept.array);
    kept.array = hvCreateDoubleScalar(hvGetScalar(inputs[1]));
    hvSetArrayScope(kept.array, hvPERSISTENT_SCOPE);
  } else if (word == "kept") {
    outputs[0] = kept.array;  // still the module's: the host must hand out a copy
  } else if (word == "forget") {
    hvDestroyArray(kept.array);
    kept.array = nullptr;
  } else if (word == "raise") {
    reachedAfterRaise = false;
    raiseNoArguments();
    reachedAfterRaise = true;
  } else if (word == "raiseWithArguments") {
    reachedAfterRaise = false;
    hvCreateDoubleScalar(0);  // a temporary the failed call must not leak
    raiseWithArguments(-7, u"f\u00e9lt.tif", "strips");
    reachedAfterRaise = true;
  } else if (word == "reached") {
    outputs[0] = hvCreateDoubleScalar(reachedAfterRaise ? 1 : 0);
  } else if (word == "warn") {
    warnCareful(42);
    outputs[0] = hvCreateDoubleScalar(1);
  } else if (word == "warnThenRaise") {
    warnCareful(7);
    raiseNoArguments();
  } else if (word == "lock") {
    gwLock();
  } else if (word == "unlock") {
    gwUnlock();
  } else if (word == "catchStd") {
    // The host's raise must not be caught as a standard exception.
    try {
      raiseNoArguments();
    } catch (const std::exception&) {
      outputs[0] = hvCreateString("caught");
    }
  } else if (word == "throwStd") {
    throw std::length_error("too long");
  } else if (word == "throwOther") {
    throw 42;
  } else if (word == "invoke") {
    hvArray* result[1] = {nullptr};
    hvInvokeFunctionHandle(inputs[1], 1, result, inCount - 2, inputs + 2);
    outputs[0] = result[0];
  }
}
