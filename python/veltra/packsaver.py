"""Saving ScreenForge apps with the packsaver module.

    >>> veltra.packsaver.write_code("app.code", "classdef App\\nend\\n")
    >>> veltra.packsaver.set_screenforge_data("app.sfapp", "design.bin")
"""

from . import _veltra

__all__ = ["write_code", "set_screenforge_data"]


def write_code(path, text):
    """Writes ``text`` as the code file ``path``, whole or not at all ("writeCode")."""
    _veltra.call("packsaver", "writeCode", str(path), text, outputs=0)


def set_screenforge_data(package, datafile):
    """Stores the serialized design data in ``datafile`` as the app-model part of the app
    package ``package``, creating the package when it does not exist ("setScreenForgeData")."""
    _veltra.call("packsaver", "setScreenForgeData", str(package), str(datafile), outputs=0)
