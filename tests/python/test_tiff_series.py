"""veltra.TiffFile's series against tifffile's: shapes, axes, dtypes, levels and pixels of stacks,
pyramids, ImageJ hyperstacks and OME-TIFF files the tests write with tifffile."""

import numpy as np
import pytest
import tifffile

import veltra
from conftest import picture


def write_plain_stack(path):
    with tifffile.TiffWriter(path) as tif:
        for i in range(4):
            tif.write(picture((24, 20), np.uint16) + i, metadata=None)


def write_shaped(path):
    tifffile.imwrite(path, picture((2, 3, 24, 20), np.uint8), photometric="minisblack")


def write_shaped_rgb_tiled(path):
    tifffile.imwrite(path, picture((3, 40, 36, 3), np.uint8), photometric="rgb", tile=(16, 16), compression="zlib")


def write_mixed(path):
    with tifffile.TiffWriter(path) as tif:
        tif.write(picture((24, 20), np.uint16), metadata=None)
        tif.write(picture((24, 20), np.uint16), metadata=None)
        tif.write(picture((10, 12, 3), np.uint8), photometric="rgb", metadata=None)
        tif.write(picture((8, 8), np.float32), metadata=None)


def write_subifd_pyramid(path):
    base = picture((64, 48, 3), np.uint8)
    with tifffile.TiffWriter(path) as tif:
        tif.write(base, subifds=2, tile=(16, 16), photometric="rgb", compression="zlib")
        tif.write(base[::2, ::2], tile=(16, 16), photometric="rgb", subfiletype=1)
        tif.write(base[::4, ::4], tile=(16, 16), photometric="rgb", subfiletype=1)


def write_reduced_pyramid(path):
    base = picture((80, 64), np.uint16)
    with tifffile.TiffWriter(path) as tif:
        tif.write(base, tile=(16, 16), metadata=None)
        tif.write(base[::2, ::2], tile=(16, 16), subfiletype=1, metadata=None)
        tif.write(base[::4, ::4], tile=(16, 16), subfiletype=1, metadata=None)


def write_shaped_reduced_pyramid(path):
    base = picture((80, 64), np.uint16)
    with tifffile.TiffWriter(path) as tif:
        tif.write(base, tile=(16, 16))
        tif.write(base[::2, ::2], tile=(16, 16), subfiletype=1)


def write_imagej(path):
    # T=2, Z=3, C=2 of 20 x 16: ImageJ's TZCYX.
    tifffile.imwrite(path, picture((2, 3, 2, 20, 16), np.uint16), imagej=True,
                     metadata={"axes": "TZCYX", "spacing": 2.5, "unit": "um"})


def write_imagej_zstack(path):
    tifffile.imwrite(path, picture((5, 20, 16), np.float32), imagej=True, metadata={"axes": "ZYX"})


def write_imagej_rgb(path):
    tifffile.imwrite(path, picture((4, 20, 16, 3), np.uint8), imagej=True, photometric="rgb",
                     metadata={"axes": "TYXS"})


def write_ome(path):
    tifffile.imwrite(path, picture((2, 3, 4, 20, 16), np.uint16), ome=True, metadata={"axes": "TCZYX"})


def write_ome_rgb_tiled(path):
    tifffile.imwrite(path, picture((3, 32, 32, 3), np.uint8), ome=True, photometric="rgb", tile=(16, 16),
                     metadata={"axes": "ZYXS"})


def write_ome_two_images(path):
    with tifffile.TiffWriter(path, ome=True) as tif:
        tif.write(picture((3, 20, 16), np.uint8), metadata={"axes": "ZYX"})
        tif.write(picture((2, 12, 10), np.int16), metadata={"axes": "TYX"})


def write_ome_pyramid(path):
    base = picture((2, 64, 48), np.uint16)
    with tifffile.TiffWriter(path, ome=True) as tif:
        tif.write(base, subifds=2, tile=(16, 16), metadata={"axes": "CYX"})
        tif.write(base[:, ::2, ::2], subfiletype=1, tile=(16, 16))
        tif.write(base[:, ::4, ::4], subfiletype=1, tile=(16, 16))


