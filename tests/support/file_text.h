// The whole content of a file as bytes, for tests that compare what a program
// wrote; empty when the file cannot be read.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

inline std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The files in `dir` whose names begin with `prefix`, each with its bytes, to
// see that a run created or changed none of them.
inline std::map<std::string, std::string> FilesNamed(const std::filesystem::path& dir,
                                                     const std::string& prefix) {
  std::map<std::string, std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0)
      found[e.path().filename()] = Read(e.path());
  return found;
}
