"""Small TIFF files that declare far more work than they hold, read each way a caller can: the
module's ``veltra.pixload.read``, the library's ``veltra.TiffFile(...).asarray`` and the program
``veltra pixload``. Each row ends in its error or result with its warnings, and the resident
memory its read adds beyond its result stays far below what the file declares. The files are
written by veltra-hostile-tiff, from the makers the C++ hostile table uses. Every read runs in a
fresh process whose peak resident size (``ru_maxrss``) is the measure: a bound on memory, never
on time."""

import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import tifffile

from conftest import TEST_MODULE_DIR, VELTRA_PROGRAM

HOSTILE_TIFF = os.environ["VELTRA_HOSTILE_TIFF"]
MiB = 1 << 20

# Reads one file the way `way` names, after a read of a small good file the same way (so the
# module, its libraries and the decode threads are in place before the peak is taken), and prints
# the outcome, the warnings' identifiers and how far the read raised the process's peak.
READER = """
import json, os, resource, sys, warnings
import veltra

way, good, path, crop = sys.argv[1], sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
veltra.set_module_path([os.environ["VELTRA_TEST_MODULE_DIR"]])
rows, cols = (slice(*crop[0]), slice(*crop[1])) if crop else (None, None)

def read(p, rows=None, cols=None):
    if way == "module":
        return veltra.pixload.read(p, rows=rows, cols=cols)[0]
    with veltra.TiffFile(p) as tif:
        return tif.asarray(0, rows, cols)

read(good)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
outcome = {}
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    try:
        image = read(path, rows, cols)
        growth = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024
        outcome = {"shape": list(image.shape), "dtype": str(image.dtype), "nbytes": image.nbytes,
                   "sum": float(image.sum(dtype="float64"))}
    except veltra.HostError as e:
        growth = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024
        outcome = {"error": e.identifier}
outcome["warnings"] = [getattr(w.message, "identifier", str(w.message)) for w in caught]
outcome["growth"] = growth
print(json.dumps(outcome))
"""

# Runs the program on one file in a fresh process and prints the peak of that one child.
PROGRAM = """
import json, resource, subprocess, sys
run = subprocess.run(sys.argv[1:], capture_output=True, text=True)
print(json.dumps({"status": run.returncode, "stderr": run.stderr,
                  "peak": resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024}))
"""


@pytest.fixture
def hostile(tmp_path):
    """Writes a file of the hostile table; the largest is 256 MiB of tile offsets, removed as the
    test ends (pytest keeps the folders of its last runs)."""
    written = []

    def write(kind, *n):
        path = tmp_path / f"{kind}.tif"
        subprocess.run([HOSTILE_TIFF, kind, str(path), *map(str, n)], check=True)
        written.append(path)
        return path

    yield write
    for path in written:
        path.unlink(missing_ok=True)


# (how the file is written, the crop asked for (zero-based, stop exclusive), the outcome, the
# warnings, what a read that followed the file's declarations would add beyond the result, and the
# bound on what the read may add beyond it)
CASES = [
    # 4096^2 tiles of 16 x 16: 256 MiB of offsets and byte counts. A crop of one tile reads what
    # it needs, and no decoding thread copies the arrays (which cost 1.6 GB and more).
    pytest.param(("many-junk-tiles", 4096), ((16, 32), (32, 48)), {"error": "VELTRA:pictdata:pixload:unableToReadFile"},
                 [], 16 * 4096 ** 2, 64 * MiB, id="16.7 M junk tiles, a crop of one"),
    # 70 x 16,777,000 bilevel pixels, 1.1 GiB as a logical array, in two strips that are not in
    # the file: each strip is judged once, and nothing of the declared output is written.
    pytest.param(("bilevel-past-the-end",), None, {"error": "VELTRA:pictdata:pixload:unableToReadFile"},
                 [], 70 * 16_777_000, 64 * MiB, id="bilevel 70 x 16777000 in strips past the end"),
    # 30,000^2 half floats, 3.4 GiB as single floats, in two strips that do not decode: no uint16
    # array of the whole image is written before it is widened.
    pytest.param(("half-floats", 30000), None, {"error": "VELTRA:pictdata:pixload:unableToReadFile"},
                 [], 4 * 30000 ** 2, 64 * MiB, id="half floats 30000^2 that do not decode"),
    # The same widening with a result: 8192^2 half floats (256 MiB as single floats) of which one
    # strip, 64 rows of ones, is in the file. The read adds about the result, not the 128 MiB of a
    # uint16 intermediate of the whole image besides.
    pytest.param(("half-floats-partly", 8192), None,
                 {"shape": [8192, 8192], "dtype": "float32", "nbytes": 4 * 8192 ** 2, "sum": 64.0 * 8192},
                 ["VELTRA:pictdata:pixload:unreadableData"], 2 * 8192 ** 2, 64 * MiB,
                 id="half floats 8192^2, one strip in the file"),
]


