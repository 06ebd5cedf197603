// ferolin-cli verify [FILE]: checks a records file (FILE, or standard input
// for "-" or no FILE) and prints one result line per complete center, in the
// form of a run's lines. Exit status: 0 the file is whole and right, 1 a fault
// (one line on stderr: line, byte offset, what) or a read error, 2 bad usage.
#pragma once

namespace ferolin::cli {

// argv[0] is "verify".
int RunVerify(int argc, char** argv);

}  // namespace ferolin::cli
