// The corpus: files made the way users make them, by the `ffmpeg` program at
// its defaults and common settings, written at test time.
#pragma once

#include <string>
#include <vector>

#include "oracle.h"

namespace qf_test::corpus {

enum class Container { ProgramStream, ElementaryStream, Avi, Asf };

struct CorpusFile {
  std::string name;       // also the test's name
  std::string extension;  // ".mpg"
  Container container;
  // The ffmpeg commands that make it, in order, words separated by spaces:
  // {out} is the file, {tmp} a file of the same folder for a step between.
  std::vector<std::string> commands;

  FramePlaces places() const {
    return container == Container::Avi ? FramePlaces::AviIndex
                                       : FramePlaces::Decoded;
  }
};

const std::vector<CorpusFile>& corpusFiles();

// Throws std::invalid_argument for a name the corpus lacks.
const CorpusFile& corpusFile(const std::string& name);

// Runs the file's commands; the file is folder/name+extension. Throws
// std::runtime_error with ffmpeg's complaint when one fails.
void makeCorpusFile(const CorpusFile& file, const std::string& folder);

}  // namespace qf_test::corpus
