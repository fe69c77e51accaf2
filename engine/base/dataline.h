// DataLine, the engine's named channel to one document: read for stylesheets
// and sources, written for serialised output. The host layer binds it to a
// client stream; the base only names the channel.
#pragma once

#include <cstdint>

#include "engine/base/memory.h"
#include "engine/base/str.h"

class Situation;

enum DataLineMode : std::uint32_t { DLMODE_READ = 1, DLMODE_WRITE = 2, DLMODE_CLOSED = 3 };

class DataLine : public Allocated {
public:
    DataLine() = default;
    DataLine(const DataLine&) = delete;
    DataLine& operator=(const DataLine&) = delete;
    virtual ~DataLine();

    // Ends the channel; 0 on success. The base answers 1.
    virtual int close(Situation& situation);
    // Writes count bytes; 0 on success. The base answers 1.
    virtual int save(Situation& situation, const char* bytes, int count);
    // Reads at most size bytes into buffer, which holds size + 1 bytes, and
    // leaves a zero byte behind the bytes read. Answers the number read, 0 at
    // the end of the input. The base touches nothing and answers 0, so that a
    // reader of a bare line ends instead of looping over bytes never written.
    virtual int get(Situation& situation, char* buffer, int size);

    // The URI the line was opened for, or "~XML", "~XSL", "~OUTPUT" for a
    // stream without a system identifier; messages about the document use it.
    const Str& getName() const { return name_; }
    void setName(const Str& name) { name_ = name; }
    // 3 (closed) in the base, which never changes it.
    std::uint32_t getMode() const { return mode_; }

private:
    Str name_;
    std::uint32_t mode_ = DLMODE_CLOSED;
};
