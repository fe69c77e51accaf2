// What the two transformation programs share: their command line and the
// large-stack thread that every transformation call runs on.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct XsltCommand {
    std::string outputPath;  // empty: standard output
    std::vector<std::pair<std::string, std::string>> params;
    std::string stylesheet, source;
    bool withStylesheet = false;
};

// Reads "[-o FILE] [--stringparam NAME VALUE]... [STYLESHEET] SOURCE"; false
// after printing the usage line (exit status 2).
bool parseXsltCommand(int argc, char** argv, XsltCommand& command);

// Reads the stylesheet (when given) and the source whole; false after a
// message naming the file that is not a readable regular file (status 2).
bool readXsltInputs(const XsltCommand& command, std::string& stylesheet, std::string& source);

// Runs body on a thread with a deep stack (1 GiB, else less, else on the
// calling thread), for deep template recursion; answers what body answers.
int runOnBigStack(int (*body)(void*), void* argument);
