"""Saving ScreenForge apps with the packsaver module.

    >>> veltra.packsaver.write_code("app.code", "classdef App\\nend\\n")
    >>> veltra.packsaver.set_screenforge_data("app.sfapp", "design.bin")
"""

import os

from . import _veltra

__all__ = ["write_code", "set_screenforge_data"]


def _path(path):
    """A path as the host takes it: str, bytes or path-like, decoded as Python does for the file
    system (undecodable bytes as lone surrogates, which reach the file name as those bytes)."""
    return os.fsdecode(os.fspath(path))


def write_code(path, text):
    """Writes ``text`` as the code file ``path``, whole or not at all ("writeCode").

    The file is UTF-8: a lone surrogate in ``text`` has no UTF-8 form and is written as U+FFFD,
    with a ``HostWarning`` (VELTRA:richscript:unpairedSurrogatesReplaced)."""
    _veltra.call("packsaver", "writeCode", _path(path), text, outputs=0)


def set_screenforge_data(package, datafile):
    """Stores the serialized design data in ``datafile`` as the app-model part of the app
    package ``package``, creating the package when it does not exist ("setScreenForgeData")."""
    _veltra.call("packsaver", "setScreenForgeData", _path(package), _path(datafile), outputs=0)
