// The benchmark signatures bench/signatures.txt records, read when the test
// runs, so the checks and the file cannot drift apart.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace ferolin::testing {

struct RecordedSignatures {
  std::string slice;            // of the benchmark slice, 16 hex digits; empty if not found
  std::string full;             // of `ferolin-bench --full 13 12`
  std::int64_t fullSquares = -1;
};

inline RecordedSignatures ReadRecordedSignatures() {
  std::ifstream in(FEROLIN_SOURCE_DIR "/bench/signatures.txt");
  RecordedSignatures s;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    if (name == "slice") words >> s.slice;
    if (name == "full-13-12") words >> s.fullSquares >> s.full;
  }
  return s;
}

// README.md as text, to check that it quotes the recorded signature.
inline std::string ReadmeText() {
  std::ifstream in(FEROLIN_SOURCE_DIR "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ferolin::testing
