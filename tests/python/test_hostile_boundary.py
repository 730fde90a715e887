"""The Python boundary tried as an attacker and an unlucky user would: each case is a row of a
table, and each must end in a clear error of the right class (or the right result), with the
interpreter alive and no host array left behind."""

import os
import pickle
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest
import tifffile

import veltra
from conftest import TEST_MODULE_DIR, VELTRA_PROGRAM


def echo(value):
    return veltra.call("probe", "echo", value)


def self_list():
    a = [1.0]
    a.append(a)
    return a


def self_dict():
    d = {"a": 1.0}
    d["inner"] = {"back": d}
    return d


def deep(levels, leaf=None):
    value = leaf
    for _ in range(levels):
        value = [value]
    return value


def deep_dicts(levels):
    value = {}
    for _ in range(levels):
        value = {"d": value}
    return value


def dicts_holding_their_list():
    rows = [{"a": 1.0}]
    rows[0]["rows"] = rows
    return rows


# (value, exception class, identifier, where the message says the value lies)
REFUSED = [
    (self_list(), veltra.HostValueError, "VELTRA:python:recursiveValue", "inputs[1][1]"),
    (self_dict(), veltra.HostValueError, "VELTRA:python:recursiveValue", "inputs[1]['inner']['back']"),
    (dicts_holding_their_list(), veltra.HostValueError, "VELTRA:python:recursiveValue", "inputs[1]"),
    (deep(100_000), veltra.HostValueError, "VELTRA:python:nestedTooDeep", "inputs[1]"),
    (deep(513, 1.0), veltra.HostValueError, "VELTRA:python:nestedTooDeep", "inputs[1]"),
    (deep_dicts(100_000), veltra.HostValueError, "VELTRA:python:nestedTooDeep", "inputs[1]['d']"),
    ((1.0, deep(100_000)), veltra.HostValueError, "VELTRA:python:nestedTooDeep", "inputs[1][1]"),
    ({"a": [1.0, {"b": {1, 2}}]}, veltra.HostTypeError, "VELTRA:python:unsupportedValue", "inputs[1]['a'][1]['b']"),
    ([1.0, b"bytes"], veltra.HostTypeError, "VELTRA:python:unsupportedValue", "inputs[1][1]"),
    ([np.zeros(2, np.complex64)], veltra.HostTypeError, "VELTRA:python:unsupportedDtype", "inputs[1][0]"),
    ({"n": 2 ** 60}, veltra.HostValueError, "VELTRA:python:inexactInteger", "inputs[1]['n']"),
    ({3: 1.0}, veltra.HostTypeError, "VELTRA:python:fieldNameNotText", "inputs[1]"),
]


@pytest.mark.parametrize("value, cls, identifier, where", REFUSED)
def test_values_without_a_host_form_are_refused_naming_where_they_lie(value, cls, identifier, where):
    with pytest.raises(cls) as info:
        echo(value)
    assert info.value.identifier == identifier
    assert info.value.message.startswith(where)
    assert veltra.call("probe", "echo", 2.0) == 2.0  # the interpreter and the host go on


def test_nesting_up_to_the_limit_converts_and_the_same_value_twice_is_not_recursion():
    shared = {"x": 1.0}
    assert echo([shared, shared]) == [shared, shared]
    assert echo(deep(511, 1.0)) == deep(511, 1.0)


class ClearingList(list):
    """Empties another container while it is read, and holds the only reference to its items."""

    def __init__(self, victim):
        super().__init__([1.0])
        self.victim = victim

    def __iter__(self):
        self.victim.clear()
        return super().__iter__()


class RaisingList(list):
    def __iter__(self):
        raise KeyError("raised while converted")


class RaisingDict(dict):
    def __iter__(self):
        raise KeyError("never called: the dict is read through its items")


def test_python_code_run_during_a_conversion_cannot_pull_items_away():
    outer = []
    outer.extend([ClearingList(outer), "kept", np.arange(3.0), {"k": "v" * 1000}])
    back = echo(outer)
    assert outer == []  # emptied while it was converted
    assert len(back) == 4 and back[0] == [1.0] and back[1] == "kept" and back[3] == {"k": "v" * 1000}
    np.testing.assert_array_equal(back[2], [[0.0, 1.0, 2.0]])


@pytest.mark.parametrize("value", [RaisingList([1.0]), [1.0, RaisingList([2.0])], {"a": RaisingList()}])
def test_an_exception_raised_by_python_code_during_a_conversion_propagates_as_itself(value):
    with pytest.raises(KeyError, match="raised while converted"):
        echo(value)


