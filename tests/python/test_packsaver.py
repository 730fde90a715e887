"""packsaver from Python: code files, and app packages that an independent OPC reader opens."""

import os
import warnings
import zipfile

import pytest
from docx.opc.package import OpcPackage

import veltra


def test_write_code_writes_the_text_as_utf8(tmp_path):
    path = tmp_path / "app.code"
    veltra.packsaver.write_code(path, "classdef App\n  % caf\u00e9\nend\n")
    assert path.read_text(encoding="utf-8") == "classdef App\n  % caf\u00e9\nend\n"


def test_set_screenforge_data_makes_a_package_python_docx_opens(tmp_path):
    data = tmp_path / "design.bin"
    data.write_bytes(bytes(range(256)) * 8)
    package = tmp_path / "app.sfapp"
    veltra.packsaver.set_screenforge_data(package, data)
    veltra.packsaver.set_screenforge_data(package, data)  # again, over the package it made
    opened = OpcPackage.open(str(package))
    parts = list(opened.iter_parts())
    assert any(p.blob == data.read_bytes() for p in parts)
    assert opened.core_properties.modified is not None


def test_errors_come_back_under_an_identifier(tmp_path):
    with pytest.raises(veltra.HostError) as info:
        veltra.packsaver.set_screenforge_data(tmp_path / "app.sfapp", tmp_path / "missing.bin")
    assert info.value.identifier
    assert not (tmp_path / "app.sfapp").exists()


def _package(path, relationships, parts):
    """A minimal package: the content types, the package relationships and the given parts."""
    types = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Default Extension="vdat" ContentType="application/vnd.quorin.veltra.screenForge.appModel+vdat"/>'
             '</Types>')
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + relationships + '</Relationships>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", rels)
        for name, data in parts.items():
            z.writestr(name, data)


APP_MODEL = "http://schemas.quorin.com/screenForge/app/2014/relationships/appModel"
NOT_REGULAR = "VELTRA:screenforge:packsaver:dataFileNotRegular"


def _fifo(tmp_path):
    path = tmp_path / "pipe"
    os.mkfifo(path)
    return path


@pytest.mark.parametrize("datafile", [
    lambda tmp_path: "/dev/zero",
    lambda tmp_path: "/dev/urandom",
    _fifo,
    lambda tmp_path: tmp_path,
], ids=["dev-zero", "dev-urandom", "fifo", "folder"])
def test_a_data_file_that_is_no_regular_file_is_refused_at_once(tmp_path, datafile):
    data = tmp_path / "design.bin"
    data.write_bytes(b"old design")
    package = tmp_path / "app.sfapp"
    veltra.packsaver.set_screenforge_data(package, data)
    before = package.read_bytes()
    with pytest.raises(veltra.HostError) as info:
        veltra.packsaver.set_screenforge_data(package, datafile(tmp_path))
    assert info.value.identifier == NOT_REGULAR
    assert package.read_bytes() == before
    assert sorted(p.name for p in tmp_path.iterdir() if p.name != "pipe") == ["app.sfapp", "design.bin"]


def test_a_part_another_relationship_needs_is_kept_with_a_warning_and_every_save_succeeds(tmp_path):
    package = tmp_path / "app.sfapp"
    _package(package,
             f'<Relationship Id="model" Type="{APP_MODEL}" Target="word/document.xml"/>'
             '<Relationship Id="doc" Type="urn:document" Target="word/document.xml"/>',
             {"word/document.xml": "<document/>"})
    data = tmp_path / "design.bin"
    data.write_bytes(b"new design")
    with pytest.warns(veltra.HostWarning) as caught:
        veltra.packsaver.set_screenforge_data(package, data)
    assert [w.message.identifier for w in caught] == ["VELTRA:screenforge:packsaver:appModelTargetKept"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        veltra.packsaver.set_screenforge_data(package, data)
        veltra.packsaver.set_screenforge_data(package, data)
    with zipfile.ZipFile(package) as z:
        assert z.read("word/document.xml") == b"<document/>"
        assert z.read("screenforge/appModel.vdat") == b"new design"
        assert z.read("_rels/.rels").count(APP_MODEL.encode()) == 1


@pytest.mark.parametrize("rels", [
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id=',
    '<!DOCTYPE r [<!ENTITY x "x">]><Relationships '
    'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>',
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    + "".join(f'<Relationship Id="rId{i}" Type="urn:hyperlink" Target="https://example.com/{i:07}/'
              f'{"x" * 180}" TargetMode="External"/>' for i in range(70000)) + '</Relationships>',
], ids=["malformed", "doctype", "over-16-MiB"])
def test_a_package_with_an_unusual_foreign_relationships_part_is_saved_again_and_again(tmp_path, rels):
    package = tmp_path / "book.xlsx"
    _package(package, '<Relationship Id="wb" Type="urn:workbook" Target="xl/workbook.xml"/>',
             {"xl/workbook.xml": "<workbook/>", "xl/_rels/workbook.xml.rels": rels})
    data = tmp_path / "design.bin"
    for run in range(3):
        data.write_bytes(b"design %d" % run)
        veltra.packsaver.set_screenforge_data(package, data)
        with zipfile.ZipFile(package) as z:
            assert z.read("screenforge/appModel.vdat") == b"design %d" % run
            assert z.read("xl/_rels/workbook.xml.rels") == rels.encode()


@pytest.mark.parametrize(
    "call",
    [
        lambda folder: veltra.packsaver.write_code(folder + "/keep.txt/", "new code"),
        lambda folder: veltra.packsaver.write_code(folder + "/new.txt/", "new code"),
        lambda folder: veltra.packsaver.set_screenforge_data(folder + "/keep.txt/", folder + "/design.bin"),
    ],
    ids=["existing file", "new file", "package"],
)
def test_a_path_ending_in_a_slash_is_refused(tmp_path, call):
    # A str, since pathlib drops the slash: a name ending in "/" may only name a folder.
    (tmp_path / "keep.txt").write_text("kept")
    (tmp_path / "design.bin").write_bytes(b"design")
    before = sorted(p.name for p in tmp_path.iterdir())
    with pytest.raises(veltra.HostError) as info:
        call(str(tmp_path))
    assert info.value.identifier == "VELTRA:safewrite:notRegularFile"
    assert (tmp_path / "keep.txt").read_text() == "kept"
    assert sorted(p.name for p in tmp_path.iterdir()) == before


@pytest.mark.skipif(os.geteuid() != 0, reason="a link of another user is made with lchown, which only root may do")
@pytest.mark.parametrize("owner, followed", [(2002, False), (0, True)], ids=["another user's", "root's own"])
def test_in_a_shared_sticky_folder_only_trusted_links_are_followed(tmp_path, owner, followed):
    shared = tmp_path / "shared"
    shared.mkdir()
    shared.chmod(0o1777)
    secret = tmp_path / "secret.code"
    secret.write_text("kept")
    link = shared / "app.code"
    link.symlink_to(secret)
    os.lchown(link, owner, owner)
    if followed:
        veltra.packsaver.write_code(str(link), "new code")
        assert secret.read_text() == "new code"
    else:
        with pytest.raises(veltra.HostError) as info:
            veltra.packsaver.write_code(str(link), "new code")
        assert info.value.identifier == "VELTRA:safewrite:untrustedLink"
        assert secret.read_text() == "kept"
    assert link.is_symlink()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["secret.code", "shared"]
    assert [p.name for p in shared.iterdir()] == ["app.code"]
