"""veltra._veltra.TiffHandle, the reader under veltra's TiffFile, against tifffile: pages and
their descriptions, regions of one page or a stack in C or F order, into a new array or the
caller's, from a path or from bytes, from several threads at once, and its errors."""

import os
import signal
import threading

import numpy as np
import pytest
import tifffile

import veltra
from veltra import _veltra

from test_pixload import LAYOUTS, picture, write


def expected_pages(path):
    """Every page as (rows, cols, samples), as tifffile decodes it."""
    with tifffile.TiffFile(path) as tif:
        pages = []
        for page in tif.pages:
            a = page.asarray()
            if page.planarconfig == 2 and a.ndim == 3:  # tifffile gives separate planes first
                a = np.moveaxis(a, 0, -1)
            pages.append(a.reshape(page.imagelength, page.imagewidth, -1))
        return pages


# The module's layouts, and half floats, which read as singles.
HANDLE_LAYOUTS = LAYOUTS + [dict(dtype=np.float16, shape=(40, 30), photometric="minisblack", rowsperstrip=8,
                                 compression="zlib")]


@pytest.fixture(params=range(len(HANDLE_LAYOUTS)), ids=lambda i: f"layout{i}")
def layout_file(request, tmp_path):
    return write(tmp_path / "image.tif", HANDLE_LAYOUTS[request.param])


REGIONS = [
    ((0, None, 1), (0, None, 1)),  # whole
    ((3, 29, 4), (1, None, 3)),  # steps on both axes
    ((5, 6, 1), (7, 8, 1)),  # one pixel
]


def bounded(axis, extent):
    start, stop, step = axis
    return (start, extent if stop is None else min(stop, extent), step)


@pytest.mark.parametrize("order", ["C", "F", "P"])
def test_every_layout_and_region_reads_as_tifffile_reads_it(layout_file, order):
    (page,) = expected_pages(layout_file)
    if page.dtype == np.float16:
        page = page.astype(np.float32)
    handle = _veltra.TiffHandle(os.fspath(layout_file))
    d = handle.describe(0)
    assert d["shape"] == page.shape and np.dtype(d["dtype"]) == page.dtype
    for rows, cols in REGIONS:
        r, c = bounded(rows, page.shape[0]), bounded(cols, page.shape[1])
        got = handle.read([d["offset"]], r, c, order)
        want = page[slice(*r), slice(*c)]
        if order == "P":  # samples first, each plane row-major
            want = np.moveaxis(want, -1, 0)
        assert got.shape == (1,) + want.shape
        assert got.flags.c_contiguous if order in "CP" else got[0].flags.f_contiguous
        np.testing.assert_array_equal(got[0], want)


def test_a_stack_reads_as_its_pages_one_by_one_and_into_the_callers_array(tmp_path):
    stack = picture((12, 20, 16), np.uint16)
    path = tmp_path / "stack.tif"
    tifffile.imwrite(path, stack, photometric="minisblack", compression="zlib")
    handle = _veltra.TiffHandle(os.fspath(path))
    assert handle.page_count() == 12
    offsets = [handle.describe(i)["offset"] for i in range(12)]
    whole = handle.read(offsets, (0, 20, 1), (0, 16, 1))
    np.testing.assert_array_equal(whole[..., 0], stack)
    for i in (0, 5, 11):
        np.testing.assert_array_equal(handle.read([offsets[i]], (0, 20, 1), (0, 16, 1))[0], whole[i])
    for order, out in [("C", np.full((12, 10, 4, 1), 7, np.uint16)),
                       ("F", np.full((10, 4, 1, 12), 7, np.uint16, order="F").transpose(3, 0, 1, 2))]:
        result = handle.read(offsets, (1, 20, 2), (0, 16, 4), order, out)
        assert np.shares_memory(result, out)
        np.testing.assert_array_equal(out[..., 0], stack[:, 1::2, ::4])
    with pytest.raises(ValueError):
        handle.read(offsets, (0, 20, 1), (0, 16, 1), "C", np.zeros((12, 20, 16, 1), np.uint8))


