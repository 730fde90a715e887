"""Reads through veltra.TiffFile from several threads at once, progress callbacks, and Ctrl-C."""

import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest
import tifffile

import veltra
from conftest import picture


@pytest.fixture
def tiled(tmp_path):
    path = tmp_path / "tiled.tif"
    data = picture((2, 300, 260), np.uint16)
    tifffile.imwrite(path, data, tile=(64, 64), compression="zlib", photometric="minisblack")
    return path, data


def test_threads_read_at_once_and_agree(tiled):
    path, data = tiled
    windows = [(slice(r, r + 90), slice(c, c + 70, 2)) for r in range(0, 200, 37) for c in range(0, 190, 45)]
    with veltra.TiffFile(path) as tif:
        results = {}

        def read(i):
            rows, cols = windows[i]
            results[i] = tif.asarray(i % 2, rows=rows, cols=cols, maxworkers=1)

        threads = [threading.Thread(target=read, args=(i,)) for i in range(len(windows))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    for i, (rows, cols) in enumerate(windows):
        np.testing.assert_array_equal(results[i], data[i % 2][rows, cols])


def test_a_read_does_not_wait_for_another(tiled):
    # The first read's progress callback waits until a second read on another thread is done:
    # reads that shared a lock would never get there.
    path, data = tiled
    other_done = threading.Event()
    with veltra.TiffFile(path) as tif:
        def other():
            np.testing.assert_array_equal(tif.asarray(1, maxworkers=1), data[1])
            other_done.set()

        waited = []

        def progress(done, total):
            if not waited:
                threading.Thread(target=other).start()
                waited.append(other_done.wait(60))

        np.testing.assert_array_equal(tif.asarray(0, maxworkers=1, progress=progress), data[0])
        assert waited == [True]
        # Nor does a host call wait for a read.
        waited.clear()
        other_done.clear()

        def call_host():
            veltra.call("probe", "echo", 1.0)
            other_done.set()

        def progress_host(done, total):
            if not waited:
                threading.Thread(target=call_host).start()
                waited.append(other_done.wait(60))

        tif.asarray(0, maxworkers=1, progress=progress_host)
        assert waited == [True]


def test_progress_counts_chunks_up_to_the_total(tiled):
    path, data = tiled
    calls = []
    with veltra.TiffFile(path) as tif:
        got = tif.asarray(progress=lambda done, total: calls.append((done, total)))
    np.testing.assert_array_equal(got, data)
    assert calls
    totals = {t for _, t in calls}
    assert len(totals) == 1
    dones = [d for d, _ in calls]
    assert dones == sorted(dones) and dones[-1] == totals.pop()


def test_an_exception_in_progress_cancels_the_read(tiled):
    path, data = tiled

    class Stop(Exception):
        pass

    def progress(done, total):
        raise Stop()

    with veltra.TiffFile(path) as tif:
        with pytest.raises(Stop):
            tif.asarray(progress=progress)
        np.testing.assert_array_equal(tif.asarray(1), data[1])  # the file reads on


CHILD = r"""
import sys, time
import numpy as np
import veltra
tif = veltra.TiffFile(sys.argv[1])
start = time.monotonic()
tif.asarray(slice(None), maxworkers=1)
whole = time.monotonic() - start
print("reading", whole, flush=True)
start = time.monotonic()
try:
    tif.asarray(slice(None), maxworkers=1)
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - start, flush=True)
    print("again", tif.asarray(0, rows=slice(0, 4)).shape, flush=True)
else:
    print("finished", time.monotonic() - start, flush=True)
"""


def test_ctrl_c_interrupts_a_read(tmp_path):
    path = tmp_path / "slow.tif"
    data = (np.random.default_rng(1).integers(0, 4096, (24, 512, 512))).astype(np.uint16)
    tifffile.imwrite(path, data, tile=(128, 128), compression="zlib", photometric="minisblack")
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(path)], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ))
    try:
        first = child.stdout.readline().split()
        assert first[0] == "reading", first
        whole = float(first[1])
        time.sleep(min(0.05, whole / 10))
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline().split()
        latency = time.monotonic() - sent
        assert line[0] == "interrupted", line
        assert float(line[1]) < whole, "the read ran to its end"
        assert latency < max(0.5, whole / 2)
        assert child.stdout.readline().split()[0] == "again"
        assert child.wait(30) == 0
    finally:
        child.kill()
        child.wait()
