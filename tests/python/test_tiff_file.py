"""veltra.TiffFile's pages, keys, regions, outputs, tags and arguments against tifffile and numpy."""

import contextlib
import io
import pickle
import warnings

import numpy as np
import pytest
import tifffile

import veltra
from conftest import picture, reference

LAYOUTS = [
    dict(dtype=np.uint8, shape=(40, 30, 3), photometric="rgb"),
    dict(dtype=np.uint8, shape=(40, 30, 3), photometric="rgb", tile=(16, 16), compression="zlib"),
    dict(dtype=np.uint16, shape=(40, 30), photometric="minisblack", compression="zlib", rowsperstrip=7),
    dict(dtype=np.int16, shape=(33, 17), photometric="minisblack", rowsperstrip=5),
    dict(dtype=np.uint8, shape=(3, 40, 30), photometric="rgb", planarconfig="separate"),
    dict(dtype=np.uint16, shape=(3, 40, 32), photometric="rgb", planarconfig="separate", tile=(16, 16)),
    dict(dtype=np.float32, shape=(40, 30), photometric="minisblack", tile=(16, 16)),
    dict(dtype=np.float64, shape=(20, 10), photometric="minisblack"),
    dict(dtype=np.uint32, shape=(20, 10), photometric="minisblack", compression="zlib", predictor=True),
    dict(dtype=np.bool_, shape=(21, 19), photometric="minisblack"),
]


@contextlib.contextmanager
def warnings_recorded():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        yield caught


def write_stack(path, count=5, layout=LAYOUTS[2]):
    layout = dict(layout)
    data = picture((count,) + layout.pop("shape"), layout.pop("dtype"))
    with tifffile.TiffWriter(path) as tif:
        for page in data:
            tif.write(page, metadata=None, **layout)
    return data


@pytest.fixture(params=range(len(LAYOUTS)), ids=lambda i: f"layout{i}")
def layout_file(request, tmp_path):
    layout = dict(LAYOUTS[request.param])
    path = tmp_path / "image.tif"
    tifffile.imwrite(path, picture(layout.pop("shape"), layout.pop("dtype")), **layout)
    return path


def test_pages_describe_as_tifffile(layout_file):
    with tifffile.TiffFile(layout_file) as reference, veltra.TiffFile(layout_file) as tif:
        assert len(tif.pages) == len(reference.pages)
        for page, expected in zip(tif.pages, reference.pages):
            assert (page.index, page.offset, page.shape, page.dtype, page.axes, page.is_tiled,
                    page.compression, page.photometric) == (
                expected.index, expected.offset, expected.shape, expected.dtype, expected.axes, expected.is_tiled,
                int(expected.compression), int(expected.photometric))
            assert (page.imagewidth, page.imagelength, page.samplesperpixel, page.bitspersample, page.planarconfig) == (
                expected.imagewidth, expected.imagelength, expected.samplesperpixel, expected.bitspersample,
                int(expected.planarconfig))
            if page.is_tiled:
                assert (page.tilelength, page.tilewidth) == (expected.tilelength, expected.tilewidth)
            else:
                assert page.rowsperstrip == expected.rowsperstrip
            np.testing.assert_array_equal(page.asarray(), expected.asarray())


def test_pixels_in_both_orders(layout_file):
    expected = reference(layout_file)
    with veltra.TiffFile(layout_file) as tif:
        c = tif.asarray()
        f = tif.asarray(order="F")
    assert c.flags.c_contiguous and c.dtype == expected.dtype
    np.testing.assert_array_equal(c, expected)
    np.testing.assert_array_equal(f, expected)


REGIONS = [
    (slice(3, 20), slice(None, None, 2)),
    (range(0, 40, 7), range(5, 6)),      # ranges select as slices do (not as numpy's index arrays)
    (slice(-10, None), slice(-3, -1)),
    (slice(None, None, -1), slice(25, 2, -3)),
    (5, slice(None)),
    (slice(None), -1),
    (-40, 0),
    (slice(100, 200), slice(None)),      # empty, as numpy gives it
    (slice(10, 5), slice(None)),
    (np.int64(4), slice(np.int32(1), np.int16(9))),
]


