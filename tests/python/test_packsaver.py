"""packsaver from Python: code files, and app packages that an independent OPC reader opens."""

import os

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
