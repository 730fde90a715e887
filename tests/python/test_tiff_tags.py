"""Tags of a TIFF directory (``_veltra.tiff_tags`` and ``veltra tiff-dirs --tags``) against
tifffile's ``TiffPage.tags`` on files tifffile writes, and the shape and dtype of
``veltra.tiff.directories()`` against tifffile's pages."""

import json
import subprocess
import warnings
from fractions import Fraction

import numpy as np
import pytest
import tifffile

import veltra
from veltra import _veltra
from conftest import VELTRA_PROGRAM

GDAL_METADATA = '<GDALMetadata>\n  <Item name="STATISTICS_MAXIMUM" sample="0">255</Item>\n</GDALMetadata>'
GEO_KEYS = (1, 1, 0, 4, 1024, 0, 1, 2, 1025, 0, 1, 1, 2048, 0, 1, 4326, 2057, 34736, 1, 0)

# (code, TIFF type, count, value) as tifffile's extratags take them.
EXTRA_TAGS = [
    (33550, 12, 3, (0.5, 0.25, 0.0)),                        # ModelPixelScale
    (33922, 12, 6, (0.0, 0.0, 0.0, 10.0, 50.0, 0.0)),        # ModelTiepoint
    (34264, 12, 16, tuple(float(i) for i in range(16))),     # ModelTransformation
    (34735, 3, len(GEO_KEYS), GEO_KEYS),                     # GeoKeyDirectory
    (34736, 12, 1, (6378137.0,)),                            # GeoDoubleParams
    (34737, 2, 0, "WGS 84|"),                                # GeoAsciiParams
    (42112, 2, 0, GDAL_METADATA),
    (42113, 2, 0, "-9999"),
    (65000, 4, 20, tuple(range(100000, 100020))),            # private tags libtiff does not know
    (65001, 10, 2, (-1, 3, 7, 2)),                           # two signed rationals
    (65002, 7, 5, b"\x00\x01\xfe\xff\x10"),
    (65003, 8, 3, (-5, 0, 32767)),
    (65004, 11, 2, (1.5, -2.25)),
    (65005, 2, 0, "caf\u00e9".encode()),                    # UTF-8
    (65006, 9, 1, (-123456,)),
]


def write_tagged(path, **kwargs):
    with tifffile.TiffWriter(path, **kwargs) as tif:
        tif.write(np.arange(48, dtype=np.uint16).reshape(6, 8), photometric="minisblack",
                  description="veltra tags test", software="veltra-test", datetime="2024:01:02 03:04:05",
                  resolution=((300, 7), (5, 2)), resolutionunit=3, subfiletype=0, metadata=None, extratags=EXTRA_TAGS)
        tif.write(np.zeros((3, 4), np.uint8), subfiletype=1, metadata=None, description="level 1")
    return path


@pytest.fixture(params=[dict(), dict(byteorder=">"), dict(bigtiff=True), dict(bigtiff=True, byteorder=">")],
                ids=["classic", "big-endian", "bigtiff", "bigtiff-big-endian"])
def tagged(request, tmp_path):
    return write_tagged(tmp_path / "tagged.tif", **request.param)


def flat(value):
    """Numbers as one flat list: tifffile's rationals (numerator, denominator) as floats."""
    if isinstance(value, (int, float, np.generic)):
        return [value]
    return np.asarray(value).ravel().tolist()


def tifffile_value(tag):
    """tifffile's value in the forms the decoder gives."""
    value = tag.value
    if tag.dtype == 2:
        return value
    if tag.dtype in (1, 7):
        return bytes(value)
    numbers = flat(value)
    if tag.dtype in (5, 10):
        numbers = [float(Fraction(n, d)) for n, d in zip(numbers[::2], numbers[1::2])]
    return numbers


