"""The package's public surface: a docstring on every public name, type stubs that declare the
names the modules have, and py.typed."""

import ast
import inspect
import pathlib

import pytest

import veltra

PACKAGE = pathlib.Path(veltra.__file__).parent
MODULES = {"__init__": veltra, "pixload": veltra.pixload, "tiff": veltra.tiff, "packsaver": veltra.packsaver,
           "soundcodecs": veltra.soundcodecs, "moviecodecs": veltra.moviecodecs}
TIFF_CLASSES = [veltra.TiffFile, veltra.TiffPage, veltra.TiffPages, veltra.TiffPageSeries, veltra.TiffTags,
                veltra.ZarrTiffStore]


def stub_names(module):
    """Top-level names the module's stub declares, and the members of each class in it."""
    tree = ast.parse((PACKAGE / f"{module}.pyi").read_text())
    names, members = set(), {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        if isinstance(node, ast.ClassDef):
            members[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)} | {
                n.target.id for n in node.body if isinstance(n, ast.AnnAssign)}
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.update(t.id for t in node.targets if isinstance(t, ast.Name))
        elif isinstance(node, ast.ImportFrom):
            names.update(a.asname for a in node.names if a.asname)
    return names, members


def public_members(cls):
    return {n for n in vars(cls) if not n.startswith("_")} | (
        {n for n in ("__getitem__", "__iter__", "__len__", "__enter__") if n in vars(cls)})


@pytest.mark.parametrize("module", MODULES)
def test_stub_declares_every_public_name(module):
    names, _ = stub_names(module)
    assert set(MODULES[module].__all__) - {"__version__"} <= names


def test_stubs_declare_the_tiff_classes_members():
    members = {}
    for stub in PACKAGE.glob("*.pyi"):
        members.update(stub_names(stub.stem)[1])
    for cls in TIFF_CLASSES:
        missing = {m for m in public_members(cls) if m not in members[cls.__name__]}
        assert not missing, (cls.__name__, missing)


def test_every_public_name_has_a_docstring():
    for module in MODULES.values():
        assert module.__doc__
        for name in module.__all__:
            value = getattr(module, name)
            if callable(value):
                assert inspect.getdoc(value), name
    for cls in TIFF_CLASSES:
        for name in public_members(cls):
            if not name.startswith("__"):
                assert inspect.getdoc(getattr(cls, name)), f"{cls.__name__}.{name}"


def test_typed_package():
    assert (PACKAGE / "py.typed").exists()