def test_descriptions_name_what_a_page_reads_as(tmp_path):
    path = tmp_path / "pyramid.tif"
    base = picture((64, 48, 3), np.uint8)
    with tifffile.TiffWriter(path) as tif:
        tif.write(base, photometric="rgb", tile=(16, 16), subifds=1, compression="zlib")
        tif.write(base[::2, ::2], photometric="rgb", subfiletype=1, rowsperstrip=8)
        tif.write(picture((8, 8), np.uint8) % 16, photometric="palette", colormap=np.arange(3 * 256, dtype=np.uint16).reshape(3, 256))
    handle = _veltra.TiffHandle(os.fspath(path))
    assert handle.page_count() == 2
    first = handle.describe(0)
    assert first["index"] == 0 and first["is_tiled"] and first["tile_shape"] == (16, 16)
    assert first["chunk_shape"] == (16, 16) and first["rows_per_strip"] is None
    assert first["compression"] == 8 and first["photometric"] == 2 and first["colormap"] is None
    (sub,) = first["subifds"]
    level = handle.describe_offset(sub)
    assert level["index"] is None and level["subfile_type"] == 1 and level["shape"] == (32, 24, 3)
    assert level["rows_per_strip"] == 8 and level["chunk_shape"] == (8, 24)
    np.testing.assert_array_equal(handle.read([sub], (0, 32, 1), (0, 24, 1))[0], base[::2, ::2])
    palette = handle.describe(1)
    assert palette["colormap"].shape == (256, 3) and palette["colormap"].dtype == np.uint16
    assert palette["colormap"][5].tolist() == [5, 261, 517]
    with pytest.raises(IndexError):
        handle.describe(2)
    with pytest.raises(IndexError):
        handle.describe(-1)


def test_bytes_read_as_the_file_does_and_stay_referenced(tmp_path):
    path = write(tmp_path / "image.tif", LAYOUTS[1])
    (page,) = expected_pages(path)
    handle = _veltra.TiffHandle(bytearray(path.read_bytes()))
    offset = handle.describe(0)["offset"]
    np.testing.assert_array_equal(handle.read([offset], (0, 40, 1), (0, 30, 1))[0], page)


def test_closing_is_idempotent_and_later_calls_fail_as_on_a_closed_file(tmp_path):
    handle = _veltra.TiffHandle(os.fspath(write(tmp_path / "image.tif", LAYOUTS[0])))
    handle.close()
    handle.close()
    for call in (handle.page_count, lambda: handle.describe(0), lambda: handle.describe_offset(8),
                 lambda: handle.read([8], (0, 1, 1), (0, 1, 1)), lambda: handle.tags(8)):
        with pytest.raises(ValueError, match="I/O operation on closed file"):
            call()


def test_errors_and_warnings_come_as_the_modules_do(tmp_path):
    # A missing file has the one identifier every open outside the module's gives it.
    with pytest.raises(FileNotFoundError) as missing:
        _veltra.TiffHandle(os.fspath(tmp_path / "missing.tif"))
    assert missing.value.identifier == "VELTRA:tiffgwutils:fileNotFound"
    with pytest.raises(IsADirectoryError):
        _veltra.TiffHandle(os.fspath(tmp_path))
    path = write(tmp_path / "image.tif", LAYOUTS[0])
    handle = _veltra.TiffHandle(os.fspath(path))
    with pytest.raises(veltra.HostError) as bad:
        handle.describe_offset(10**9)
    assert bad.value.identifier == "VELTRA:tiffgwutils:libtiffError"
    # The file cut short in its last strips: zeros there and the module's warning; cut before
    # its first, the module's error.
    image = picture((40, 30), np.uint8)
    tifffile.imwrite(path, image, photometric="minisblack", rowsperstrip=4)
    with tifffile.TiffFile(path) as tif:
        strips = tif.pages[0].dataoffsets
    data = path.read_bytes()
    assert max(strips) > tifffile.TiffFile(path).pages[0].offset, "the directory comes first"
    handle = _veltra.TiffHandle(data[: strips[-2]])
    offset = handle.describe(0)["offset"]
    with pytest.warns(veltra.HostWarning) as warned:
        got = handle.read([offset], (0, 40, 1), (0, 30, 1))
    assert [w.message.identifier for w in warned] == ["VELTRA:pictdata:pixload:unreadableData"]
    np.testing.assert_array_equal(got[0, :32, :, 0], image[:32])
    assert not got[0, 32:].any()
    handle = _veltra.TiffHandle(data[: strips[0]])
    with pytest.raises(veltra.HostError) as unread:
        handle.read([offset], (0, 40, 1), (0, 30, 1))
    assert unread.value.identifier == "VELTRA:pictdata:pixload:unableToReadFile"