def test_values_and_types_match_tifffile(tagged):
    with tifffile.TiffFile(tagged) as tif:
        for page in tif.pages:
            ours = _veltra.tiff_tags(tagged, page.offset)  # any path-like
            theirs = list(page.tags.values())
            assert [t[0] for t in ours] == [t.code for t in theirs]
            for (code, name, value), tag in zip(ours, theirs):
                expected = tifffile_value(tag)
                if tag.dtype == 2:
                    assert value == expected, code
                elif tag.dtype in (1, 7):
                    assert isinstance(value, bytes) and value == expected, code
                else:
                    assert flat(value) == expected, code
                    # One value is a scalar, a few a tuple, 16 and more a numpy array.
                    count = tag.count
                    if count == 1:
                        assert isinstance(value, (int, float)), code
                    elif count < 16:
                        assert isinstance(value, tuple), code
                    else:
                        assert isinstance(value, np.ndarray) and value.shape == (count,), code
                    kind = float if tag.dtype in (5, 10, 11, 12) else int
                    if not isinstance(value, np.ndarray):
                        items = value if isinstance(value, tuple) else (value,)
                        assert all(type(v) is kind for v in items), code
                    if isinstance(value, np.ndarray):
                        wanted = np.float64 if tag.dtype in (5, 10) else np.dtype(
                            tifffile.TIFF.DATA_FORMATS[tag.dtype][-1])
                        assert value.dtype == wanted, code


def test_names_come_from_libtiff(tagged):
    names = {code: name for code, name, _ in _veltra.tiff_tags(str(tagged), tifffile.TiffFile(tagged).pages[0].offset)}
    assert names[254] == "SubfileType" and names[270] == "ImageDescription" and names[305] == "Software"
    assert names[306] == "DateTime" and names[282] == "XResolution" and names[296] == "ResolutionUnit"
    # GeoTIFF's, GDAL's and private tags are not libtiff's own.
    for code in (33550, 33922, 34264, 34735, 34736, 34737, 42112, 42113, 65000):
        assert names[code] is None


def test_decoded_values(tagged):
    first = tifffile.TiffFile(tagged).pages[0].offset
    values = {code: value for code, _, value in _veltra.tiff_tags(str(tagged), first)}
    assert values[270] == "veltra tags test" and values[305] == "veltra-test"
    assert values[282] == 300 / 7 and values[283] == 2.5 and values[296] == 3 and values[254] == 0
    assert values[33550] == (0.5, 0.25, 0.0)
    np.testing.assert_array_equal(values[34264], np.arange(16.0))
    assert values[34737] == "WGS 84|" and values[42113] == "-9999" and values[42112] == GDAL_METADATA
    assert values[65001] == (-1 / 3, 3.5) and values[65002] == b"\x00\x01\xfe\xff\x10"
    assert values[65005] == "caf\u00e9" and values[65006] == -123456
    assert values[65000].dtype == np.uint32 and values[65000][0] == 100000
    second = tifffile.TiffFile(tagged).pages[1].offset
    assert dict((c, v) for c, _, v in _veltra.tiff_tags(str(tagged), second))[254] == 1


def test_several_strings_stay_nul_separated(tmp_path):
    path = tmp_path / "strings.tif"
    tifffile.imwrite(path, np.zeros((2, 2), np.uint8), extratags=[(65010, 2, 13, b"first\0second\0")])
    values = {c: v for c, _, v in _veltra.tiff_tags(str(path), tifffile.TiffFile(path).pages[0].offset)}
    assert values[65010] == "first\0second" == tifffile.TiffFile(path).pages[0].tags[65010].value


def patched_entry(path, code, field_bytes):
    """Rewrites the value field of tag `code` in the first (classic, little-endian) directory."""
    data = bytearray(path.read_bytes())
    first = int.from_bytes(data[4:8], "little")
    for i in range(int.from_bytes(data[first:first + 2], "little")):
        entry = first + 2 + 12 * i
        if int.from_bytes(data[entry:entry + 2], "little") == code:
            data[entry + 4:entry + 12] = field_bytes
    path.write_bytes(bytes(data))
    return first


