"""veltra.tiff.directories and `veltra tiff-dirs` against tifffile's pages and SubIFDs."""

import json
import subprocess

import numpy as np
import pytest
import tifffile

import veltra
from conftest import VELTRA_PROGRAM


@pytest.fixture
def pyramid(tmp_path):
    path = tmp_path / "pyramid.tif"
    with tifffile.TiffWriter(path) as tif:
        tif.write(np.zeros((64, 48, 3), np.uint8), subifds=2, tile=(16, 16), photometric="rgb", compression="zlib")
        tif.write(np.zeros((32, 24, 3), np.uint8), photometric="rgb", subfiletype=1)
        tif.write(np.zeros((16, 12, 3), np.uint8), photometric="rgb", subfiletype=1)
        tif.write(np.ones((10, 20), np.float32), rowsperstrip=3, photometric="minisblack")
    return path


def expected(page, index):
    tiled = page.is_tiled
    return {
        "index": index, "offset": page.offset, "width": page.imagewidth, "length": page.imagelength,
        "samples_per_pixel": page.samplesperpixel, "bits_per_sample": page.bitspersample,
        "sample_format": int(page.sampleformat), "photometric": int(page.photometric),
        "compression_code": int(page.compression), "planar_config": int(page.planarconfig),
        "tile_width": page.tilewidth if tiled else None, "tile_length": page.tilelength if tiled else None,
        "rows_per_strip": None if tiled else page.rowsperstrip,
        "shape": (page.imagelength, page.imagewidth, page.samplesperpixel), "dtype": page.dtype.name,
    }


def tifffile_listing(path):
    with tifffile.TiffFile(path) as tif:
        def subs(page):
            out = []
            for offset in page.subifds or ():
                tif.filehandle.seek(offset)
                sub = tifffile.TiffPage(tif, index=0)
                out.append(dict(expected(sub, None), subifds=subs(sub)))
            return out
        return [dict(expected(p, i + 1), subifds=subs(p)) for i, p in enumerate(tif.pages)]


def without_names(dirs):
    return [{k: (without_names(v) if k == "subifds" else v) for k, v in d.items() if k != "compression"} for d in dirs]


def test_listing_agrees_with_tifffile(pyramid):
    listing = veltra.tiff.directories(pyramid)
    assert without_names(listing) == tifffile_listing(pyramid)
    assert listing[0]["compression"] == "AdobeDeflate" and listing[1]["compression"] == "None"
    assert [len(d["subifds"]) for d in listing] == [2, 0]


def test_each_listed_directory_reads_with_its_index_or_offset(pyramid):
    for d in veltra.tiff.directories(pyramid):
        assert veltra.pixload.read(pyramid, index=d["index"])[0].shape[:2] == (d["length"], d["width"])
        for s in d["subifds"]:
            assert veltra.pixload.read(pyramid, offset=s["offset"])[0].shape[:2] == (s["length"], s["width"])


def as_json(dirs):
    """The listing as JSON gives it back: tuples as lists."""
    return [{k: (as_json(v) if k == "subifds" else list(v) if isinstance(v, tuple) else v) for k, v in d.items()}
            for d in dirs]


def test_command_prints_the_same_listing(pyramid):
    run = subprocess.run([VELTRA_PROGRAM, "tiff-dirs", "--json", str(pyramid)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout) == as_json(veltra.tiff.directories(pyramid))
    text = subprocess.run([VELTRA_PROGRAM, "tiff-dirs", str(pyramid)], capture_output=True, text=True).stdout
    assert text.splitlines()[1].startswith("  subifd  offset ")


@pytest.mark.parametrize("content", [None, b"not a tiff file at all"])
def test_unreadable_files(tmp_path, content):
    path = tmp_path / "bad.tif"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(veltra.HostError) as info:
        veltra.tiff.directories(path)
    assert info.value.identifier == ("VELTRA:tiffgwutils:fileNotFound" if content is None
                                     else "VELTRA:tiffgwutils:libtiffError")
    run = subprocess.run([VELTRA_PROGRAM, "tiff-dirs", str(path)], capture_output=True, text=True)
    assert run.returncode == 1 and info.value.identifier in run.stderr


def with_subifd_pointing_at(tmp_path, target):
    """A file whose first directory's one SubIFD entry is patched to point at `target`."""
    path = tmp_path / "patched.tif"
    with tifffile.TiffWriter(path) as tif:
        tif.write(np.zeros((16, 16), np.uint8), subifds=1)
        tif.write(np.zeros((8, 8), np.uint8), subfiletype=1)
    data = bytearray(path.read_bytes())
    first = int.from_bytes(data[4:8], "little")
    count = int.from_bytes(data[first:first + 2], "little")
    for i in range(count):
        entry = first + 2 + 12 * i
        if int.from_bytes(data[entry:entry + 2], "little") == 330:  # SubIFDs
            data[entry + 8:entry + 12] = (first if target == "itself" else target).to_bytes(4, "little")
    path.write_bytes(bytes(data))
    return path


@pytest.mark.parametrize("target, identifier", [
    ("itself", "VELTRA:tiffgwutils:directoryLoop"),
    (10 ** 9, "VELTRA:tiffgwutils:"),  # past the end of the file: libtiff's own error
])
def test_hostile_subifd_offsets(tmp_path, target, identifier):
    path = with_subifd_pointing_at(tmp_path, target)
    with pytest.raises(veltra.HostError) as info:
        veltra.tiff.directories(path)
    assert info.value.identifier.startswith(identifier)
    run = subprocess.run([VELTRA_PROGRAM, "tiff-dirs", str(path)], capture_output=True, text=True)
    assert run.returncode == 1 and info.value.identifier in run.stderr