@pytest.mark.parametrize("rows, cols", REGIONS)
@pytest.mark.parametrize("layout", [1, 4, 5], ids=lambda i: f"layout{i}")
def test_regions_are_numpy_slicing(tmp_path, layout, rows, cols):
    options = dict(LAYOUTS[layout])
    path = tmp_path / "image.tif"
    tifffile.imwrite(path, picture(options.pop("shape"), options.pop("dtype")), **options)
    whole = reference(path)
    with veltra.TiffFile(path) as tif:
        page = tif.pages[0]
        rows_np, cols_np = (slice(r.start, r.stop, r.step) if isinstance(r, range) else r for r in (rows, cols))
        expected = whole[rows_np, cols_np] if page.axes != "SYX" else whole[:, rows_np, cols_np]
        for order in "CF":
            got = page.asarray(rows, cols, order=order)
            assert got.shape == expected.shape
            np.testing.assert_array_equal(got, expected)
        # Slices of plain ints take a shorter way than those of numpy's ints: the same array.
        numpy_bounds = [slice(*(None if v is None else np.int64(v) for v in (s.start, s.stop, s.step)))
                        if isinstance(s, slice) else s for s in (rows, cols)]
        short, general = page.asarray(rows, cols), page.asarray(*numpy_bounds)
        assert [(a.shape, a.strides, a.dtype, a.flags.c_contiguous, a.flags.writeable) for a in (short, general)] == [
            (general.shape, general.strides, general.dtype, True, True)] * 2
        np.testing.assert_array_equal(short, general)


KEYS = [0, -1, 3, slice(1, 4), slice(None, None, -2), range(0, 5, 2), [4, 0, 0], (1, 2), np.int64(2), np.array([3, 1])]


@pytest.mark.parametrize("key", KEYS, ids=repr)
def test_keys_as_tifffile(tmp_path, key):
    path = tmp_path / "stack.tif"
    write_stack(path)
    expected = reference(path, key=key)
    for got in (veltra.read_tiff(path, key=key), veltra.TiffFile(path).asarray(key)):
        assert got.shape == expected.shape
        np.testing.assert_array_equal(got, expected)
    with veltra.TiffFile(path) as tif:
        region = tif.asarray(key, rows=slice(2, 30, 3), cols=-2)
    np.testing.assert_array_equal(region, expected[..., 2:30:3, -2])


def test_out_is_filled_in_place(tmp_path):
    path = tmp_path / "stack.tif"
    data = write_stack(path)
    with veltra.TiffFile(path) as tif:
        out = np.full((5, 40, 30), 7, np.uint16)
        assert tif.asarray(slice(None), out=out) is out
        np.testing.assert_array_equal(out, data)
        window = np.zeros((2, 10, 5), np.uint16)[:, :, :]
        assert tif.asarray([4, 1], rows=slice(None, 10), cols=slice(0, 10, 2), out=window) is window
        np.testing.assert_array_equal(window, data[[4, 1], :10, 0:10:2])
        strided = np.zeros((40, 60), np.uint16)[:, ::2]      # not contiguous: filled through a copy
        assert tif.asarray(3, out=strided) is strided
        np.testing.assert_array_equal(strided, data[3])


@pytest.mark.parametrize("out, builtin, key", [
    (np.zeros((40, 30), np.uint8), ValueError, "outMismatch"),
    (np.zeros((30, 40), np.uint16), ValueError, "outMismatch"),
    (np.zeros((40, 30), np.uint16)[None], ValueError, "outMismatch"),
    ([[0] * 30] * 40, TypeError, "badOut"),
])
def test_bad_out(tmp_path, out, builtin, key):
    path = tmp_path / "stack.tif"
    write_stack(path)
    with veltra.TiffFile(path) as tif, pytest.raises(builtin) as info:
        tif.asarray(0, out=out)
    assert info.value.identifier == f"VELTRA:python:{key}"


def test_read_only_out_is_refused(tmp_path):
    path = tmp_path / "stack.tif"
    write_stack(path)
    out = np.zeros((40, 30), np.uint16)
    out.flags.writeable = False
    with veltra.TiffFile(path) as tif, pytest.raises(ValueError) as info:
        tif.asarray(0, out=out)
    assert info.value.identifier == "VELTRA:python:outReadOnly"


