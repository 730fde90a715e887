"""The plugin-manager commands of soundcodecs and moviecodecs, over the installed plugins."""

import pytest

import veltra


@pytest.fixture
def sound():
    veltra.soundcodecs.initialize_plugin_manager()
    yield veltra.soundcodecs
    veltra.soundcodecs.destroy_plugin_manager()


@pytest.fixture
def movie():
    veltra.moviecodecs.initialize_plugin_manager()
    yield veltra.moviecodecs
    veltra.moviecodecs.destroy_plugin_manager()


def test_sound_commands(sound, tmp_path):
    readable = sound.get_readable_file_types()
    assert "wav" in readable and "flac" in readable
    assert "wav" in sound.get_writeable_file_types()
    assert sound.get_plugin_for_write(tmp_path / "take.wav") == "sndfile"
    assert sound.get_plugin_for_read(tmp_path / "take.flac") == "sndfile"  # by extension: no such file


def test_movie_commands(movie):
    assert movie.get_all_plugins_for_read()
    assert movie.get_readable_file_types()


def test_missing_plugins_raise_the_modules_error(tmp_path):
    with pytest.raises(veltra.HostError) as info:
        veltra.soundcodecs.initialize_plugin_manager(plugins=tmp_path)
    veltra.soundcodecs.destroy_plugin_manager()
    assert info.value.identifier == "multimedia:audiofile:MissingPluginDependencies"
