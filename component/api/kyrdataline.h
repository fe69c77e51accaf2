// KYRDataLine: the engine's data line over a client stream. A reading line
// reads a stylesheet or source document through a WKYRBinInputStream, a
// writing line writes serialised output through a WKYRBinOutputStream; the
// line owns its stream wrapper and closes and releases it when it goes.
#pragma once

#include "component/api/clientstreams.h"
#include "engine/base/dataline.h"

namespace MOK_T_NMT {

class KYRDataLine : public DataLine {
public:
    // Takes the stream. Named after the stream's system identifier when it
    // answers one (an empty one too), else defaultName (may be null: empty).
    KYRDataLine(WKYRBinInputStream* input, const char* defaultName);
    // Takes the stream. Named after its system identifier, else "~OUTPUT".
    explicit KYRDataLine(WKYRBinOutputStream* output);
    // Closes a writing line's stream (its errors are dropped), releases the
    // stream's container and deletes the wrapper.
    ~KYRDataLine() override;

    // Releases the stream's container (a writing line closes it first); the
    // line is closed also when the client's close fails, before its error
    // passes on. Answers 0.
    int close(Situation& situation) override;
    // Writes all count bytes, calling the client again with the rest while
    // each call takes at least one byte. A call that takes nothing or answers
    // more than it was given: the situation's file becomes the line's name,
    // engine message 64 is reported and the answer is 1.
    int save(Situation& situation, const char* bytes, int count) override;
    // Reads at most size bytes and puts a zero byte after them. An empty first
    // read of a non-empty size reports engine message 63 with the line's name.
    int get(Situation& situation, char* buffer, int size) override;

    std::uint32_t mode() const { return mode_; }

private:
    void nameAfter(CKYRString systemId, const char* fallback);

    std::uint32_t mode_;
    WKYRBinInputStream* input_ = nullptr;
    WKYRBinOutputStream* output_ = nullptr;
    char firstTransfer_ = 'T';
};

}  // namespace MOK_T_NMT
