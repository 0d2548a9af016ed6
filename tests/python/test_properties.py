"""The nineteen properties, the formats and the reader's life cycle."""

from __future__ import annotations

import json
import subprocess

import pytest

import quarryflow
from conftest import RECIPES


# The host program's names, in the reader interface's order.
HOST_NAMES = [
    "filename",
    "hasVideo",
    "frameRate",
    "width",
    "height",
    "numFrames",
    "bitDepth",
    "videoFormat",
    "videoCodec",
    "numColorChannels",
    "isVideoSigned",
    "hasAudio",
    "sampleRate",
    "numBits",
    "duration",
    "numChannels",
    "numSamples",
    "audioFormat",
    "audioCodec",
]


def test_properties_are_what_the_host_program_shows(sample, host_program):
    shown = json.loads(
        subprocess.run(
            [host_program, "info", sample.path, "--json"],
            check=True,
            capture_output=True,
        ).stdout
    )
    assert list(shown) == HOST_NAMES
    # The host program shows the reader's -1 for a length it does not know.
    if shown["numFrames"] == -1:
        shown["numFrames"] = None
    with quarryflow.open(sample.path) as reader:
        properties = reader.properties()
    assert list(properties) == list(quarryflow.PROPERTY_NAMES)
    assert dict(zip(HOST_NAMES, properties.values())) == shown


def test_properties_describe_the_sample(sample):
    recipe = sample.recipe
    with quarryflow.open(sample.path) as reader:
        assert reader.filename == sample.path
        assert reader.has_video
        assert (reader.width, reader.height) == (recipe.width, recipe.height)
        assert reader.frame_rate == pytest.approx(recipe.rate)
        assert reader.bit_depth == 24
        assert reader.num_color_channels == 3
        assert reader.has_audio == recipe.audio
        assert reader.duration == pytest.approx(recipe.frames / recipe.rate, abs=0.1)
        # Only AVI states its length; the others are counted.
        assert reader.num_frames == (
            recipe.frames if recipe.container == "avi" else None
        )
        assert repr(reader).startswith(f"<quarryflow.Reader {sample.path!r} ")


def test_count_makes_the_length_known(sample):
    with quarryflow.open(sample.path) as reader:
        assert reader.count() == sample.recipe.frames
        assert reader.num_frames == sample.recipe.frames
        assert len(reader) == sample.recipe.frames


def test_len_counts_when_the_file_does_not_state_it(samples):
    with quarryflow.open(samples["mpg"].path) as reader:
        assert reader.num_frames is None
        assert len(reader) == RECIPES["mpg"].frames
        assert reader.num_frames == RECIPES["mpg"].frames


def test_formats_are_the_controllers():
    formats = quarryflow.formats()
    assert [f.extension for f in formats] == ["avi", "mpg", "wmv", "asf", "asx"]
    assert all(f.description for f in formats)
    assert formats == quarryflow.formats(quarryflow.load_plugin())


def test_closed_reader_refuses_reads_but_keeps_its_properties(samples):
    reader = quarryflow.open(samples["avi"].path)
    with reader:
        assert not reader.closed
    assert reader.closed
    reader.close()
    assert reader.width == RECIPES["avi"].width
    assert "closed" in repr(reader)
    for call in (lambda: reader.read(0, 0), reader.count, lambda: reader[0]):
        with pytest.raises(ValueError, match="closed"):
            call()


def test_paths_may_be_path_objects_and_bytes(samples, tmp_path):
    path = samples["avi"].path
    for given in (tmp_path.__class__(path), path.encode()):
        with quarryflow.open(given) as reader:
            assert reader.filename == path
            assert len(reader.read(0, 0)) == 1


def test_the_plugin_names_itself():
    plugin = quarryflow.load_plugin()
    assert plugin is quarryflow.load_plugin()
    assert plugin.path.endswith("libquarryflow.so")
    assert plugin.version == quarryflow.__version__
    assert plugin.build_date
