// quarryflow._quarryflow: the plug-in and its readers for Python. The
// package around it (quarryflow/) adds slicing, iteration, the default
// plug-in and the command line.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "loader/find_plugin.h"
#include "src/array_read.h"
#include "src/batch_read.h"
#include "src/plugin_library.h"
#include "src/python_call.h"
#include "src/python_errors.h"
#include "src/video_reader.h"

namespace py = pybind11;
using qfpython::hostText;
using qfpython::PluginLibrary;
using qfpython::Properties;
using qfpython::VideoReader;

namespace {

// A null pointer stands for a symbol the plug-in does not provide and becomes None in Python. It
// is tested before hostText gets the pointer.
std::optional<py::str> optionalText(const char* text) {
  if (text == nullptr) return std::nullopt;
  return hostText(text);
}

// For bindings that call the reader directly. readFrames and readBatch make the same check
// themselves, after looking at their frame numbers.
void requireOpen(const VideoReader& reader) {
  if (reader.closed()) throw std::invalid_argument(reader.closedText());
}

void bindPlugin(py::module_& m) {
  // The shared_ptr holder matters: ReaderBase's constructor takes a shared_ptr to the plug-in, and
  // pybind11 can hand out a share of ownership only when the class is held that way.
  py::class_<PluginLibrary, std::shared_ptr<PluginLibrary>>(m, "Plugin", R"(
The reader plug-in, loaded with dlopen from path.

Raises OSError when the library cannot be loaded or is not a reader
plug-in. The library stays loaded while this object or any reader opened
through it lives.)")
      .def(py::init(&PluginLibrary::load), py::arg("path"))
      .def_property_readonly(
          "path",
          [](const PluginLibrary& plugin) { return hostText(plugin.path()); },
          "The path the library was loaded from.")
      .def_property_readonly(
          "version",
          [](const PluginLibrary& plugin) {
            return optionalText(plugin.version());
          },
          "The plug-in's exported version, or None.")
      .def_property_readonly(
          "build_date",
          [](const PluginLibrary& plugin) {
            return optionalText(plugin.buildDate());
          },
          "The plug-in's exported build date, or None.")
      .def(
          "formats",
          [](const PluginLibrary& plugin) {
            py::list result;
            // Builds a new list of tuples on each call, so a caller may change the result without
            // affecting the plug-in object.
            for (const qfpython::FileFormat& format : plugin.formats()) {
              result.append(py::make_tuple(hostText(format.extension),
                                           hostText(format.description)));
            }
            return result;
          },
          "The formats the plug-in reads: (extension, description) pairs.");
}

// A read-only property from one field of the properties at opening.
template <typename Getter>
void property(py::class_<VideoReader>& cls, const char* name, Getter getter,
              const char* doc) {
  // The getter is captured by value because the property outlives this function; a reference to
  // the parameter would dangle as soon as property() returned.
  cls.def_property_readonly(
      name,
      [getter](const VideoReader& reader) {
        // Evaluated at each access and without a check for a closed reader, unlike _count.
        return getter(reader.properties());
      },
      doc);
}

void bindReader(py::module_& m) {
  py::class_<VideoReader> cls(m, "ReaderBase", R"(
One video file opened through the plug-in; see quarryflow.Reader.

Opening raises quarryflow.Error when the plug-in cannot open the file.)");
  cls.def(py::init([](std::shared_ptr<PluginLibrary> plugin,
                      const std::string& path, const py::handle& layout) {
            // The layout is checked before the file is opened, so a misspelt one raises without
            // any work by the plug-in. None, the default, selects planes.
            const qfpython::Layout chosen =
                qfpython::layoutOf(layout, "open", qfpython::Layout::kPlanes);
            auto reader = qfpython::callBlocking([&] {
              // The lambda moves this call's share of the plug-in into the constructor, so plugin
              // must not be used after this point.
              return std::make_unique<VideoReader>(std::move(plugin), path);
            });
            reader->setLayout(chosen);
            // The unique_ptr matches the default holder of the class, so Python takes over
            // ownership of the reader directly.
            return reader;
          }),
          py::arg("plugin"), py::arg("path"), py::arg("layout") = py::none());

  // Text fields go through hostText, as the plug-in's path and formats do; numbers and flags are
  // left to pybind11's own conversion.
  property(
      cls, "filename", [](const Properties& p) { return hostText(p.filename); },
      "The file name the reader was opened with.");
  property(
      cls, "has_video", [](const Properties& p) { return p.hasVideo; },
      "True when the file has a video stream.");
  property(
      cls, "frame_rate", [](const Properties& p) { return p.frameRate; },
      "Frames per second.");
  property(
      cls, "width", [](const Properties& p) { return p.width; },
      "Frame width in pixels.");
  property(
      cls, "height", [](const Properties& p) { return p.height; },
      "Frame height in pixels.");
  // Not made with property(), because the value comes from the reader at each access and not from
  // the properties at opening: it can change from None to a number once the frames have been
  // counted.
  cls.def_property_readonly(
      "num_frames",
      [](const VideoReader& reader) -> std::optional<std::int64_t> {
        const std::int64_t frames = reader.numFrames();
        // A negative count means unknown and becomes None; 0 stays 0, so Python code must test for
        // None and not for falsehood.
        if (frames < 0) return std::nullopt;
        return frames;
      },
      "The number of frames, or None while the file has not stated it and "
      "count() has not run.");
  property(
      cls, "bit_depth", [](const Properties& p) { return p.bitDepth; },
      "Bits per pixel of a delivered frame (24).");
  property(
      cls, "video_format",
      [](const Properties& p) { return hostText(p.videoFormat); },
      "The pixel format delivered, by the plug-in's name.");
  property(
      cls, "video_codec",
      [](const Properties& p) { return hostText(p.videoCodec); },
      "The video codec of the file.");
  property(
      cls, "num_color_channels",
      [](const Properties& p) { return p.numColorChannels; },
      "Colour channels of a delivered frame (3).");
  property(
      cls, "is_video_signed",
      [](const Properties& p) { return p.isVideoSigned; },
      "True when the samples are signed.");
  property(
      cls, "has_audio", [](const Properties& p) { return p.hasAudio; },
      "True when the file has an audio stream.");
  property(
      cls, "sample_rate", [](const Properties& p) { return p.sampleRate; },
      "Audio samples per second.");
  property(
      cls, "num_bits", [](const Properties& p) { return p.numBits; },
      "Bits per audio sample.");
  property(
      cls, "duration", [](const Properties& p) { return p.duration; },
      "Length of the file in seconds.");
  property(
      cls, "num_channels", [](const Properties& p) { return p.numChannels; },
      "Audio channels.");
  property(
      cls, "num_samples", [](const Properties& p) { return p.numSamples; },
      "Audio samples per channel.");
  property(
      cls, "audio_format",
      [](const Properties& p) { return hostText(p.audioFormat); },
      "The audio sample format, by the plug-in's name.");
  property(
      cls, "audio_codec",
      [](const Properties& p) { return hostText(p.audioCodec); },
      "The audio codec of the file.");

  cls.def(
      "_read",
      [](VideoReader& reader, const py::handle& first, const py::handle& last,
         const py::object& out, const py::handle& layout,
         const py::object& progress) {
        // The layout is resolved before readFrames runs, so a bad layout is reported ahead of a
        // bad frame number. None falls back to the reader's current layout, and a layout given
        // here holds for this call only, since nothing is stored in the reader. Messages say
        // "read" although the method is bound as _read.
        return qfpython::readFrames(
            reader, first, last, out,
            qfpython::layoutOf(layout, "read", reader.layout()), progress);
      },
      py::arg("first"), py::arg("last"), py::arg("out") = py::none(),
      py::arg("layout") = py::none(), py::arg("progress") = py::none(),
      "See quarryflow.Reader.read; progress is None or progress(done, "
      "total).");
  cls.def(
      "_get_batch",
      [](VideoReader& reader, const py::handle& indices,
         const py::handle& layout, const py::object& progress) {
        // Follows the same order as _read: a bad layout raises before the indices are looked at,
        // and None means the reader's own layout.
        return qfpython::readBatch(
            reader, indices,
            qfpython::layoutOf(layout, "get_batch", reader.layout()), progress);
      },
      py::arg("indices"), py::arg("layout") = py::none(),
      py::arg("progress") = py::none(),
      "See quarryflow.Reader.get_batch; indices is a 1-D int64 array of "
      "frames from 0 on.");
  cls.def(
      "_count",
      [](VideoReader& reader) {
        // Raises for a closed reader before the blocking call is entered.
        requireOpen(reader);
        return qfpython::callBlocking([&] { return reader.count(); });
      },
      "See quarryflow.Reader.count.");
  // The setter changes what later calls use when they pass no layout; arrays already returned keep
  // theirs.
  cls.def_property(
      "layout",
      [](const VideoReader& reader) {
        return qfpython::layoutName(reader.layout());
      },
      [](VideoReader& reader, const py::handle& layout) {
        // The fallback here is planes, not the current layout, so assigning None resets the reader
        // to 'nchw'. A wrong value raises before setLayout is reached and leaves the old layout in
        // place.
        reader.setLayout(
            qfpython::layoutOf(layout, "layout", qfpython::Layout::kPlanes));
      },
      "The layout of frames when a call names none: 'nchw' or 'nhwc'.");
  cls.def(
      "close",
      [](VideoReader& reader) {
        // close() can wait for a read in another thread, and that thread may need the GIL to
        // finish, for instance to report progress. Waiting with the GIL held could block both for
        // good. It is taken again when release goes out of scope, so nothing in between may touch
        // a Python object.
        py::gil_scoped_release release;
        reader.close();
      },
      "Releases the plug-in's reader; the properties stay readable. Waits "
      "for a read of another thread to end. Closing twice does nothing.");
  // Only asks for the state and never raises for a closed reader, so it can be tested before a
  // read.
  cls.def_property_readonly(
      "closed", [](const VideoReader& reader) { return reader.closed(); },
      "True after close().");
}

}  // namespace

