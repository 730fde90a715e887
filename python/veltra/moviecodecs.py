"""The video file plugins, asked through the moviecodecs module: one function per command.

    >>> veltra.moviecodecs.initialize_plugin_manager()
    >>> veltra.moviecodecs.get_all_plugins_for_read()
    ['avformat']
    >>> veltra.moviecodecs.destroy_plugin_manager()
"""

from . import _media

__all__ = ["initialize_plugin_manager", "destroy_plugin_manager", "get_plugin_for_read", "get_readable_file_types",
           "get_all_plugins_for_read"]

_MODULE = "moviecodecs"


def initialize_plugin_manager(plugins=None, converter1=None, converter2=None):
    """Builds the plugin manager over the plugin folder ``plugins`` and loads the two sample
    converters; each left out is the one installed with the host."""
    _media.initialize(_MODULE, "video", plugins, [converter1, converter2], with_filter=False)


def destroy_plugin_manager():
    """Destroys the plugin manager and its loaders (nothing happens when there is none)."""
    _media.command(_MODULE, "destroyPluginManager")


def get_plugin_for_read(path):
    """The name of the plugin that reads ``path``; "" when none does."""
    return _media.command(_MODULE, "getPluginForRead", path)


def get_readable_file_types():
    """The file types the plugins read, as the module returns them."""
    return _media.command(_MODULE, "getReadableFileTypes")


def get_all_plugins_for_read():
    """The plugins that read at all, as the module returns them."""
    return _media.command(_MODULE, "getAllPluginsForRead")
