"""The plugin-manager commands shared by the soundcodecs and moviecodecs modules."""

import os

from . import _veltra


def installed_locations(with_filter):
    """The media plugins, converters (and filter) installed with the host, as
    "initializePluginManager" takes them after the plugin folder."""
    converter1, converter2, filter_ = _veltra.installed_stages()
    stages = [converter1, converter2] + ([filter_] if with_filter else [])
    return [os.fsdecode(s) for s in stages]


def initialize(module, kind, plugins, stages, with_filter):
    defaults = installed_locations(with_filter)
    folder = os.fsdecode(_veltra.media_plugin_dir() / kind) if plugins is None else os.fsdecode(os.fspath(plugins))
    locations = [os.fsdecode(os.fspath(given)) if given is not None else default
                 for given, default in zip(stages, defaults)]
    _veltra.call(module, "initializePluginManager", folder, *locations, outputs=0)


def command(module, name, *arguments):
    return _veltra.call(module, name, *(os.fsdecode(os.fspath(a)) for a in arguments), outputs=1)