PYBIND11_MODULE(_quarryflow, m) {
  m.doc() =
      "The compiled part of quarryflow: the plug-in loaded with dlopen and "
      "its readers.";
  // This body runs during import, so the thread seen here is the one that first imports the
  // module.
  qfpython::rememberMainThread();
  qfpython::registerErrors();
  // VERSION and BUILT_FOR_PYTHON are fixed when the module is compiled, and the file name is
  // worked out once, at import.
  m.attr("VERSION") = QF_VERSION;
  m.attr("BUILT_FOR_PYTHON") = QF_PYTHON;
  m.attr("PLUGIN_FILE_NAME") = qfloader::pluginFileName();
  // Bound as functions and not stored as values, so the search runs anew at each call and not once
  // at import.
  m.def("plugin_candidates", &qfloader::pluginCandidates,
        "Where the plug-in is looked for when QUARRYFLOW_PLUGIN is unset.");
  m.def("find_plugin", &qfloader::findPlugin,
        "QUARRYFLOW_PLUGIN if set, else the first candidate that exists; "
        "OSError when none does.");
  // Plugin is bound before ReaderBase, whose constructor takes one: pybind11 writes signatures
  // when a method is defined, and would show the raw C++ type name for a class it does not know
  // yet.
  bindPlugin(m);
  bindReader(m);
}
