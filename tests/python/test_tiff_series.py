"""veltra.TiffFile's series against tifffile's: shapes, axes, dtypes, levels and pixels of stacks,
pyramids, ImageJ hyperstacks and OME-TIFF files the tests write with tifffile."""

import numpy as np
import pytest
import tifffile

import veltra
from conftest import picture, reference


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


def write_bigtiff_big_endian(path):
    tifffile.imwrite(path, picture((3, 30, 20), np.uint16), bigtiff=True, byteorder=">", tile=(16, 16))


WRITERS = [write_plain_stack, write_shaped, write_shaped_rgb_tiled, write_mixed, write_subifd_pyramid,
           write_reduced_pyramid, write_shaped_reduced_pyramid, write_imagej, write_imagej_zstack, write_imagej_rgb,
           write_ome, write_ome_rgb_tiled, write_ome_two_images, write_ome_pyramid, write_planar, write_single,
           write_bigtiff_big_endian]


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


def test_file_kind_and_metadata_as_tifffile(fixture):
    with tifffile.TiffFile(fixture) as reference, veltra.TiffFile(fixture) as tif:
        for name in ("byteorder", "is_bigtiff", "is_imagej", "is_ome", "is_shaped", "ome_metadata"):
            assert getattr(tif, name) == getattr(reference, name), name
        assert (tif.imagej_metadata is None) == (reference.imagej_metadata is None)
        if reference.imagej_metadata:
            assert tif.imagej_metadata.keys() >= reference.imagej_metadata.keys() - {"ranges", "LUTs"}


def test_read_tiff_as_tifffile(fixture):
    expected = reference(fixture)
    got = veltra.read_tiff(fixture)
    assert got.shape == expected.shape and got.dtype == expected.dtype
    np.testing.assert_array_equal(got, expected)
    assert got.flags.c_contiguous


def test_series_regions_are_numpy_slices_of_the_series(tmp_path):
    path = tmp_path / "ij.tif"
    write_imagej(path)
    whole = reference(path)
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


# ImageJ's stacks beyond 4 GB: one directory, the other planes stored after its data.
ONE_DIRECTORY_STACKS = {
    "grey": dict(data=picture((6, 20, 16), np.uint8), metadata={"axes": "ZYX"}),
    "big-endian": dict(data=picture((2, 3, 20, 16), np.uint16), metadata={"axes": "TZYX"}, byteorder=">"),
    "float": dict(data=picture((2, 2, 3, 12, 10), np.float32), metadata={"axes": "TZCYX"}),
    "rgb": dict(data=picture((4, 20, 16, 3), np.uint8), metadata={"axes": "TYXS"}, photometric="rgb"),
    "strips": dict(data=picture((5, 40, 24), np.int16), metadata={"axes": "ZYX"}, rowsperstrip=8),
}


@pytest.fixture(params=sorted(ONE_DIRECTORY_STACKS))
def one_directory_stack(request, tmp_path):
    path = tmp_path / f"{request.param}.tif"
    case = dict(ONE_DIRECTORY_STACKS[request.param])
    data = case.pop("data")
    tifffile.imwrite(path, data, imagej=True, truncate=True, **case)
    return path, data


def test_imagej_stack_of_one_directory_reads_its_stored_planes(one_directory_stack):
    path, data = one_directory_stack
    with tifffile.TiffFile(path) as reference, veltra.TiffFile(path) as tif:
        assert len(tif.pages) == 1
        assert summary(tif.series) == summary(reference.series)
        expected = reference.asarray()
        got = tif.asarray()
        assert got.dtype == expected.dtype and got.flags.c_contiguous
        np.testing.assert_array_equal(got, expected)
        np.testing.assert_array_equal(got, data)
        # Regions, the module's order and chosen planes read only what they select.
        np.testing.assert_array_equal(tif.asarray(rows=slice(-7, None, 3), cols=slice(8, 1, -2)),
                                      expected[..., -7::3, 8:1:-2, :] if expected.ndim > 3 and data.shape[-1] == 3
                                      else expected[..., -7::3, 8:1:-2])
        fortran = tif.asarray(order="F")
        np.testing.assert_array_equal(fortran, expected)
        out = np.empty_like(expected)
        assert tif.asarray(out=out) is out
        np.testing.assert_array_equal(out, expected)
        np.testing.assert_array_equal(np.asarray(veltra.to_dask(path, chunks=(1,) * expected.ndim)), expected)
        import zarr

        np.testing.assert_array_equal(zarr.open(tif.aszarr(), mode="r")[...], expected)


