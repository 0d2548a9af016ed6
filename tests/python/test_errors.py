"""Host errors reach Python as quarryflow.Error with the plug-in's own
identifier and message and the file's name; a missing file is also
Python's FileNotFoundError; arguments that do not fit are TypeError,
ValueError or OverflowError naming the argument; loading failures say what
to do."""

from __future__ import annotations

import errno
import pickle
from pathlib import Path

import numpy as np
import pytest

import quarryflow
from conftest import Recipe

INITIALIZATION_ERROR = "ZORBEL:Vorlune:initializationError"
MOVED_MESSAGE = (
    "Initialization failed. The video file referred to by lumbrix may have "
    "been moved or renamed."
)


@pytest.mark.parametrize(
    "name", ["missing.avi", "missing.mpg", "missing.asx", "no-folder/missing.wmv"]
)
def test_missing_file_is_a_file_not_found_error(tmp_path, name):
    path = str(tmp_path / name)
    with pytest.raises(FileNotFoundError) as caught:
        quarryflow.open(path)
    error = caught.value
    assert isinstance(error, quarryflow.FileNotFoundError)
    assert isinstance(error, quarryflow.Error)
    assert (error.identifier, error.message) == (INITIALIZATION_ERROR, MOVED_MESSAGE)
    assert (error.errno, error.filename) == (errno.ENOENT, path)
    assert str(error) == f"{MOVED_MESSAGE} ({INITIALIZATION_ERROR}): {path!r}"
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is quarryflow.FileNotFoundError
    assert (copy.identifier, copy.message, copy.filename, copy.errno) == (
        INITIALIZATION_ERROR,
        MOVED_MESSAGE,
        path,
        errno.ENOENT,
    )


def test_a_playlist_whose_entry_is_missing_is_not_a_missing_file(tmp_path):
    playlist = tmp_path / "list.asx"
    playlist.write_text(
        '<asx version="3.0"><entry><ref href="gone.wmv"/></entry></asx>\n'
    )
    with pytest.raises(quarryflow.Error) as caught:
        quarryflow.open(playlist)
    assert not isinstance(caught.value, FileNotFoundError)
    assert caught.value.filename == str(playlist)


@pytest.mark.parametrize("content", ["These are notes, not a clip.\n", ""])
def test_file_that_is_not_a_video(tmp_path, content):
    path = tmp_path / "notes.avi"
    path.write_text(content)
    with pytest.raises(quarryflow.Error) as caught:
        quarryflow.open(path)
    assert not isinstance(caught.value, FileNotFoundError)
    assert caught.value.identifier == INITIALIZATION_ERROR
    assert caught.value.message.startswith("Initialization failed. (")
    assert str(path) in str(caught.value)


def test_codec_nobody_decodes(make_sample):
    sample = make_sample("unknown", Recipe("avi", 160, 120, frames=5, codec="unknown"))
    with pytest.raises(quarryflow.Error) as caught:
        quarryflow.open(sample.path)
    assert caught.value.identifier == "ZORBEL:Vorlune:codecnotfound"


@pytest.mark.parametrize("filename", [None, "/data/clip.avi"])
def test_error_survives_pickling(filename):
    error = quarryflow.Error(
        "ZORBEL:read:readFailed", "The file could not be read.", filename
    )
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is quarryflow.Error
    assert (copy.identifier, copy.message, copy.filename) == (
        error.identifier,
        error.message,
        filename,
    )
    assert str(copy) == str(error)


def _call(reader, text):
    return eval(text, {"np": np, "reader": reader})


# (call, error, words the message must hold): each names the argument.
BAD_ARGUMENTS = [
    ("reader.read(1.5, 3)", TypeError, "first must be a whole number"),
    ("reader.read(None, 3)", TypeError, "first must be a whole number"),
    ("reader.read(0, '3')", TypeError, "last must be a whole number"),
    ("reader.read(2**63, 2**63)", OverflowError, "first must be below 2**63"),
    ("reader.read(0, 2**64)", OverflowError, "last must be below 2**63"),
    ("reader.read(-2**70, 0)", ValueError, "first must be 0 or more"),
    ("reader.read(0, 1, layout='hwc')", ValueError, "layout must be 'nchw' or"),
    ("reader.read(0, 1, layout=3)", TypeError, "layout must be 'nchw' or"),
    ("reader.get_batch(5)", TypeError, "indices must be a sequence"),
    ("reader.get_batch('12')", TypeError, "indices must be a sequence"),
    ("reader.get_batch([1.0, 2.0])", TypeError, "indices must be whole numbers"),
    ("reader.get_batch([1, None])", TypeError, "indices must be a whole number"),
    ("reader.get_batch([[1, 2]])", ValueError, "indices must be one-dimensional"),
    ("reader.get_batch([2**63])", OverflowError, "indices must lie within"),
    ("reader.get_batch(np.array([2**64 - 1], np.uint64))", OverflowError, "lie within"),
    ("next(reader.chunks(2.0))", TypeError, "size must be a whole number"),
    ("next(reader.chunks(0))", ValueError, "size must be 1 or more"),
    ("next(reader.chunks(4, -1))", ValueError, "first must be 0 or more"),
    ("next(reader.chunks(4, 0, 'x'))", TypeError, "last must be a whole number"),
    ("reader[1.5]", TypeError, "index must be a whole number"),
]


@pytest.mark.parametrize(
    "text,error,words", BAD_ARGUMENTS, ids=[a[0] for a in BAD_ARGUMENTS]
)
def test_arguments_that_do_not_fit_are_named(samples, text, error, words):
    with quarryflow.open(samples["avi"].path) as reader:
        with pytest.raises(error) as caught:
            _call(reader, text)
        assert words in str(caught.value)
        # The reader goes on as before.
        assert len(reader.read(0, 1)) == 2


def test_open_refuses_an_unknown_layout_before_opening(tmp_path):
    with pytest.raises(ValueError, match="layout must be"):
        quarryflow.open(tmp_path / "missing.avi", layout="chw")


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
