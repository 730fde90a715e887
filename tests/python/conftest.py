"""What every Python test shares: the test modules on the module path, TIFF fixtures written
with tifffile, and a check that no host array outlives the test that made it."""

import gc
import os

import numpy as np
import pytest

import tifffile

import veltra

# Set by CTest: the folder of the small test modules (probe echoes, raises and warns).
TEST_MODULE_DIR = os.environ["VELTRA_TEST_MODULE_DIR"]
VELTRA_PROGRAM = os.environ["VELTRA_PROGRAM"]


@pytest.fixture(autouse=True)
def host_arrays_balance():
    veltra.set_module_path([TEST_MODULE_DIR])
    gc.collect()
    before = veltra.live_array_count()
    yield
    gc.collect()
    assert veltra.live_array_count() == before, "host arrays outlived the test"


def reference(path, **kwargs):
    """tifffile's reading of `path` (its series 0 unless told otherwise): the reference."""
    with tifffile.TiffFile(path) as tif:
        return tif.asarray(**kwargs)


def picture(shape, dtype):
    """A test image: distinct, reproducible values of every dtype the reader gives."""
    values = np.indices(shape).sum(axis=0) * 37 + np.arange(shape[-1])
    if np.dtype(dtype).kind == "f":
        return (values / 7.0).astype(dtype)
    if np.dtype(dtype) == np.bool_:
        return values % 3 == 0
    return (values % (np.iinfo(dtype).max // 2 + 1)).astype(dtype)
