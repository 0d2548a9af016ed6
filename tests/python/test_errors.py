"""Host errors reach Python as quarryflow.Error with the plug-in's own
identifier and message; loading failures say what to do."""

from __future__ import annotations

import pickle
from pathlib import Path

import pytest

import quarryflow
from conftest import Recipe

INITIALIZATION_ERROR = "ZORBEL:Vorlune:initializationError"
MOVED_MESSAGE = (
    "Initialization failed. The video file referred to by lumbrix may have "
    "been moved or renamed."
)


@pytest.mark.parametrize("name", ["missing.avi", "missing.mpg", "missing.asx"])
def test_missing_file(tmp_path, name):
    with pytest.raises(quarryflow.Error) as caught:
        quarryflow.open(tmp_path / name)
    assert caught.value.identifier == INITIALIZATION_ERROR
    assert caught.value.message == MOVED_MESSAGE
    assert isinstance(caught.value, RuntimeError)
    assert str(caught.value) == f"{MOVED_MESSAGE} ({INITIALIZATION_ERROR})"


@pytest.mark.parametrize("content", ["These are notes, not a clip.\n", ""])
def test_file_that_is_not_a_video(tmp_path, content):
    path = tmp_path / "notes.avi"
    path.write_text(content)
    with pytest.raises(quarryflow.Error) as caught:
        quarryflow.open(path)
    assert caught.value.identifier == INITIALIZATION_ERROR
    assert caught.value.message.startswith("Initialization failed. (")


def test_codec_nobody_decodes(make_sample):
    sample = make_sample("unknown", Recipe("avi", 160, 120, frames=5, codec="unknown"))
    with pytest.raises(quarryflow.Error) as caught:
        quarryflow.open(sample.path)
    assert caught.value.identifier == "ZORBEL:Vorlune:codecnotfound"


def test_error_survives_pickling():
    error = quarryflow.Error("ZORBEL:read:readFailed", "The file could not be read.")
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is quarryflow.Error
    assert (copy.identifier, copy.message) == (error.identifier, error.message)


def test_the_plugin_still_opens_files_after_a_failure(tmp_path, samples):
    with pytest.raises(quarryflow.Error):
        quarryflow.open(tmp_path / "missing.avi")
    with quarryflow.open(samples["avi"].path) as reader:
        assert len(reader.read(0, 1)) == 2


@pytest.mark.parametrize(
    "make_path,reason",
    [
        (lambda tmp: tmp / "absent.so", "cannot load the plug-in"),
        (lambda tmp: _text(tmp / "fake.so"), "cannot load the plug-in"),
    ],
)
def test_plugin_that_cannot_be_loaded(tmp_path, make_path, reason):
    path = make_path(tmp_path)
    with pytest.raises(OSError, match=reason) as caught:
        quarryflow.Plugin(str(path))
    assert "QUARRYFLOW_PLUGIN" in str(caught.value)


def test_library_that_is_not_a_plugin():
    # A shared library without the factory: a host kit library beside it.
    other = Path(quarryflow.load_plugin().path).with_name("libkorvutil.so")
    with pytest.raises(OSError, match="not a reader plug-in"):
        quarryflow.Plugin(str(other))


def test_default_plugin_comes_from_the_environment(monkeypatch, tmp_path):
    monkeypatch.setenv(quarryflow.PLUGIN_VARIABLE, str(tmp_path / "elsewhere.so"))
    assert quarryflow.default_plugin_path() == str(tmp_path / "elsewhere.so")
    with pytest.raises(OSError, match="elsewhere.so"):
        quarryflow.load_plugin()


def _text(path):
    path.write_text("not a library\n")
    return path