def test_progress_is_called_and_its_exception_cancels_the_read(tmp_path):
    stack = picture((64, 64, 64), np.uint8)
    path = tmp_path / "stack.tif"
    tifffile.imwrite(path, stack, photometric="minisblack", compression="zlib", rowsperstrip=4)
    handle = _veltra.TiffHandle(os.fspath(path))
    offsets = [handle.describe(i)["offset"] for i in range(64)]
    calls = []
    result = handle.read(offsets, (0, 64, 1), (0, 64, 1), progress=lambda done, total: calls.append((done, total)))
    np.testing.assert_array_equal(result[..., 0], stack)
    assert calls and all(0 <= d <= t for d, t in calls)

    class Stop(Exception):
        pass

    def stop(done, total):
        raise Stop

    for workers in (1, 4):
        with pytest.raises(Stop):
            handle.read(offsets, (0, 64, 1), (0, 64, 1), maxworkers=workers, progress=stop)


def test_ctrl_c_during_a_read_raises_keyboard_interrupt(tmp_path):
    stack = picture((200, 64, 64), np.uint8)
    path = tmp_path / "stack.tif"
    tifffile.imwrite(path, stack, photometric="minisblack", compression="zlib", rowsperstrip=1)
    handle = _veltra.TiffHandle(os.fspath(path))
    offsets = [handle.describe(i)["offset"] for i in range(200)] * 100
    started = threading.Event()

    def interrupt():  # once the read is under way
        started.wait(10)
        os.kill(os.getpid(), signal.SIGINT)

    killer = threading.Thread(target=interrupt)
    killer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            handle.read(offsets, (0, 64, 1), (0, 64, 1), progress=lambda done, total: started.set())
    finally:
        started.set()
        killer.join()


def test_several_threads_read_one_handle_at_once(tmp_path):
    stack = picture((16, 96, 80), np.uint16)
    path = tmp_path / "stack.tif"
    tifffile.imwrite(path, stack, photometric="minisblack", compression="zlib", tile=(32, 32))
    handle = _veltra.TiffHandle(os.fspath(path))
    offsets = [handle.describe(i)["offset"] for i in range(16)]
    failures = []

    def reader(k):
        try:
            for i in range(20):
                page = (k + i) % 16
                got = handle.read([offsets[page]], (k, 96, 1 + k % 3), (0, 80, 1), "CF"[i % 2])
                np.testing.assert_array_equal(got[0, ..., 0], stack[page, k :: 1 + k % 3])
        except Exception as e:  # noqa: BLE001 - reported below
            failures.append(e)

    threads = [threading.Thread(target=reader, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not failures


def test_a_fork_while_another_thread_reads_leaves_the_child_able_to_read(tmp_path):
    stack = picture((32, 256, 256), np.uint8)
    path = tmp_path / "stack.tif"
    tifffile.imwrite(path, stack, photometric="minisblack", compression="zlib", rowsperstrip=16)
    handle = _veltra.TiffHandle(os.fspath(path))
    offsets = [handle.describe(i)["offset"] for i in range(32)]
    stop = threading.Event()

    def busy():
        while not stop.is_set():
            handle.read(offsets, (0, 256, 1), (0, 256, 1), maxworkers=4)

    reader = threading.Thread(target=busy)
    reader.start()
    try:
        for _ in range(3):
            pid = os.fork()
            if pid == 0:  # the child: its first read, on a handle of its own, must work
                ok = False
                try:
                    child = _veltra.TiffHandle(os.fspath(path))
                    got = child.read([child.describe(5)["offset"]], (0, 256, 1), (0, 256, 1), maxworkers=4)
                    ok = bool(np.array_equal(got[0, ..., 0], stack[5]))
                finally:
                    os._exit(0 if ok else 1)
            deadline = 20.0
            waited = 0.0
            while True:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    break
                if waited > deadline:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                    pytest.fail("the child hung at its first read")
                threading.Event().wait(0.05)
                waited += 0.05
            assert os.waitstatus_to_exitcode(status) == 0
    finally:
        stop.set()
        reader.join()