def append_directory(path, plane):
    """Appends a directory of the uint8 ``plane`` (its pixels, then the directory) to the end of
    the little-endian classic TIFF at ``path``, linked after its last directory."""
    import struct

    data = bytearray(path.read_bytes())
    assert data[:4] == b"II*\0"
    link = 4
    while (offset := struct.unpack_from("<I", data, link)[0]) != 0:
        link = offset + 2 + 12 * struct.unpack_from("<H", data, offset)[0]
    rows, cols = plane.shape
    data += b"\0" * (len(data) % 2)
    pixels = len(data)
    data += plane.astype(np.uint8).tobytes()
    data += b"\0" * (len(data) % 2)
    directory = len(data)
    shorts = {256: cols, 257: rows, 258: 8, 259: 1, 262: 1, 277: 1, 278: rows}
    longs = {273: pixels, 279: rows * cols}
    entries = sorted([(t, 3, v) for t, v in shorts.items()] + [(t, 4, v) for t, v in longs.items()])
    data += struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        data += struct.pack("<HHIH2x", tag, kind, 1, value) if kind == 3 else struct.pack("<HHII", tag, kind, 1, value)
    data += struct.pack("<I", 0)
    struct.pack_into("<I", data, link, directory)
    path.write_bytes(bytes(data))


@pytest.mark.parametrize("directories", [2, 3, 5], ids=lambda n: f"{n}-directories")
def test_imagej_stack_whose_planes_lie_before_its_second_directory(tmp_path, directories):
    # One directory's data followed by all six planes of the stack, and fewer other directories
    # after them: tifffile reads the planes as stored and leaves the later directories out of
    # the series.
    path = tmp_path / "virtual.tif"
    data = picture((6, 20, 16), np.uint8)
    tifffile.imwrite(path, data, imagej=True, truncate=True, metadata={"axes": "ZYX"})
    for i in range(directories - 1):
        append_directory(path, np.full((20, 16), 200 + i, np.uint8))
    with tifffile.TiffFile(path) as reference, veltra.TiffFile(path) as tif:
        assert len(tif.pages) == len(reference.pages) == directories
        assert summary(tif.series) == summary(reference.series)
        expected = reference.asarray()
        np.testing.assert_array_equal(expected, data)
        got = tif.asarray()
        assert (got.shape, got.dtype) == (expected.shape, expected.dtype)
        np.testing.assert_array_equal(got, expected)
        np.testing.assert_array_equal(tif.asarray(rows=slice(3, 15, 2), cols=slice(-5, None)),
                                      expected[:, 3:15:2, -5:])
        # The later directories stay pages of their own.
        np.testing.assert_array_equal(tif.asarray(key=directories - 1), reference.asarray(key=directories - 1))


def test_imagej_planes_past_the_end_of_the_file(tmp_path):
    path = tmp_path / "cut.tif"
    data = picture((6, 20, 16), np.uint8)
    tifffile.imwrite(path, data, imagej=True, truncate=True, metadata={"axes": "ZYX"})
    whole = path.read_bytes()
    # Cut before it is opened: the stored planes do not fit, so the file is no ImageJ stack to
    # tifffile, and not to veltra.
    path.write_bytes(whole[:-100])
    with tifffile.TiffFile(path) as reference, veltra.TiffFile(path) as tif:
        assert summary(tif.series) == summary(reference.series)
        np.testing.assert_array_equal(tif.asarray(), reference.asarray())
    # Cut after it is opened: an error, never zeros passed off as pixels.
    path.write_bytes(whole)
    with veltra.TiffFile(path) as tif:
        assert tif.series[0].shape == data.shape
        with open(path, "r+b") as f:
            f.truncate(len(whole) - 100)
        with pytest.raises(ValueError) as info:
            tif.asarray()
        assert info.value.identifier == "VELTRA:python:planesCutShort"
        np.testing.assert_array_equal(tif.asarray(key=0), data[0])