def test_hostile_entries_are_left_out_with_a_warning(tmp_path):
    path = tmp_path / "hostile.tif"
    tifffile.imwrite(path, np.zeros((2, 2), np.uint8), description="x" * 40, metadata=None,
                     extratags=[(65000, 4, 8, tuple(range(8)))])
    # ImageDescription's value past the end of the file; 65000's count beyond any file.
    first = patched_entry(path, 270, (40).to_bytes(4, "little") + (10 ** 9).to_bytes(4, "little"))
    patched_entry(path, 65000, (0xFFFFFFFF).to_bytes(4, "little") + (8).to_bytes(4, "little"))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        tags = _veltra.tiff_tags(str(path), first)
    codes = [c for c, _, _ in tags]
    assert 256 in codes and 270 not in codes and 65000 not in codes
    ids = [w.message.identifier for w in caught if isinstance(w.message, veltra.HostWarning)]
    assert ids == ["VELTRA:pictdata:pixload:tagValueOutsideFile", "VELTRA:pictdata:pixload:tagValueTooLarge"]


@pytest.mark.parametrize("offset, identifier", [
    (10 ** 9, "VELTRA:pictdata:pixload:tagDirectoryOutsideFile"),
    ("last", "VELTRA:pictdata:pixload:tagDirectoryOutsideFile"),
])
def test_unreadable_directories(tmp_path, offset, identifier):
    path = tmp_path / "small.tif"
    tifffile.imwrite(path, np.zeros((2, 2), np.uint8))
    if offset == "last":
        offset = path.stat().st_size - 1
    with pytest.raises(veltra.HostError) as info:
        _veltra.tiff_tags(str(path), offset)
    assert info.value.identifier == identifier


@pytest.mark.parametrize("content", [None, b"not a tiff file at all"])
def test_unopenable_files(tmp_path, content):
    path = tmp_path / "bad.tif"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(veltra.HostError) as info:
        _veltra.tiff_tags(str(path), 8)
    assert info.value.identifier == "VELTRA:tiffgwutils:cannotOpen"


def json_value(entry, python_value):
    """The JSON value in the Python side's form."""
    value = entry["value"]
    if isinstance(python_value, bytes):
        return bytes.fromhex(value)
    if isinstance(python_value, (tuple, np.ndarray)):
        return flat(value) if isinstance(value, list) else [value]
    return value


