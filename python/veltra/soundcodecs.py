"""The audio file plugins, asked through the soundcodecs module: one function per command.

    >>> veltra.soundcodecs.initialize_plugin_manager()      # the plugins installed with the host
    >>> veltra.soundcodecs.get_plugin_for_read("take1.wav")
    'sndfile'
    >>> veltra.soundcodecs.destroy_plugin_manager()

The manager lives in the module from ``initialize_plugin_manager`` to ``destroy_plugin_manager``.
"""

from . import _media

__all__ = ["initialize_plugin_manager", "destroy_plugin_manager", "get_plugin_for_read", "get_plugin_for_write",
           "get_readable_file_types", "get_writeable_file_types"]

_MODULE = "soundcodecs"


def initialize_plugin_manager(plugins=None, converter1=None, converter2=None, filter=None):
    """Builds the plugin manager over the plugin folder ``plugins`` and loads the two sample
    converters and the filter; each left out is the one installed with the host."""
    _media.initialize(_MODULE, "audio", plugins, [converter1, converter2, filter], with_filter=True)


def destroy_plugin_manager():
    """Destroys the plugin manager and its loaders (nothing happens when there is none)."""
    _media.command(_MODULE, "destroyPluginManager")


def get_plugin_for_read(path):
    """The name of the plugin that reads ``path`` (by content when the file exists, else by its
    extension); "" when none does."""
    return _media.command(_MODULE, "getPluginForRead", path)


def get_plugin_for_write(path):
    """The name of the plugin that writes files of ``path``'s extension; "" when none does."""
    return _media.command(_MODULE, "getPluginForWrite", path)


def get_readable_file_types():
    """The file types the plugins read, as the module returns them."""
    return _media.command(_MODULE, "getReadableFileTypes")


def get_writeable_file_types():
    """The file types the plugins write, as the module returns them."""
    return _media.command(_MODULE, "getWriteableFileTypes")