@pytest.mark.parametrize("call, builtin, key, named", [
    (lambda t: t.asarray(1.0), TypeError, "badKey", None),
    (lambda t: t.asarray(True), TypeError, "notAnInteger", "key"),
    (lambda t: t.asarray("2"), TypeError, "badKey", None),
    (lambda t: t.asarray([0, 1.5]), TypeError, "notAnInteger", "key"),
    (lambda t: t.asarray(5), IndexError, "pageOutOfRange", None),
    (lambda t: t.asarray(-6), IndexError, "pageOutOfRange", None),
    (lambda t: t.asarray(slice(3, 3)), ValueError, "noPages", None),
    (lambda t: t.asarray(slice(0, 2, 0)), ValueError, "zeroStep", "key"),
    (lambda t: t.asarray(slice(0.5, 2)), TypeError, "notAnInteger", "key"),
    (lambda t: t.asarray(0, rows=1.5), TypeError, "badAxis", "rows"),
    (lambda t: t.asarray(0, rows=True), TypeError, "badAxis", "rows"),
    (lambda t: t.asarray(0, cols=slice(0.5, 10)), TypeError, "notAnInteger", "cols"),
    (lambda t: t.asarray(0, cols=slice(0, 10, False)), TypeError, "notAnInteger", "cols"),
    (lambda t: t.asarray(0, rows=[1, 2]), TypeError, "badAxis", "rows"),
    (lambda t: t.asarray(0, rows=40), IndexError, "axisIndexOutOfRange", "rows"),
    (lambda t: t.asarray(0, cols=-31), IndexError, "axisIndexOutOfRange", "cols"),
    (lambda t: t.asarray(0, cols=slice(None, None, 0)), ValueError, "zeroStep", "cols"),
    (lambda t: t.asarray(order="K"), ValueError, "badOrder", None),
    (lambda t: t.asarray(maxworkers=0), ValueError, "badMaxworkers", None),
    (lambda t: t.asarray(maxworkers=2.0), TypeError, "notAnInteger", "maxworkers"),
    (lambda t: t.asarray(progress=3), TypeError, "notCallable", "progress"),
    (lambda t: t.asarray(series=1), IndexError, "seriesOutOfRange", None),
    (lambda t: t.asarray(series=0.0), TypeError, "notAnInteger", "series"),
    (lambda t: t.asarray(level=1), IndexError, "levelOutOfRange", None),
    (lambda t: t.pages[7], IndexError, "pageOutOfRange", None),
    (lambda t: t.pages[1.0], TypeError, "notAnInteger", "key"),
    (lambda t: veltra.TiffFile(12), TypeError, "badSource", None),
])
def test_bad_arguments_raise_builtins_naming_the_argument(tmp_path, call, builtin, key, named):
    path = tmp_path / "stack.tif"
    write_stack(path)
    with veltra.TiffFile(path) as tif, pytest.raises(builtin) as info:
        call(tif)
    assert isinstance(info.value, veltra.HostError)
    assert info.value.identifier == f"VELTRA:python:{key}"
    if named:
        assert info.value.arguments[0] == named and named in info.value.message


def test_pages_of_other_shapes_do_not_stack(tmp_path):
    path = tmp_path / "mixed.tif"
    with tifffile.TiffWriter(path) as tif:
        tif.write(np.zeros((10, 10), np.uint8))
        tif.write(np.zeros((10, 12), np.uint8))
    with veltra.TiffFile(path) as tif, pytest.raises(ValueError) as info:
        tif.asarray([0, 1])
    assert info.value.identifier == "VELTRA:python:pagesDiffer"


@pytest.mark.parametrize("source", [bytes, bytearray, memoryview, lambda raw: np.frombuffer(raw, np.uint8), io.BytesIO])
def test_file_in_memory(tmp_path, source):
    path = tmp_path / "stack.tif"
    data = write_stack(path)
    raw = path.read_bytes()
    with veltra.TiffFile(source(raw)) as tif:
        assert tif.path is None and tif.filename == ""
        np.testing.assert_array_equal(tif.asarray(), data)
        np.testing.assert_array_equal(tif.pages[2].asarray(rows=slice(5, 9)), data[2, 5:9])