def test_an_int_subclass_is_read_without_calling_its_methods():
    class Sneaky(int):
        def __abs__(self):
            raise AssertionError("called")

        def __index__(self):
            raise AssertionError("called")

    assert echo([Sneaky(3)]) == [3.0]
    assert echo(RaisingDict(a=1.0)) == {"a": 1.0}


def test_a_struct_of_100000_fields_round_trips():
    # Linear in the field count (the benchmark bench/python/conversion_bench.py times it).
    value = {f"f{i}": float(i) for i in range(100_000)}
    assert echo(value) == value


def run_python(script, tmp_path):
    path = tmp_path / "script.py"
    path.write_text(textwrap.dedent(script))
    env = dict(os.environ, VELTRA_TEST_MODULE_DIR=TEST_MODULE_DIR)
    return subprocess.run([sys.executable, str(path)], env=env, capture_output=True, text=True, timeout=120)


PRELUDE = """
import os, sys, threading, time
import veltra
veltra.set_module_path([os.environ["VELTRA_TEST_MODULE_DIR"]])
"""

EXITS = {
    "a daemon thread calling in a loop": """
        started = threading.Event()
        def loop():
            while True:
                veltra.call("probe", "echo", 1.0)
                started.set()
        threading.Thread(target=loop, daemon=True).start()
        started.wait()
        sys.exit(7)
    """,
    "a daemon thread inside a Python callback": """
        inside = threading.Event()
        def slow():
            inside.set()
            time.sleep(0.3)
        threading.Thread(target=lambda: veltra.call("probe", "invoke", slow), daemon=True).start()
        inside.wait()
        sys.exit(7)
    """,
    "a daemon thread returning from a callback as the exit begins": """
        inside = threading.Event()
        threading.Thread(target=lambda: veltra.call("probe", "invoke", inside.set), daemon=True).start()
        inside.wait()
        sys.exit(7)
    """,
    # Past the exit's wait for the host: the thread is stopped in its Python code.
    "a daemon thread running Python in a callback for longer than the exit waits": """
        inside = threading.Event()
        def busy():
            inside.set()
            end = time.time() + 60
            while time.time() < end:
                pass
        threading.Thread(target=lambda: veltra.call("probe", "invoke", busy), daemon=True).start()
        inside.wait()
        sys.exit(7)
    """,
}


def test_exit_with_a_daemon_thread_blocked_inside_a_module_does_not_hang(tmp_path):
    # pixload waits in open() for a writer of the FIFO that never comes: the exit waits for the
    # host a few seconds, then goes on without it.
    fifo = tmp_path / "pipe.tif"
    os.mkfifo(fifo)
    done = run_python(PRELUDE + textwrap.dedent(f"""
        threading.Thread(target=lambda: veltra.pixload.read({str(fifo)!r}), daemon=True).start()
        time.sleep(0.3)
        sys.exit(7)
    """), tmp_path)
    assert done.returncode == 7, done.stderr


@pytest.mark.parametrize("case", list(EXITS))
def test_exit_with_a_daemon_thread_inside_a_call_keeps_its_status(case, tmp_path):
    for _ in range(5 if "longer" not in case else 2):  # the exit races the thread: a few runs each
        done = run_python(PRELUDE + textwrap.dedent(EXITS[case]), tmp_path)
        assert done.returncode == 7, done.stderr
        assert "terminate called" not in done.stderr


def test_fork_while_another_thread_is_inside_a_call(tmp_path):
    done = run_python(PRELUDE + textwrap.dedent("""
        inside, release = threading.Event(), threading.Event()
        def blocking():
            inside.set()
            release.wait(30)
        t = threading.Thread(target=lambda: veltra.call("probe", "invoke", blocking))
        t.start()
        inside.wait()
        pid = os.fork()
        if pid == 0:
            os._exit(0 if veltra.call("probe", "echo", 3.0) == 3.0 else 3)
        status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
        release.set()
        t.join()
        sys.exit(status)
    """), tmp_path)
    assert done.returncode == 0, done.stderr


def test_fork_while_another_thread_makes_and_frees_arrays(tmp_path):
    # The array registry's lock is taken and let go all the time; a child forked meanwhile
    # must not inherit it held. (The module is loaded first: a fork in the middle of another
    # thread's dlopen leaves the child's dynamic loader half done, which no atfork can mend.)
    done = run_python(PRELUDE + textwrap.dedent("""
        veltra.call("probe", "echo", 1.0)
        stop = threading.Event()
        def churn():
            while not stop.is_set():
                veltra.call("probe", "echo", [1.0] * 200)
        t = threading.Thread(target=churn)
        t.start()
        statuses = []
        for _ in range(20):
            pid = os.fork()
            if pid == 0:
                os._exit(0 if veltra.call("probe", "echo", [2.0] * 50) == [2.0] * 50 else 3)
            statuses.append(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
        stop.set()
        t.join()
        sys.exit(max(statuses))
    """), tmp_path)
    assert done.returncode == 0, done.stderr