def write_planar(path):
    tifffile.imwrite(path, picture((2, 3, 20, 16), np.uint8), photometric="rgb", planarconfig="separate")


def write_single(path):
    tifffile.imwrite(path, picture((30, 20), np.int32), metadata=None)


WRITERS = [write_plain_stack, write_shaped, write_shaped_rgb_tiled, write_mixed, write_subifd_pyramid,
           write_reduced_pyramid, write_shaped_reduced_pyramid, write_imagej, write_imagej_zstack, write_imagej_rgb,
           write_ome, write_ome_rgb_tiled, write_ome_two_images, write_ome_pyramid, write_planar, write_single]


@pytest.fixture(params=WRITERS, ids=lambda w: w.__name__[6:])
def fixture(request, tmp_path):
    path = tmp_path / "series.tif"
    request.param(path)
    return path


def summary(series):
    return [(s.kind.lower(), s.shape, s.axes, s.dtype, [(lv.shape, lv.axes) for lv in s.levels]) for s in series]


def test_series_as_tifffile_finds_them(fixture):
    with tifffile.TiffFile(fixture) as reference, veltra.TiffFile(fixture) as tif:
        assert summary(tif.series) == summary(reference.series)
        for number, s in enumerate(reference.series):
            for level in range(len(s.levels)):
                expected = reference.asarray(series=number, level=level)
                got = tif.asarray(series=number, level=level)
                assert got.shape == expected.shape and got.dtype == expected.dtype
                np.testing.assert_array_equal(got, expected)
            assert tif.series[number].get_shape(False) == s.get_shape(False)
            np.testing.assert_array_equal(tif.asarray(series=number, squeeze=False),
                                          reference.asarray(series=number, squeeze=False))


def test_imread_as_tifffile(fixture):
    expected = tifffile.imread(fixture)
    got = veltra.imread(fixture)
    assert got.shape == expected.shape and got.dtype == expected.dtype
    np.testing.assert_array_equal(got, expected)
    assert got.flags.c_contiguous


def test_series_regions_are_numpy_slices_of_the_series(tmp_path):
    path = tmp_path / "ij.tif"
    write_imagej(path)
    whole = tifffile.imread(path)
    with veltra.TiffFile(path) as tif:
        assert tif.series[0].axes == "TZCYX"
        got = tif.asarray(rows=slice(-7, None, 2), cols=3)
        np.testing.assert_array_equal(got, whole[..., -7::2, 3])
        got = tif.series[0].asarray(rows=range(19, 0, -4), cols=slice(2, 9))
        np.testing.assert_array_equal(got, whole[..., 19:0:-4, 2:9])


def test_ome_planes_the_file_lacks_read_as_zeros(tmp_path):
    path = tmp_path / "short.ome.tif"
    tifffile.imwrite(path, picture((2, 20, 16), np.uint8), ome=True, metadata={"axes": "ZYX"})
    with tifffile.TiffFile(path) as t:
        xml = t.pages[0].description.replace('SizeZ="2"', 'SizeZ="3"').replace('PlaneCount="2"', 'PlaneCount="3"')
    data = picture((2, 20, 16), np.uint8)
    tifffile.imwrite(path, data, description=xml, metadata=None)
    with veltra.TiffFile(path) as tif:
        got = tif.asarray()
    assert got.shape == (3, 20, 16)
    np.testing.assert_array_equal(got[:2], data)
    assert not got[2].any()


def test_imagej_stack_of_one_directory_is_refused_not_misread(tmp_path):
    # ImageJ's large stacks keep one directory and the planes after it, which no directory names.
    path = tmp_path / "truncated.tif"
    data = picture((6, 20, 16), np.uint8)
    tifffile.imwrite(path, data, imagej=True, truncate=True, metadata={"axes": "ZYX"})
    with tifffile.TiffFile(path) as reference, veltra.TiffFile(path) as tif:
        assert len(tif.pages) == 1
        assert (tif.series[0].shape, tif.series[0].axes) == (reference.series[0].shape, reference.series[0].axes)
        with pytest.raises(ValueError) as info:
            tif.asarray()
        assert info.value.identifier == "VELTRA:python:seriesTruncated"
        np.testing.assert_array_equal(tif.pages[0].asarray(), data[0])