def test_imagej_stack_of_one_compressed_directory_is_refused_not_misread(tmp_path):
    # Planes no directory describes can be read only when the first page's pixels are stored
    # as they are: compressed, they are not read.
    path = tmp_path / "compressed.tif"
    data = picture((6, 20, 16), np.uint8)
    description = "ImageJ=1.11a\nimages=6\nslices=6\nhyperstack=true\nmode=grayscale\n"
    tifffile.imwrite(path, data[0], description=description, compression="zlib", metadata=None)
    with tifffile.TiffFile(path) as reference, veltra.TiffFile(path) as tif:
        assert len(tif.pages) == 1
        assert (tif.series[0].shape, tif.series[0].axes) == (reference.series[0].shape, reference.series[0].axes)
        with pytest.raises(ValueError) as info:
            tif.asarray()
        assert info.value.identifier == "VELTRA:python:seriesTruncated"
        np.testing.assert_array_equal(tif.pages[0].asarray(), data[0])


def ome_xml(path, xml_edit):
    """The OME-XML tifffile wrote into ``path``, changed by ``xml_edit``."""
    with tifffile.TiffFile(path) as t:
        return xml_edit(t.pages[0].description)


def modulo(along):
    return (f'<StructuredAnnotations><XMLAnnotation ID="Annotation:0" '
            f'Namespace="openmicroscopy.org/omero/dimension/modulo"><Value>'
            f'<Modulo namespace="http://www.openmicroscopy.org/Schemas/Additions/2011-09">{along}</Modulo>'
            f'</Value></XMLAnnotation></StructuredAnnotations>')


@pytest.mark.parametrize("along, axes", [
    ('<ModuloAlongZ Type="lifetime" Start="0" End="2" Step="1"/>', "ZH"),  # Z of 6: 2 x 3 lifetimes
    ('<ModuloAlongT Type="angle"><Label>0</Label><Label>90</Label></ModuloAlongT>', "A"),  # T of 2: angles
    ('<ModuloAlongC Type="lambda" Start="400" End="500" Step="50"/>', "CE"),  # C of 6: 2 x 3 wavelengths
    ('<ModuloAlongZ Type="novel-kind" Start="0" End="1"/>', "ZQ"),  # a Type tifffile does not know
], ids=["split", "renamed", "channels", "unknown-type"])
def test_ome_modulo_annotations_give_tifffiles_axes(tmp_path, along, axes):
    path = tmp_path / "modulo.ome.tif"
    data = picture((2, 6, 6, 12, 10), np.uint16)
    tifffile.imwrite(path, data, ome=True, metadata={"axes": "TCZYX"})

    def annotate(xml):
        xml = xml.replace('<Pixels ', '<AnnotationRef ID="Annotation:0"/><Pixels ', 1)
        return xml.replace("</OME>", modulo(along) + "</OME>")

    tifffile.imwrite(path, data.reshape(-1, 12, 10), description=ome_xml(path, annotate), metadata=None)
    with veltra.TiffFile(path) as tif:
        got = tif.asarray()
        assert axes in tif.series[0].axes
        if "novel-kind" not in along:  # tifffile fails on a Type it does not know
            with tifffile.TiffFile(path) as reference:
                assert summary(tif.series) == summary(reference.series)
                np.testing.assert_array_equal(got, reference.asarray())
        np.testing.assert_array_equal(got.reshape(data.shape), data)