def test_path_like_sources(tmp_path):
    path = tmp_path / "stack.tif"
    data = write_stack(path)

    class Named:
        def __fspath__(self):
            return str(path).encode()

    for source in (path, str(path), Named()):
        with veltra.TiffFile(source) as tif:
            np.testing.assert_array_equal(tif.asarray(), data)
            assert tif.filename == "stack.tif"


def test_missing_file_is_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        veltra.TiffFile(tmp_path / "none.tif")
    with pytest.raises(FileNotFoundError):
        veltra.read_tiff(tmp_path / "none.tif")


def test_closed_file_refuses_reads(tmp_path):
    path = tmp_path / "stack.tif"
    write_stack(path)
    tif = veltra.TiffFile(path)
    page = tif.pages[0]
    tif.close()
    tif.close()
    assert tif.closed
    assert page.shape == (40, 30)
    with pytest.raises(ValueError):
        page.asarray()


def test_subifds_are_pages(tmp_path):
    path = tmp_path / "pyramid.tif"
    base = picture((64, 48), np.uint16)
    with tifffile.TiffWriter(path) as tif:
        tif.write(base, subifds=2, tile=(16, 16))
        tif.write(base[::2, ::2], tile=(16, 16), subfiletype=1)
        tif.write(base[::4, ::4], tile=(16, 16), subfiletype=1)
    with tifffile.TiffFile(path) as reference, veltra.TiffFile(path) as tif:
        page = tif.pages[0]
        assert [p.offset for p in page.subifds] == list(reference.pages[0].subifds)
        assert page.subifd_offsets == tuple(reference.pages[0].subifds)
        assert [p.index for p in page.subifds] == [(0, 0), (0, 1)]
        assert all(p.is_subifd and p.is_reduced for p in page.subifds)
        np.testing.assert_array_equal(page.subifds[1].asarray(), base[::4, ::4])
        np.testing.assert_array_equal(page.subifds[0].asarray(rows=slice(-4, None)), base[::2, ::2][-4:])


def tifffile_value(tag):
    value = tag.value
    if isinstance(value, tuple) and len(value) == 1:
        value = value[0]
    if tag.dtype == 5 or tag.dtype == 10:   # rationals as floats
        flat = np.asarray(value, float).reshape(-1, 2)
        value = tuple(n / d for n, d in flat) if len(flat) > 1 else flat[0][0] / flat[0][1]
    if hasattr(value, "value") and not isinstance(value, (int, float, str, bytes)):
        value = int(value)
    return value


def comparable(value):
    if isinstance(value, np.ndarray):
        return tuple(value.ravel().tolist())
    if isinstance(value, (tuple, list)):
        return tuple(int(v) if hasattr(v, "value") else v for v in np.asarray(value).ravel().tolist())
    return value


def test_tags_as_tifffile(tmp_path):
    path = tmp_path / "tagged.tif"
    tifffile.imwrite(path, picture((20, 16, 3), np.uint8), photometric="rgb", description="a picture",
                     software="veltra tests", datetime="2026:12:31 12:00:00", resolution=(300, 150),
                     extratags=[(65000, "H", 3, (1, 2, 3), True), (65001, "s", 0, "private", True),
                                (65002, "I", 20, tuple(range(20)), True)])
    with tifffile.TiffFile(path) as reference, veltra.TiffFile(path) as tif:
        tags = tif.pages[0].tags
        expected = reference.pages[0].tags
        assert [c for c, _, _ in tags.codes()] == [t.code for t in expected.values()]
        seen = {}
        for tag in expected.values():   # tifffile writes its shape metadata as a second ImageDescription
            nth = seen[tag.code] = seen.get(tag.code, -1) + 1
            assert comparable(tags.valueof(tag.code, index=nth)) == comparable(tifffile_value(tag)), tag.name
        assert tif.pages[0].description1 == '{"shape": [20, 16, 3]}'
        assert tags["ImageDescription"] == tags[270] == "a picture" == tif.pages[0].description
        assert tif.pages[0].software == "veltra tests"
        assert tags[65002].shape == (20,)
        assert tags[65000] == (1, 2, 3)
        assert tags.get("NoSuchTag") is None and 65003 not in tags


