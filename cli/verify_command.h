// ferolin-cli verify [--only TYPES] [FILE]: checks a records file (FILE, or
// standard input for "-" or no FILE) and prints one line per center, in the
// form of a run's result line when the center is whole. Exit status: 0 every
// center in the file is whole and right, 1 a fault (one line on stderr: line,
// byte offset, what), a read error or too little memory, 2 bad usage, 3 every
// record is right but a center is not whole (or, for some filtered files,
// whether it is cannot be told).
#pragma once

namespace ferolin::cli {

inline constexpr int kVerifyNotWhole = 3;

// argv[0] is "verify".
int RunVerify(int argc, char** argv);

}  // namespace ferolin::cli