def write_ome_in_two_files(folder, second=True):
    """An OME series of 4 Z planes, 2 in the master file and 2 in the file beside it."""
    data = picture((4, 20, 16), np.uint16)
    xml = ('<?xml version="1.0" encoding="UTF-8"?>'
           '<OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06" UUID="urn:uuid:aaaa">'
           '<Image ID="Image:0" Name="split"><Pixels ID="Pixels:0" DimensionOrder="XYZCT" Type="uint16" '
           'SizeX="16" SizeY="20" SizeZ="4" SizeC="1" SizeT="1"><Channel ID="Channel:0:0" SamplesPerPixel="1"/>'
           '<TiffData FirstZ="0" IFD="0" PlaneCount="2"><UUID FileName="master.ome.tif">urn:uuid:aaaa</UUID></TiffData>'
           '<TiffData FirstZ="2" IFD="0" PlaneCount="2"><UUID FileName="part.ome.tif">urn:uuid:bbbb</UUID></TiffData>'
           '</Pixels></Image></OME>')
    tifffile.imwrite(folder / "master.ome.tif", data[:2], description=xml, metadata=None)
    if second:
        tifffile.imwrite(folder / "part.ome.tif", data[2:], metadata=None)
    return folder / "master.ome.tif", data


def test_ome_series_over_two_files_reads_both(tmp_path):
    path, data = write_ome_in_two_files(tmp_path)
    with tifffile.TiffFile(path) as reference, veltra.TiffFile(path) as tif:
        assert summary(tif.series) == summary(reference.series)
        np.testing.assert_array_equal(tif.asarray(), data)
        np.testing.assert_array_equal(tif.asarray(key=[3, 0], series=0), data[[3, 0]])
        np.testing.assert_array_equal(tif.asarray(rows=slice(2, 9), cols=-1, order="F"), data[:, 2:9, -1])
        np.testing.assert_array_equal(tif.series[0].pages[3].asarray(), data[3])
    np.testing.assert_array_equal(np.asarray(veltra.to_dask(path, chunks=(1, 20, 16))), data)


def test_ome_series_with_a_missing_file_reads_its_planes_as_zeros(tmp_path):
    path, data = write_ome_in_two_files(tmp_path, second=False)
    with pytest.warns(veltra.HostWarning) as caught, veltra.TiffFile(path) as tif:
        series = tif.series
        got = tif.asarray()
    assert [w.message.identifier for w in caught] == ["VELTRA:python:omeFilesMissing"]
    with tifffile.TiffFile(path) as reference:
        assert summary(series) == summary(reference.series)
        np.testing.assert_array_equal(got, reference.asarray())
    np.testing.assert_array_equal(got[:2], data[:2])
    assert not got[2:].any()


@pytest.mark.parametrize("options", [dict(tile=(2, 16, 16)), dict(), dict(photometric="rgb", tile=(4, 16, 16))],
                         ids=["tiles", "strips", "rgb"])
def test_volumes_have_tifffiles_shape_and_refuse_to_read(tmp_path, options):
    # Pages of ImageDepth above 1: shape and axes as tifffile's, and no pixels rather than wrong ones.
    path = tmp_path / "volume.tif"
    options = dict(options)
    data = picture((4, 32, 48) + ((3,) if options.get("photometric") == "rgb" else ()), np.uint8)
    options.setdefault("photometric", "minisblack")
    tifffile.imwrite(path, data, volumetric=True, **options)
    with tifffile.TiffFile(path) as reference, veltra.TiffFile(path) as tif:
        page, expected = tif.pages[0], reference.pages[0]
        assert (page.shape, page.axes, page.shaped, page.imagedepth) == (
            expected.shape, expected.axes, expected.shaped, expected.imagedepth)
        assert summary(tif.series) == summary(reference.series)
        for read in (tif.asarray, page.asarray, lambda: tif.asarray(key=0)):
            with pytest.raises(ValueError) as info:
                read()
            assert info.value.identifier == "VELTRA:python:imageDepthUnsupported"