@pytest.mark.parametrize("replace", [True, False])
def test_tags_come_from_the_open_file(tmp_path, replace):
    # A name replaced or removed after the open does not change what the open file's tags say.
    path = tmp_path / "first.tif"
    tifffile.imwrite(path, picture((8, 8), np.uint8), description="first", software="one")
    with veltra.TiffFile(path) as tif:
        if replace:
            other = tmp_path / "second.tif"
            tifffile.imwrite(other, picture((8, 8), np.uint8), description="second, a longer one", software="two")
            other.replace(path)
        else:
            path.unlink()
        page = tif.pages[0]
        assert page.description == "first" and page.software == "one"
        tags = page.tags
        assert len(tags) == len(list(tags)) and tags["Software"] == tags[305] == "one"


def test_geotiff_as_tifffile(tmp_path):
    path = tmp_path / "geo.tif"
    keys = (1, 1, 0, 5, 1024, 0, 1, 2, 1025, 0, 1, 1, 2048, 0, 1, 4326, 2049, 34737, 7, 0, 2057, 34736, 1, 0)
    tifffile.imwrite(path, picture((20, 16), np.float32), extratags=[
        (34735, "H", len(keys), keys, True),
        (34736, "d", 1, (6378137.0,), True),
        (34737, "s", 0, "WGS 84|", True),
        (33550, "d", 3, (0.5, 0.25, 0.0), True),
        (33922, "d", 6, (0.0, 0.0, 0.0, 10.0, 50.0, 0.0), True),
        (42113, "s", 0, "-9999", True),
        (42112, "s", 0, "<GDALMetadata><Item name=\"a\">1</Item></GDALMetadata>", True),
    ], metadata=None)
    with tifffile.TiffFile(path) as reference, veltra.TiffFile(path) as tif:
        geo = tif.pages[0].geotiff
        expected = {k: int(v) if hasattr(v, "value") else v for k, v in reference.pages[0].geotiff_tags.items()}
        assert {k: v for k, v in geo.items() if not k.startswith("GDAL")} == expected
        assert geo["GTModelTypeGeoKey"] == 2 and geo["GeogCitationGeoKey"] == "WGS 84"
        assert geo["GDAL_NODATA"] == "-9999" == reference.pages[0].tags["GDAL_NODATA"].value.rstrip("\0")
        assert geo["GDAL_METADATA"].startswith("<GDALMetadata>")
        assert tif.geotiff_metadata == geo
        tags = tif.pages[0].tags
        assert tuple(np.ravel(tags["GeoKeyDirectoryTag"])) == tuple(np.ravel(tags[34735])) == keys  # tifffile's name
        assert veltra.TiffFile(tmp_path / "geo.tif").pages[0].geotiff is not None
    plain = tmp_path / "plain.tif"
    tifffile.imwrite(plain, np.zeros((4, 4), np.uint8))
    assert veltra.TiffFile(plain).pages[0].geotiff is None


def test_errors_pickle_with_their_identifier(tmp_path):
    path = tmp_path / "stack.tif"
    write_stack(path)
    with veltra.TiffFile(path) as tif, pytest.raises(IndexError) as info:
        tif.asarray(9)
    again = pickle.loads(pickle.dumps(info.value))
    assert type(again) is type(info.value)
    assert (again.identifier, again.message, again.arguments) == (
        info.value.identifier, info.value.message, info.value.arguments)


@pytest.mark.parametrize("order", "CF")
def test_large_planar_pages_as_tifffile(tmp_path, order):
    # Planes written whole by the reader (C) or seen through the module's layout (F), on several
    # decode threads and on one, give tifffile's array; a C-contiguous out is filled in place.
    path = tmp_path / "planes.tif"
    data = picture((3, 300, 500), np.float32)
    tifffile.imwrite(path, data, photometric="rgb", planarconfig="separate", rowsperstrip=64)
    with veltra.TiffFile(path) as tif:
        for maxworkers in (None, 1):
            got = tif.asarray(0, order=order, maxworkers=maxworkers)
            np.testing.assert_array_equal(got, data)
            assert got.flags.c_contiguous == (order == "C")
        out = np.full(data.shape, 7, np.float32)
        assert tif.asarray(0, out=out) is out
        np.testing.assert_array_equal(out, data)
        np.testing.assert_array_equal(tif.asarray(0, rows=slice(7, None, 3), cols=-5), data[:, 7::3, -5])