def test_command_prints_the_same_tags(tagged):
    run = subprocess.run([VELTRA_PROGRAM, "tiff-dirs", "--tags", "--json", str(tagged)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    listing = json.loads(run.stdout)
    assert len(listing) == 2
    for d in listing:
        ours = _veltra.tiff_tags(str(tagged), d["offset"])
        assert [(t["code"], t["name"]) for t in d["tags"]] == [(c, n) for c, n, _ in ours]
        assert d["tag_warnings"] == []
        with tifffile.TiffFile(tagged) as tif:
            page = next(p for p in tif.pages if p.offset == d["offset"])
            assert [(t["type"], t["count"]) for t in d["tags"]] == [(int(t.dtype), t.count) for t in page.tags.values()]
        for entry, (_, _, value) in zip(d["tags"], ours):
            if isinstance(value, (tuple, np.ndarray)):
                assert json_value(entry, value) == flat(value), entry["code"]
            else:
                assert json_value(entry, value) == value, entry["code"]
    text = subprocess.run([VELTRA_PROGRAM, "tiff-dirs", "--tags", str(tagged)], capture_output=True, text=True)
    assert text.returncode == 0, text.stderr
    assert '    270 ImageDescription: "veltra tags test"' in text.stdout.splitlines()
    assert "    65002 (unknown): \"0001feff10\"" in text.stdout.splitlines()


def test_command_reports_a_bad_tag_table(tmp_path):
    path = tmp_path / "hostile.tif"
    tifffile.imwrite(path, np.zeros((2, 2), np.uint8), description="x" * 40, metadata=None)
    patched_entry(path, 270, (40).to_bytes(4, "little") + (10 ** 9).to_bytes(4, "little"))
    run = subprocess.run([VELTRA_PROGRAM, "tiff-dirs", "--tags", "--json", str(path)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    (d,) = json.loads(run.stdout)
    assert 270 not in [t["code"] for t in d["tags"]]
    assert [w["identifier"] for w in d["tag_warnings"]] == ["VELTRA:pictdata:pixload:tagValueOutsideFile"]


LAYOUTS = [
    (np.zeros((5, 7, 3), np.uint8), dict(photometric="rgb")),
    (np.zeros((5, 7), np.int16), {}),
    (np.zeros((5, 7), np.float16), {}),
    (np.zeros((5, 7, 2), np.float64), dict(photometric="minisblack", planarconfig="separate")),
    (np.zeros((5, 7), bool), {}),
    (np.zeros((6, 8, 3), np.uint8), dict(photometric="ycbcr")),
    (np.zeros((5, 7), np.uint32), dict(tile=(16, 16))),
]


@pytest.mark.parametrize("data, kwargs", LAYOUTS, ids=lambda v: getattr(v, "dtype", "") and str(v.dtype))
def test_directories_give_shape_and_dtype_as_a_read(tmp_path, data, kwargs):
    path = tmp_path / "layout.tif"
    tifffile.imwrite(path, data, **kwargs)
    (d,) = veltra.tiff.directories(path)
    page = tifffile.TiffFile(path).pages[0]
    rows, cols = page.imagelength, page.imagewidth
    samples = 3 if page.photometric == 6 else page.samplesperpixel
    assert d["shape"] == (rows, cols, samples)
    # What the module's read gives (half floats as float32), and tifffile's dtype otherwise.
    image = veltra.pixload.read(path)[0]
    assert d["dtype"] == image.dtype.name
    assert d["dtype"] == ("float32" if page.dtype == np.float16 else page.dtype.name)
    assert image.shape[:2] == (rows, cols) and (image.shape + (1,))[2] == samples


def test_descriptions_read_before_the_tags_are_the_tags_own(tmp_path):
    # Series are found from the descriptions alone: the descriptions, the tags read afterwards
    # and the warnings of a directory whose walk leaves entries out (issued once) are what
    # reading the tags first gives.
    data = np.arange(24, dtype=np.uint8).reshape(2, 3, 4)
    files = {"none": dict(metadata=None), "shaped": {}, "two": dict(description="mine"),
             "hostile": dict(description="x" * 40, metadata=None, extratags=[(65000, 4, 8, tuple(range(8)))])}
    for name, kwargs in files.items():
        path = tmp_path / f"{name}.tif"
        tifffile.imwrite(path, data, **kwargs)
        if name == "hostile":
            first = patched_entry(path, 270, (40).to_bytes(4, "little") + (10 ** 9).to_bytes(4, "little"))
            patched_entry(path, 65000, (0xFFFFFFFF).to_bytes(4, "little") + (8).to_bytes(4, "little"))
        seen = []
        for tags_first in (True, False):
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                with veltra.TiffFile(path) as tif:
                    page = tif.pages[0]
                    if tags_first:
                        page.tags
                    found = (page.description, page.description1, tif.series[0].shape, tif.series[0].axes,
                             [(c, n, repr(v)) for c, n, v in page.tags.codes()], tif.asarray().tolist())
            seen.append((found, [w.message.identifier for w in caught if isinstance(w.message, veltra.HostWarning)]))
        assert seen[0] == seen[1], name
        if name != "hostile":
            reference = tifffile.TiffFile(path).pages[0]
            assert seen[0][0][:2] == (reference.description, reference.description1), name
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            veltra.read_tiff(path)  # the series alone: their detection warns as the tags do
        assert [w.message.identifier for w in caught if isinstance(w.message, veltra.HostWarning)] == seen[0][1]
        if name == "hostile":
            assert seen[0][1] == ["VELTRA:pictdata:pixload:tagValueOutsideFile",
                                  "VELTRA:pictdata:pixload:tagValueTooLarge"]
