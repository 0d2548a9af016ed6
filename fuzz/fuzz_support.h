// What both fuzz targets share: a private folder for the files they write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qffuzz {

// A fresh folder under $TMPDIR (or /tmp), made on first use and removed with
// everything in it when the process exits normally. Aborts when it cannot be
// made: a fuzzer without its folder would only report false findings.
const std::string& privateFolder();

// Replaces the file at path with size bytes from data; aborts on failure.
void writeWhole(const std::string& path, const std::uint8_t* data,
                std::size_t size);

// Prints a finding on standard error and aborts, so that libFuzzer keeps the
// input that led to it.
[[noreturn]] void finding(const std::string& what);

}  // namespace qffuzz
