// The role map, the per-token choice of kind and text, keyword and
// processing-instruction announcements, and the trimming of token texts.
#include "component/api/dtdtoken.h"

#include "component/api/stringclient.h"

#include <cstring>
#include <iterator>

namespace MOK_T_NMT {

namespace {

// Client kinds by prolog role 0 to 60.
constexpr std::int32_t kRoleKinds[61] = {
    0,  1,  49, 50, 3,  4,  5,  50, 6,  7,   // 0-9
    8,  52, 9,  10, 11, 53, 12, 54, 13, 14,  // 10-19
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24,  // 20-29
    25, 26, 27, 55, 28, 29, 30, 31, 32, 56,  // 30-39
    33, 34, 35, 36, 37, 38, 39, 40, 41, 42,  // 40-49
    43, 44, 45, 46, 47, 57, 58, 59, 60, 61,  // 50-59
    48,                                      // 60
};

// Token codes of the parser's tokenizer that the translation looks at.
enum Token : std::int32_t {
    kComment = 13,
    kDeclClose = 17,
    kName = 18,
    kPoundName = 20,
    kVerticalBar = 21,
    kPercent = 22,
    kOpenParen = 23,
    kCloseParen = 24,
    kOpenBracket = 25,
    kCloseBracket = 26,
    kLiteral = 27,
    kParamEntityRef = 28,
    kNameQuestion = 30,
    kNameAsterisk = 31,
    kNamePlus = 32,
    kCloseParenQuestion = 35,
    kCloseParenAsterisk = 36,
    kCloseParenPlus = 37,
    kComma = 38,
};
// Framing token codes.
constexpr std::uint32_t kBeforeCloseBracket = 102;
constexpr std::uint32_t kAfterOpenBracket = 101;

// Kinds of the announcements.
constexpr std::int32_t kKindPI = 110;
constexpr std::int32_t kKindPIData = 111;
constexpr std::int32_t kKindPIStart = 112;
constexpr std::int32_t kKindPITarget = 113;

struct Keyword {
    const char* text;
    std::int32_t kind;
};
// Compared in this order; the first equal one wins.
constexpr Keyword kKeywords[] = {
    {"<!ENTITY", 104}, {"<!ELEMENT", 103}, {"<!ATTLIST", 102}, {"<!NOTATION", 105}, {"<!DOCTYPE", 101},
    {"NOTATION", 107}, {"#FIXED", 32},     {"SYSTEM", 109},    {"PUBLIC", 108},     {"NDATA", 106},
};

// Kind and token pairs whose text is sent empty.
struct EmptyPair {
    std::int32_t kind;
    std::int32_t token;
};
constexpr EmptyPair kEmptyPairs[] = {
    {6, kDeclClose},           {18, kName},          {19, kName},          {20, kName},
    {21, kName},               {22, kName},          {23, kName},          {24, kName},
    {34, kName},               {35, kName},          {29, kPoundName},     {30, kPoundName},
    {36, kPoundName},          {37, kOpenParen},     {38, kCloseParen},    {39, kCloseParenAsterisk},
    {40, kCloseParenQuestion}, {41, kCloseParenPlus}, {42, kVerticalBar},  {43, kComma},
};

template <std::size_t N>
bool among(std::int32_t value, const std::int32_t (&set)[N])
{
    for (std::int32_t v : set)
        if (v == value)
            return true;
    return false;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What the token's own call sends.
enum class Send { Token, Empty, Trimmed, Keyword };

Send chooseText(std::int32_t k, std::int32_t t)
{
    if (k == 0 || k == 50 || (k >= 52 && k <= 58)) {
        if (t == kComment)
            return Send::Trimmed;
        if (among(t, {kDeclClose, kVerticalBar, kPercent, kOpenParen, kCloseParen, kOpenBracket, kCloseBracket}))
            return Send::Empty;
        return Send::Keyword;
    }
    if (t == kLiteral && among(k, {4, 5, 9, 10, 11, 14, 16, 31}))
        return Send::Trimmed;
    if (k == 32 && t == kLiteral)
        return Send::Trimmed;
    if (k == 32 && t == kPoundName)
        return Send::Empty;
    if ((k == 45 || k == 46 || k == 47) && (t == kNameQuestion || t == kNameAsterisk || t == kNamePlus))
        return Send::Trimmed;
    if (k == 48 && t == kParamEntityRef)
        return Send::Trimmed;
    for (const EmptyPair& p : kEmptyPairs)
        if (p.kind == k && p.token == t)
            return Send::Empty;
    return Send::Token;
}

CKYRString utf8String(std::string_view bytes, KYR_CharSelector selector)
{
    if (bytes.empty())
        return CKYRString();
    return newStringUTF8(bytes.data(), bytes.size(), selector);
}

// The announcements of a prolog processing instruction; 0 stops.
int announcePI(DTDTokenRecord& record, std::uint32_t t, std::string_view text)
{
    if (!callDTDCallback(record, t, kKindPIStart, nullptr))
        return 0;
    const std::size_t n = text.size();
    const std::size_t end = n >= 3 ? n - 1 : 2;  // 2 + (n - 3) bytes from the third on
    auto stopsAt = [&](std::size_t i) { return text[i] == '?' && i + 1 < n && text[i + 1] == '>'; };
    std::size_t i = 2;
    while (i < end && !isSpace(text[i]) && !stopsAt(i))
        ++i;
    CKYRString target = utf8String(text.substr(2, i - 2), KYR_CHARSEL_UTF8);
    if (!callDTDCallback(record, t, kKindPITarget, target.container()) || i == end)
        return 0;
    while (i < end && isSpace(text[i]))
        ++i;
    if (i == end)
        return 0;
    const std::size_t dataStart = i;
    while (i < end && !stopsAt(i))
        ++i;
    if (i > dataStart) {
        CKYRString data = utf8String(text.substr(dataStart, i - dataStart), KYR_CHARSEL_UTF8);
        if (!callDTDCallback(record, t, kKindPIData, data.container()))
            return 0;
    }
    return 1;
}

}  // namespace

std::int32_t dtdKindOfRole(std::int32_t role)
{
    return role >= 0 && role < static_cast<std::int32_t>(std::size(kRoleKinds)) ? kRoleKinds[role] : -1;
}

int callDTDCallback(DTDTokenRecord& record, std::uint32_t token, std::uint32_t kind, MOKContainer text)
{
    MOKError answer = record.proc(record.first, record.second, token, kind, text);
    if (!answer)
        return 1;
    record.state = kDTDStopped;
    record.error = CMOKError::adopt(answer);
    host::errorRelease(record.proc(record.first, record.second, kDTDCodeEnd, 0, nullptr));
    return 0;
}

DTDTrim trimDTDToken(std::string_view text)
{
    const std::size_t n = text.size();
    if (n == 0)
        return {text, false};
    if (n == 1)
        return {text.substr(0, 0), true};
    const char first = text.front();
    const char last = text.back();
    if (first == '"' || first == '&' || first == '\'') {
        if (last == ';' || last == '\'' || last == '"')
            return {text.substr(1, n - 2), true};
        return {text, false};
    }
    if (last == '*' || last == '+' || last == '?')
        return {text.substr(0, n - 1), true};
    if (n >= 8 && text.starts_with("<!--") && last == '>')
        return {text.substr(4, n - 7), true};
    return {text, false};
}

int translateDTDToken(DTDTokenRecord& record, std::int32_t token, std::int32_t role, const char* text)
{
    if (!record.active())
        return 1;
    const std::int32_t k = dtdKindOfRole(role);
    const std::string_view tokenText = text ? std::string_view(text) : std::string_view();
    const auto t = static_cast<std::uint32_t>(token);
    if (record.state == kDTDNotStarted) {
        if (!callDTDCallback(record, kDTDCodeStart, 0, nullptr))
            return 0;
        record.state = kDTDStarted;
    }

    std::int32_t kind = k;
    CKYRString send;  // null: an empty text
    switch (k > 58 ? Send::Token : chooseText(k, token)) {
    case Send::Token:
        send = utf8String(tokenText, KYR_CHARSEL_UTF8);
        break;
    case Send::Empty:
        if (token == kCloseBracket && !callDTDCallback(record, kBeforeCloseBracket, 0, nullptr))
            return 0;
        break;
    case Send::Trimmed: {
        DTDTrim trimmed = trimDTDToken(tokenText);
        send = utf8String(trimmed.bytes, trimmed.changed ? record.selector : KYR_CHARSEL_UTF8);
        break;
    }
    case Send::Keyword:
        if (tokenText.starts_with("<?")) {
            if (!announcePI(record, t, tokenText))
                return 0;
            kind = kKindPI;
            break;
        }
        send = utf8String(tokenText, KYR_CHARSEL_UTF8);
        for (const Keyword& w : kKeywords)
            if (tokenText == w.text) {
                kind = w.kind;
                send = CKYRString();
                break;
            }
        break;
    }

    if (!callDTDCallback(record, t, static_cast<std::uint32_t>(kind), send.container()))
        return 0;
    if (token == kDeclClose && k == 6) {
        if (!callDTDCallback(record, kDTDCodeDoctypeEnd, 0, nullptr))
            return 0;
        record.state = kDTDDoctypeClosed;
    }
    if (token == kOpenBracket && (k == 0 || k == 50) &&
        !callDTDCallback(record, kAfterOpenBracket, static_cast<std::uint32_t>(k), nullptr))
        return 0;
    return 1;
}

}  // namespace MOK_T_NMT
