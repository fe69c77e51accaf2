// An in-memory data line for engine tests: serves a text in reads of at most
// a chunk size (leaving a zero byte behind the bytes read, as every reader
// must), and collects written bytes in a sink that can be made to refuse.
#pragma once

#include <cstddef>
#include <string>

#include "engine/base/dataline.h"

class MemoryDataLine : public DataLine {
public:
    // A reading line named name over input; chunk limits the bytes of one read.
    MemoryDataLine(const char* name, std::string input, int chunk = 1 << 30);
    // A writing line named name.
    explicit MemoryDataLine(const char* name);

    int get(Situation& situation, char* buffer, int size) override;
    int save(Situation& situation, const char* bytes, int count) override;
    int close(Situation& situation) override;

    // Writes that would take the sink past this many bytes are refused
    // (answer 1, nothing kept); negative lifts the limit.
    void refuseWritesAfter(long bytes) { writeLimit = bytes; }

    std::string input;
    std::size_t readPosition = 0;
    int chunk;
    std::string written;
    long writeLimit = -1;
    int reads = 0;
    int writes = 0;
    int closes = 0;
};