@pytest.mark.parametrize("order", ["C", "F"])
@pytest.mark.parametrize("layout", [
    dict(shape=(1024, 1024), dtype=np.uint16, tile=(256, 256), compression="zlib"),   # 2 MiB, tile 5 broken
    dict(shape=(3, 512, 512, 3), dtype=np.uint8, photometric="rgb"),                  # a stack read straight in
], ids=["broken tile", "stack"])
def test_outputs_in_kept_blocks_hold_only_the_read(tmp_path, order, layout):
    # Outputs of a few MiB reuse the memory of earlier ones: a read after another of its size
    # gives what a read into zeros gives, a chunk that cannot be read as zeros.
    layout = dict(layout)
    shape, dtype = layout.pop("shape"), layout.pop("dtype")
    full, path = tmp_path / "full.tif", tmp_path / "read.tif"
    tifffile.imwrite(full, np.full(shape, np.iinfo(dtype).max, dtype), **layout)
    tifffile.imwrite(path, picture(shape, dtype), **layout)
    if "tile" in layout:
        with tifffile.TiffFile(path) as t:
            at, count = t.pages[0].dataoffsets[5], t.pages[0].databytecounts[5]
        data = bytearray(path.read_bytes())
        data[at:at + count] = b"\xab" * count
        path.write_bytes(bytes(data))
    with veltra.TiffFile(path) as tif:
        into = np.zeros(tif.series[0].shape, dtype)
        with warnings_recorded():
            expected = tif.asarray(out=into)
    before = veltra.read_tiff(full, order=order)
    address = before.__array_interface__["data"][0]
    del before
    with warnings_recorded() as caught:
        got = veltra.read_tiff(path, order=order)
    assert got.__array_interface__["data"][0] == address  # the same memory, cleared by the read
    np.testing.assert_array_equal(got, expected)
    assert [w.message.identifier for w in caught] == (["VELTRA:pictdata:pixload:unreadableData"] if "tile" in layout
                                                      else [])



PLAIN_FILES = [
    # (what tifffile writes, whether the file is one plain page)
    (dict(layout=LAYOUTS[1], metadata=None), True),
    (dict(layout=LAYOUTS[2], metadata=None), True),
    (dict(layout=LAYOUTS[9], metadata=None), True),
    (dict(layout=LAYOUTS[1]), False),                          # tifffile's shape metadata
    (dict(layout=LAYOUTS[4], metadata=None), False),           # separate planes
    (dict(layout=LAYOUTS[2], metadata=None, description="a scan"), False),
    (dict(layout=LAYOUTS[2], metadata=None, subifds=1), False),
    (dict(layout=LAYOUTS[2], metadata=None, pages=2), False),
]


def write_case(path, layout, pages=1, subifds=0, **options):
    layout = dict(layout)
    data = picture(layout.pop("shape"), layout.pop("dtype"))
    with tifffile.TiffWriter(path) as tif:
        for _ in range(pages):
            tif.write(data, subifds=subifds or None, **layout, **options)
            for _ in range(subifds):
                tif.write(data[::2, ::2], subfiletype=1, **layout, **options)


@pytest.mark.parametrize("case, plain", PLAIN_FILES)
@pytest.mark.parametrize("rows, cols", REGIONS + [(None, None), (slice(None), slice(2, None, 3)),
                                                  (slice(-2**70, 2**70), slice(None, -1)),
                                                  (slice(None, None, 0), slice(None)),
                                                  # steps beyond 64 bits select the start alone
                                                  (slice(None, None, 2**70), slice(-1, None, -2**70))])
