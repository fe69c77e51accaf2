// Reading, writing and closing a client stream as an engine data line.
#include "component/api/kyrdataline.h"

#include "engine/base/situation.h"

namespace MOK_T_NMT {

KYRDataLine::KYRDataLine(WKYRBinInputStream* input, const char* defaultName) : mode_(DLMODE_READ), input_(input)
{
    if (input_)
        nameAfter(input_->getSystemID(), defaultName);
    else if (defaultName)
        setName(Str(defaultName));
}

KYRDataLine::KYRDataLine(WKYRBinOutputStream* output) : mode_(DLMODE_WRITE), output_(output)
{
    nameAfter(output_ ? output_->getSystemID() : CKYRString(), "~OUTPUT");
}

void KYRDataLine::nameAfter(CKYRString systemId, const char* fallback)
{
    if (systemId) {
        const char* text = systemId.getCString();
        setName(Str(text ? text : ""));
    } else if (fallback) {
        setName(Str(fallback));
    }
}

KYRDataLine::~KYRDataLine()
{
    if (mode_ == DLMODE_WRITE && output_) {
        try {
            output_->close();
        } catch (...) {
        }
        output_->releaseContainer();
        mode_ = DLMODE_CLOSED;
    } else if (mode_ == DLMODE_READ && input_) {
        input_->releaseContainer();
    }
    delete input_;
    delete output_;
}

int KYRDataLine::close(Situation&)
{
    if (mode_ == DLMODE_READ) {
        if (input_)
            input_->releaseContainer();
        mode_ = DLMODE_CLOSED;
    } else if (mode_ == DLMODE_WRITE) {
        mode_ = DLMODE_CLOSED;
        struct Release {
            WKYRBinOutputStream* s;
            ~Release()
            {
                if (s)
                    s->releaseContainer();
            }
        } release{output_};
        if (output_)
            output_->close();
    }
    return 0;
}

int KYRDataLine::save(Situation& situation, const char* bytes, int count)
{
    if (!output_ || !output_->hasContainer()) {
        mode_ = DLMODE_CLOSED;
        throwNewError("Invalid HKYRBinOutputStream", "KYRXSLT", 1);
    }
    if (mode_ != DLMODE_WRITE)
        throwNewError("Incorrect Mode in save call.", "KYRXSLT", 1);
    std::uint32_t left = count > 0 ? static_cast<std::uint32_t>(count) : 0;
    while (left) {
        std::uint32_t written = output_->write(bytes, left);
        if (written == 0 || written > left) {
            situation.setCurrentFile(getName());
            situation.reportMessage(MT_ERROR, 64, Str(), Str());
            return 1;
        }
        bytes += written;
        left -= written;
    }
    firstTransfer_ = 0;
    return 0;
}

int KYRDataLine::get(Situation& situation, char* buffer, int size)
{
    if (!input_ || !input_->hasContainer()) {
        mode_ = DLMODE_CLOSED;
        throwNewError("Invalid HKYRBinInputStream", "KYRXSLT", 1);
    }
    if (mode_ != DLMODE_READ)
        throwNewError("Incorrect Mode in get call.", "KYRXSLT", 1);
    std::uint32_t asked = size > 0 ? static_cast<std::uint32_t>(size) : 0;
    std::uint32_t count = input_->readBytes(buffer, asked);
    if (firstTransfer_ == 'T' && asked >= 1 && count == 0)
        situation.reportMessage(MT_ERROR, 63, getName(), Str());
    buffer[count] = 0;
    firstTransfer_ = 0;
    return static_cast<int>(count);
}

}  // namespace MOK_T_NMT
