// The in-memory data line of the engine tests.
#include "tests/support/memory_dataline.h"

#include <algorithm>
#include <cstring>

// Serves reads from one string and gathers writes in another, counting the calls so that tests can
// check both the data and the traffic.
MemoryDataLine::MemoryDataLine(const char* name, std::string text, int chunkSize)
    : input(std::move(text)), chunk(chunkSize)
{
    setName(name);
}

MemoryDataLine::MemoryDataLine(const char* name) : chunk(0) { setName(name); }

int MemoryDataLine::get(Situation&, char* buffer, int size)
{
    ++reads;
    // The smallest of text left, size and chunk wins, negatives counting as 0. With 10 bytes left,
    // size 8 and chunk 3, it reads 3; the buffer needs room for size + 1 bytes because of the
    // zero.
    std::size_t n = std::min({input.size() - readPosition, static_cast<std::size_t>(std::max(size, 0)),
                              static_cast<std::size_t>(std::max(chunk, 0))});
    std::memcpy(buffer, input.data() + readPosition, n);
    buffer[n] = 0;
    readPosition += n;
    return static_cast<int>(n);
}

int MemoryDataLine::save(Situation&, const char* bytes, int count)
{
    ++writes;
    if (count < 0)
        return 1;
    if (writeLimit >= 0 && static_cast<long>(written.size()) + count > writeLimit)
        return 1;
    written.append(bytes, static_cast<std::size_t>(count));
    return 0;
}

int MemoryDataLine::close(Situation&)
{
    ++closes;
    return 0;
}