def test_a_fresh_file_of_one_page_reads_as_its_series(tmp_path, case, plain, rows, cols):
    # A fresh file of one plain page reads its region without page and series objects: the same
    # array, warnings and errors as series 0 reads it, and tifffile's values.
    path = tmp_path / "image.tif"
    write_case(path, **case)
    whole = reference(path)
    extents = whole.shape[:2]  # of a plain page
    selects = [r is None or (type(r) is slice and (r.step is None or r.step > 0) and len(range(*r.indices(n))) > 0)
               for r, n in zip((rows, cols), extents)]
    outcomes = []
    for through_series in (False, True):
        with veltra.TiffFile(path) as tif, warnings_recorded() as caught:
            try:
                got = tif.series[0].asarray(rows=rows, cols=cols) if through_series else tif.asarray(rows=rows, cols=cols)
            except Exception as e:  # noqa: BLE001 - compared below
                got = (type(e), getattr(e, "identifier", None), str(e))
            outcomes.append((got, [(w.category, str(w.message)) for w in caught]))
            if not through_series:
                # Taken exactly where it should be, and then without making pages or series.
                assert (tif._pages is None and tif._series is None) == (plain and all(selects))
    (fast, fast_warnings), (general, general_warnings) = outcomes
    assert fast_warnings == general_warnings
    if isinstance(general, tuple):
        assert fast == general
        return
    assert [(a.shape, a.strides, a.dtype, a.flags.c_contiguous, a.flags.writeable) for a in (fast, general)] == [
        (general.shape, general.strides, general.dtype, True, True)] * 2
    np.testing.assert_array_equal(fast, general)
    rows_np, cols_np = (slice(r.start, r.stop, r.step) if isinstance(r, range) else slice(None) if r is None else r
                        for r in (rows, cols))
    if plain:
        np.testing.assert_array_equal(fast, whole[rows_np, cols_np])


@pytest.mark.parametrize("error, builtin, identifier", [
    ("closed", ValueError, None),
    ("broken tile", None, "VELTRA:pictdata:pixload:unreadableData"),
], ids=["closed", "broken tile"])
def test_a_fresh_file_of_one_page_fails_and_warns_as_its_series(tmp_path, error, builtin, identifier):
    path = tmp_path / "image.tif"
    tifffile.imwrite(path, picture((64, 64), np.uint16), tile=(16, 16), compression="zlib", metadata=None)
    if error == "broken tile":
        with tifffile.TiffFile(path) as t:
            at, count = t.pages[0].dataoffsets[5], t.pages[0].databytecounts[5]
        data = bytearray(path.read_bytes())
        data[at:at + count] = b"\xab" * count
        path.write_bytes(bytes(data))
    outcomes = []
    for through_series in (False, True):
        tif = veltra.TiffFile(path)
        series = tif.series[0] if through_series else None
        if error == "closed":
            tif.close()
        with warnings_recorded() as caught:
            try:
                got = (series or tif).asarray(rows=slice(0, 40), cols=slice(8, None))
            except Exception as e:  # noqa: BLE001 - compared below
                got = e
        tif.close()
        outcomes.append((got, [(w.category, w.message.identifier) for w in caught]))
    (fast, fast_warnings), (general, general_warnings) = outcomes
    assert fast_warnings == general_warnings
    if builtin is not None:
        assert type(fast) is type(general) and isinstance(fast, builtin) and str(fast) == str(general)
    else:
        assert fast_warnings == [(veltra.HostWarning, identifier)]
        np.testing.assert_array_equal(fast, general)


def test_windows_of_pages_read_in_turn_are_each_pages_own(tmp_path):
    # Windows of pages of several dtypes, shapes and axes, read in turn (the last page and
    # dtype a read used are kept for the next), into the heap's memory and into kept blocks.
    path = tmp_path / "pages.tif"
    pages = [
        (picture((1024, 1024), np.uint16), dict(photometric="minisblack", tile=(256, 256), compression="zlib")),
        (picture((40, 30, 3), np.uint8), dict(photometric="rgb")),
        (picture((3, 600, 500), np.float32), dict(photometric="rgb", planarconfig="separate")),
        (picture((21, 19), np.bool_), dict(photometric="minisblack")),
    ]
    with tifffile.TiffWriter(path) as tif:
        for data, options in pages:
            tif.write(data, metadata=None, **options)
    windows = [(None, None), (slice(3, 17), slice(2, None, 3)), (slice(-9, None), slice(None, 7))]
    with tifffile.TiffFile(path) as t, veltra.TiffFile(path) as tif:
        for rows, cols in windows * 2:
            for i, (_, options) in enumerate(pages):
                region = (rows or slice(None), cols or slice(None))
                planes = options.get("planarconfig") == "separate"
                expected = t.pages[i].asarray()[(slice(None),) + region if planes else region]
                got = tif.pages[i].asarray(rows, cols)
                assert got.dtype == expected.dtype and got.shape == expected.shape
                assert got.flags.c_contiguous and got.flags.writeable
                np.testing.assert_array_equal(got, expected)
