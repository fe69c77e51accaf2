// A data line that reads a whole file's bytes from memory, for the
// command-line programs that read their files before the engine runs.
#pragma once

#include <cstring>
#include <string>
#include <utility>

#include "engine/base/dataline.h"

class TextLine : public DataLine {
public:
    explicit TextLine(std::string text) : text_(std::move(text)) {}
    int get(Situation&, char* buffer, int size) override
    {
        std::size_t n = text_.size() - at_;
        if (n > static_cast<std::size_t>(size))
            n = static_cast<std::size_t>(size);
        std::memcpy(buffer, text_.data() + at_, n);
        buffer[n] = 0;  // the reader may look one byte past what it asked for
        at_ += n;
        return static_cast<int>(n);
    }
    int close(Situation&) override { return 0; }

private:
    std::string text_;
    std::size_t at_ = 0;
};