def tiff(path):
    tifffile.imwrite(os.fsdecode(path), np.arange(12, dtype=np.uint8).reshape(3, 4), photometric="minisblack")
    return path


@pytest.mark.parametrize("name", [b"plain.tif", b"caf\xc3\xa9.tif", b"\xff\xfe latin-1 \xe9.tif", b"\xed\xa0\x80.tif"])
@pytest.mark.parametrize("spelling", [bytes, os.fsdecode])
def test_file_names_are_carried_exactly_in_and_out(tmp_path, name, spelling):
    folder = os.fsencode(tmp_path)
    path = tiff(folder + b"/" + name)
    given = spelling(path)
    image, _, _ = veltra.pixload.read(given)
    np.testing.assert_array_equal(image, np.arange(12).reshape(3, 4))
    assert [d["width"] for d in veltra.tiff.directories(given)] == [4]
    code = spelling(folder + b"/" + name + b".code")
    veltra.packsaver.write_code(code, "x = 1\n")
    with open(os.fsencode(code), "rb") as f:
        assert f.read().startswith(b"x = 1\n")


@pytest.mark.parametrize("command", [["tiff-dirs"], ["pixload"]])
def test_the_program_takes_names_that_are_not_utf8_too(tmp_path, command):
    path = tiff(os.fsencode(tmp_path) + b"/\xff\xfe.tif")
    run = subprocess.run([VELTRA_PROGRAM, *command, path], capture_output=True)
    assert run.returncode == 0, run.stderr
    missing = subprocess.run([VELTRA_PROGRAM, *command, path + b"x"], capture_output=True)
    assert missing.returncode == 1 and b"error: VELTRA:" in missing.stderr


def test_a_missing_non_utf8_name_keeps_its_spelling_in_the_error(tmp_path):
    name = os.fsdecode(os.fsencode(tmp_path) + b"/gone\xff.tif")
    with pytest.raises(FileNotFoundError) as info:
        veltra.tiff.directories(name)
    assert info.value.filename == name


@pytest.mark.parametrize("suffix", ["\udc41", "\ud800", "\udcc3\udca9"])
def test_a_lone_surrogate_that_stands_for_no_byte_is_refused(tmp_path, suffix):
    # \udc41 would be a byte below 0x80; \ud800 is no escape; \udcc3\udca9 would read back as é.
    decoy = tmp_path / "x.tif"
    tiff(decoy)
    with pytest.raises(veltra.HostError):
        veltra.pixload.read(str(tmp_path / "x") + suffix + ".tif")
    with pytest.raises(veltra.HostError):
        veltra.packsaver.write_code(str(tmp_path / "c") + suffix, "x")
    assert sorted(os.listdir(tmp_path)) == ["x.tif"]


def test_write_code_text_with_a_lone_surrogate_is_written_as_replacement_with_a_warning(tmp_path):
    path = tmp_path / "app.code"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        veltra.packsaver.write_code(path, "a = '\udcff'\nb = '\ud83d'\n")
    assert path.read_bytes().startswith("a = '\ufffd'\nb = '\ufffd'\n".encode())
    assert [(w.message.identifier, w.message.arguments) for w in caught] == [
        ("VELTRA:richscript:unpairedSurrogatesReplaced", (str(path), 2))]