@pytest.fixture
def good(tmp_path):
    path = tmp_path / "good.tif"
    tifffile.imwrite(path, np.arange(64 * 64, dtype=np.uint8).reshape(64, 64), photometric="minisblack",
                     tile=(16, 16), compression="zlib")
    return path


def run_reader(way, good, path, crop):
    env = dict(os.environ, VELTRA_TEST_MODULE_DIR=TEST_MODULE_DIR)
    done = subprocess.run([sys.executable, "-c", READER, way, str(good), str(path), json.dumps(crop)], env=env,
                          capture_output=True, text=True, timeout=240)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.parametrize("way", ["module", "library"])
@pytest.mark.parametrize("fixture, crop, outcome, warns, declared, bound", CASES)
def test_a_file_declaring_huge_work_costs_what_it_holds(hostile, good, way, fixture, crop, outcome, warns, declared,
                                                        bound):
    got = run_reader(way, good, hostile(*fixture), crop)
    growth = got.pop("growth")
    assert got.pop("warnings") == warns
    assert got == outcome
    beyond = growth - outcome.get("nbytes", 0)
    assert beyond < bound, f"the read added {beyond / MiB:.0f} MiB beyond its result ({declared / MiB:.0f} declared)"
    assert bound * 2 <= declared  # the bound shows the point: well below what the declarations cost


def run_program(args):
    done = subprocess.run([sys.executable, "-c", PROGRAM, VELTRA_PROGRAM, "pixload", *args], capture_output=True,
                          text=True, timeout=240)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.parametrize("fixture, crop, outcome, warns, declared, bound", CASES)
def test_the_program_on_a_file_declaring_huge_work_costs_what_it_holds(tmp_path, hostile, good, fixture, crop,
                                                                       outcome, warns, declared, bound):
    args = []
    if crop:
        args = ["--rows", f"{crop[0][0]}:1:{crop[0][1] - 1}", "--cols", f"{crop[1][0]}:1:{crop[1][1] - 1}"]
    npy = tmp_path / "out.npy"
    baseline = run_program([str(good), *args, "--out", str(npy)])
    assert baseline["status"] == 0, baseline["stderr"]
    npy.unlink()
    got = run_program([str(hostile(*fixture)), *args, "--out", str(npy)])
    lines = got["stderr"].splitlines()
    assert [line.split(": ")[1] for line in lines if line.startswith("warning: ")] == warns
    if "error" in outcome:
        errors = [line.split(": ")[1] for line in lines if line.startswith("error: ")]
        assert got["status"] == 1 and errors == [outcome["error"]], got["stderr"]
        assert not npy.exists()
    else:
        assert got["status"] == 0, got["stderr"]
        image = np.load(npy, mmap_mode="r")
        assert [list(image.shape), str(image.dtype), image.nbytes] == [outcome[k] for k in ("shape", "dtype", "nbytes")]
        assert float(image.sum(dtype="float64")) == outcome["sum"]
        del image
        npy.unlink()
    beyond = got["peak"] - baseline["peak"] - outcome.get("nbytes", 0)
    assert beyond < bound, f"the program took {beyond / MiB:.0f} MiB beyond its result ({declared / MiB:.0f} declared)"
