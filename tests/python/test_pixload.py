"""veltra.pixload.read against tifffile, on layouts tifffile writes, whole and as regions."""

import math

import numpy as np
import pytest
import tifffile

import veltra
from conftest import picture
from veltra import _veltra


LAYOUTS = [
    dict(dtype=np.uint8, shape=(40, 30, 3), photometric="rgb"),
    dict(dtype=np.uint8, shape=(40, 30, 3), photometric="rgb", tile=(16, 16), compression="zlib"),
    dict(dtype=np.uint16, shape=(40, 30), photometric="minisblack", compression="zlib", rowsperstrip=7),
    dict(dtype=np.int16, shape=(33, 17), photometric="minisblack", rowsperstrip=5),
    dict(dtype=np.uint8, shape=(3, 40, 30), photometric="rgb", planarconfig="separate"),
    dict(dtype=np.float32, shape=(40, 30), photometric="minisblack", tile=(16, 16)),
    dict(dtype=np.float64, shape=(20, 10), photometric="minisblack"),
    dict(dtype=np.int32, shape=(20, 10), photometric="minisblack"),
    dict(dtype=np.uint32, shape=(20, 10), photometric="minisblack", compression="zlib", predictor=True),
]


def write(path, layout):
    layout = dict(layout)
    data = picture(layout.pop("shape"), layout.pop("dtype"))
    tifffile.imwrite(path, data, **layout)
    return path


def tifffile_pixels(path, squeeze=None):
    """The file's image as tifffile decodes it."""
    with tifffile.TiffFile(path) as tif:
        return tif.asarray(squeeze=squeeze)


@pytest.fixture(params=range(len(LAYOUTS)), ids=lambda i: f"layout{i}")
def fixture(request, tmp_path):
    return write(tmp_path / "image.tif", LAYOUTS[request.param])


def test_whole_read_equals_tifffile(fixture):
    image, colormap, info = veltra.pixload.read(fixture)
    np.testing.assert_array_equal(image, tifffile_pixels(fixture, squeeze=True).reshape(image.shape)
                                  if tifffile.TiffFile(fixture).pages[0].planarconfig != 2
                                  else np.moveaxis(tifffile_pixels(fixture), 0, -1))
    assert image.flags.f_contiguous
    assert colormap is None
    assert info["BitsPerSample"] == tifffile.TiffFile(fixture).pages[0].bitspersample


@pytest.mark.parametrize("rows, cols, rows_np, cols_np", [
    (slice(3, 20), slice(None, None, 2), slice(3, 20), slice(None, None, 2)),
    (range(0, 40, 7), range(5, 6), slice(0, 40, 7), slice(5, 6)),
    (slice(1, 39, 4), None, slice(1, 39, 4), slice(None)),
    ((2, 3, 11), (0, 1, math.inf), slice(2, 12, 3), slice(None)),  # inclusive stop
    ((0, 5, 39), (29, 1, 29), slice(0, 40, 5), slice(29, 30)),
])
def test_regions_equal_numpy_slicing(tmp_path, rows, cols, rows_np, cols_np):
    path = write(tmp_path / "rgb.tif", LAYOUTS[1])
    whole = tifffile_pixels(path)
    region, _, _ = veltra.pixload.read(path, rows=rows, cols=cols)
    expected = whole[rows_np, cols_np]
    np.testing.assert_array_equal(region.reshape(expected.shape), expected)


def test_palette_image_and_colormap(tmp_path):
    path = tmp_path / "palette.tif"
    colormap = (np.arange(3 * 256).reshape(3, 256) * 80 % 65536).astype(np.uint16)
    tifffile.imwrite(path, picture((20, 10), np.uint8), photometric="palette", colormap=colormap)
    image, cmap, info = veltra.pixload.read(path)
    np.testing.assert_array_equal(image, tifffile_pixels(path))
    np.testing.assert_array_equal(cmap, colormap.T)
    assert info["Photo"] == 3.0


def test_index_and_offset_pick_directories(tmp_path):
    path = tmp_path / "pages.tif"
    pages = [picture((8 + i, 6), np.uint8) for i in range(3)]
    with tifffile.TiffWriter(path) as tif:
        for p in pages:
            tif.write(p)
    with tifffile.TiffFile(path) as tif:
        offsets = [p.offset for p in tif.pages]
    for i, p in enumerate(pages):
        np.testing.assert_array_equal(veltra.pixload.read(path, index=i + 1)[0], p)
        np.testing.assert_array_equal(veltra.pixload.read(path, offset=offsets[i])[0], p)


def test_image_is_the_host_arrays_memory(tmp_path):
    path = write(tmp_path / "big.tif", dict(dtype=np.uint16, shape=(512, 256, 3), photometric="rgb"))
    image, _, _ = veltra.pixload.read(path)
    assert image.ctypes.data == _veltra.host_data_address(image)
    assert image.ctypes.data % 64 == 0
    assert image.flags.writeable


def test_live_arrays_come_back_after_del(tmp_path):
    path = write(tmp_path / "a.tif", LAYOUTS[0])
    before = veltra.live_array_count()
    image, colormap, info = veltra.pixload.read(path)
    assert veltra.live_array_count() > before
    del image, colormap, info
    assert veltra.live_array_count() == before


@pytest.mark.parametrize("kwargs, identifier", [
    (dict(rows=slice(5, 5)), "VELTRA:python:emptyRegion"),
    (dict(cols=slice(-3, None)), "VELTRA:python:negativeRegion"),
    (dict(rows=slice(0, 10, -1)), "VELTRA:python:negativeRegion"),
    (dict(rows=[0, 1, 2]), "VELTRA:python:badRegion"),
    (dict(rows=(0, 1)), "VELTRA:python:badRegion"),
    (dict(index=99), "VELTRA:pictdata:pixload:invalidDirIndex"),
])
def test_bad_requests(tmp_path, kwargs, identifier):
    path = write(tmp_path / "a.tif", LAYOUTS[0])
    with pytest.raises(veltra.HostError) as info:
        veltra.pixload.read(path, **kwargs)
    assert info.value.identifier == identifier


def test_missing_file(tmp_path):
    with pytest.raises(veltra.HostError) as info:
        veltra.pixload.read(tmp_path / "none.tif")
    assert info.value.identifier == "VELTRA:pictdata:pixload:unableToOpenFile"