def test_bytes_paths_name_the_file_not_its_repr(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    tiff(tmp_path / "x.tif")
    assert len(veltra.tiff.directories(b"x.tif")) == 1
    veltra.packsaver.write_code(b"app.code", "x\n")
    assert sorted(os.listdir(tmp_path)) == ["app.code", "x.tif"]


@pytest.fixture
def image(tmp_path):
    return tiff(tmp_path / "image.tif")


# (what is done, built-in class, identifier)
ERRORS = [
    (lambda p: veltra.pixload.read(p.parent / "missing.tif"), FileNotFoundError, "VELTRA:pictdata:pixload:unableToOpenFile"),
    (lambda p: veltra.tiff.directories(p.parent / "missing.tif"), FileNotFoundError, "VELTRA:tiffgwutils:fileNotFound"),
    (lambda p: veltra.tiff.directories(p.parent), IsADirectoryError, "VELTRA:tiffgwutils:isADirectory"),
    (lambda p: veltra.pixload.read(p, index=5), IndexError, "VELTRA:pictdata:pixload:invalidDirIndex"),
    (lambda p: veltra.pixload.read(p, index=1.0), TypeError, "VELTRA:python:notAnInteger"),
    (lambda p: veltra.pixload.read(p, index=True), TypeError, "VELTRA:python:notAnInteger"),
    (lambda p: veltra.pixload.read(p, offset=8.5), TypeError, "VELTRA:python:notAnInteger"),
    (lambda p: veltra.pixload.read(p, rows=slice(0.5, 2)), TypeError, "VELTRA:python:notAnInteger"),
    (lambda p: veltra.pixload.read(p, cols=(0, 1.5, 3)), TypeError, "VELTRA:python:notAnInteger"),
    (lambda p: veltra.pixload.read(p, rows=slice(2, 1)), ValueError, "VELTRA:python:emptyRegion"),
    (lambda p: veltra.pixload.read(p, rows=[0, 1]), TypeError, "VELTRA:python:badRegion"),
    (lambda p: veltra.call(3), TypeError, "VELTRA:python:notText"),
    (lambda p: veltra.call("probe", "echo", 1.0, outputs=1.0), ValueError, "VELTRA:python:badOutputCount"),
    (lambda p: veltra.call("packsaver", "writeCode", 3.0, "x"), TypeError, "VELTRA:screenforge:packsaver:inputNotText"),
    (lambda p: veltra.call("probe", "echo", {1, 2}), TypeError, "VELTRA:python:unsupportedValue"),
    (lambda p: veltra.tiff.directories(3), TypeError, None),
]


@pytest.mark.parametrize("act, builtin, identifier", ERRORS)
def test_errors_are_pythons_built_in_classes_too(image, act, builtin, identifier):
    with pytest.raises(builtin) as info:
        act(image)
    if identifier is not None:
        assert isinstance(info.value, veltra.HostError)
        assert info.value.identifier == identifier
        assert type(info.value) is veltra.error_class(identifier)


def test_float_where_an_integer_belongs_names_the_argument(image):
    with pytest.raises(TypeError, match="index must be an int, not float"):
        veltra.pixload.read(image, index=2.0)
    with pytest.raises(TypeError, match=r"rows.start must be an int, not float"):
        veltra.pixload.read(image, rows=slice(0.5, 2))


def test_a_wrong_type_found_inside_a_module_says_what_the_module_was_given(image):
    with pytest.raises(TypeError) as info:
        veltra.call("pixload", str(image))  # pixload takes a request struct, not a path
    assert info.value.identifier == "VELTRA:hv:notText"
    assert info.value.__notes__ == ['raised in the module "pixload", called with inputs[0] of type str']


def test_file_errors_are_oserrors_with_errno_and_filename(image):
    missing = str(image.parent / "missing.tif")
    with pytest.raises(FileNotFoundError) as info:
        veltra.pixload.read(missing)
    assert info.value.errno == 2 and info.value.filename == missing
    assert str(info.value).startswith("VELTRA:pictdata:pixload:unableToOpenFile: ")


@pytest.mark.parametrize("cls", [veltra.HostError, veltra.HostFileNotFoundError, veltra.HostPermissionError,
                                 veltra.HostIsADirectoryError, veltra.HostValueError, veltra.HostTypeError,
                                 veltra.HostMemoryError, veltra.HostIndexError])
def test_errors_pickle_whole(cls):
    e = cls("VELTRA:x:y", "text", (1, "f\udcff.tif"))
    back = pickle.loads(pickle.dumps(e))
    assert type(back) is cls
    assert (back.identifier, back.message, back.arguments, str(back)) == (e.identifier, e.message, e.arguments, str(e))


def test_package_error_has_the_class_of_its_identifier():
    e = veltra._veltra.package_error("notAnInteger", "index", "float")
    assert type(e) is veltra.HostTypeError and e.arguments == ("index", "float")
    assert veltra._veltra.package_error("emptyRegion", "rows").arguments == ("rows",)
    # Ints keep their value and sign whatever their size.
    assert veltra._veltra.package_error("callbackResults", 2 ** 63, -1).arguments == (2 ** 63, -1)


def test_version_and_stubs_are_installed():
    assert veltra.__version__ == veltra._veltra.__version__ and veltra.__version__.count(".") == 2
    folder = os.path.dirname(veltra.__file__)
    for stub in ["__init__.pyi", "_errors.pyi", "pixload.pyi", "packsaver.pyi", "tiff.pyi", "soundcodecs.pyi",
                 "moviecodecs.pyi", "py.typed"]:
        assert os.path.exists(os.path.join(folder, stub)), stub
