// Amplification accounting, entity statistics, the three limit budgets and
// the hash salt, with the traces switched on by the OSTREL_*_DEBUG variables.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/random.h>
#include <unistd.h>

#include "xmlparser/parser.h"

namespace {

// Multiplier of the fallback salt (any odd constant spreads the bits).
constexpr std::uint32_t fallbackMultiplier = 2654435761u;

float amplification(const XML_ParserRecord* root) {
    return accountingAmplification(root->countBytesDirect, root->countBytesIndirect);
}

// The bytes are shown between double quotes, so a quote in the data is escaped to keep the end of
// the string recognisable.
void printByte(unsigned char c) {
    if (c == '"') {
        std::fputs("\\\"", stderr);
    } else if (c >= 32 && c <= 126) {
        std::fputc(c, stderr);
    } else {
        switch (c) {
        case 0:
            std::fputs("\\0", stderr);
            break;
        case 9:
            std::fputs("\\t", stderr);
            break;
        case 10:
            std::fputs("\\n", stderr);
            break;
        case 13:
            std::fputs("\\r", stderr);
            break;
        default:
            std::fprintf(stderr, "\\x%X", c);
            break;
        }
    }
}

void reportDiff(XML_ParserRecord* root, unsigned levels, const char* before, const char* after,
                bool isDirect, int sourceLine) {
    std::int64_t bytes = after - before;
    std::fprintf(stderr, " (+%6" PRId64 " bytes %s|%u, xmlparse:%d) %*s\"", bytes,
                 isDirect ? "DIR" : "EXP", levels, sourceLine, 10, "");
    const auto* p = reinterpret_cast<const unsigned char*>(before);
    const auto* e = reinterpret_cast<const unsigned char*>(after);
    // Short pieces, and all pieces from level 3 on, are printed whole. Otherwise the first 10 and
    // last 10 bytes are shown: of 25 bytes, 5 are left out. The limit of 24 keeps the two parts
    // from overlapping.
    if (root->accountingDebugLevel >= 3 || bytes <= 24) {
        for (; p < e; ++p)
            printByte(*p);
    } else {
        for (int i = 0; i < 10; ++i)
            printByte(p[i]);
        std::fputs("[..]", stderr);
        for (const unsigned char* q = e - 10; q < e; ++q)
            printByte(*q);
    }
    std::fputs("\"\n", stderr);
}

}  // namespace

// The entity is indented by two spaces for each level below the first, so depth 3 gives 4 spaces.
// sourceLine is the line the caller passes in, not one of the document.
void reportEntity(XML_ParserRecord* root, const XML_Entity* entity, const char* action,
                  int sourceLine) {
    std::fprintf(stderr,
                 "ostrel: Entities(%p): Count %9u, depth %2u/%2u %*s%s%s; %s length %d "
                 "(xmlparse:%d)\n",
                 static_cast<void*>(root), root->entitiesOpened, root->entityCurrentDepth,
                 root->entityMaximumDepth, static_cast<int>(root->entityCurrentDepth - 1) * 2, "",
                 entity->isParam ? "%" : "&", entity->name, action, entity->textLength, sourceLine);
}

// May be called with a parser at any depth: the figures are those of its root.
void accountingReportStats(XML_ParserRecord* parser, const char* suffix) {
    XML_ParserRecord* root = rootParser(parser);
    std::fprintf(stderr,
                 "ostrel: Accounting(%p): Direct %10" PRIu64 ", indirect %10" PRIu64
                 ", amplification %8.2f%s",
                 static_cast<void*>(root), root->countBytesDirect, root->countBytesIndirect,
                 static_cast<double>(amplification(root)), suffix);
}

// Adds the bytes of one token to the totals and returns false when the amplification limit is
// passed or a total would overflow. The bytes stay counted when the limit is what failed.
bool accountingCheck(XML_ParserRecord* parser, XML_TokenCode tok, const char* before,
                     const char* after, int sourceLine, XML_Account account) {
    if (account == XML_Account::none)
        return true;
    // Nothing complete was read for these codes. Their bytes are not counted here, so text offered
    // again when more input has come is not counted twice.
    switch (tok) {
    case XML_TokenCode::noToken:
    case XML_TokenCode::partialChar:
    case XML_TokenCode::partialToken:
    case XML_TokenCode::invalid:
        return true;
    default:
        break;
    }
    unsigned levels = 0;
    // The totals are kept in the root alone, so parsers created below it draw on one common
    // budget. levels is kept only for the trace.
    XML_ParserRecord* root = parser;
    while (root->parentParser) {
        root = root->parentParser;
        ++levels;
    }
    // Bytes read by a child parser are indirect even when the caller asks for direct.
    bool isDirect = account == XML_Account::direct && parser == root;
    auto bytes = static_cast<std::uint64_t>(after - before);
    std::uint64_t* total = isDirect ? &root->countBytesDirect : &root->countBytesIndirect;
    // Compared before adding, because an unsigned sum would wrap to a small number and bring the
    // total back under the limit.
    if (*total > UINT64_MAX - bytes) {
        if (root->accountingDebugLevel >= 1)
            accountingReportStats(root, " ABORTING\n");
        return false;
    }
    *total += bytes;
    std::uint64_t output = root->countBytesDirect + root->countBytesIndirect;
    // Below the threshold any ratio passes, so a small document with a few large entities is not
    // refused. From the threshold on, inclusive, the factor decides.
    bool tolerated = output < root->activationThresholdBytes ||
                     amplification(root) <= root->maximumAmplificationFactor;
    // Level 1 reports only the abort; from level 2 on, each counted token is traced as well.
    if (root->accountingDebugLevel >= 2) {
        accountingReportStats(root, "");
        reportDiff(root, levels, before, after, isDirect, sourceLine);
    }
    if (!tolerated && root->accountingDebugLevel >= 1)
        accountingReportStats(root, " ABORTING\n");
    return tolerated;
}

std::uint32_t readDebugLevel(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value)
        return 0;
    // strtoul reports a number out of range only through errno and doesn't clear it on success, so
    // an old error has to be removed first.
    errno = 0;
    char* end = nullptr;
    unsigned long level = std::strtoul(value, &end, 10);
    // The value has to be a number to its end: "2" gives 2, while "2x" turns the trace off like an
    // unset variable.
    if (errno != 0 || end == value || *end != '\0')
        return 0;
    return static_cast<std::uint32_t>(level);
}

#ifdef KYR_FUZZ_BUILD
// Fuzz builds take the salt from KYR_FUZZ_HASH_SALT when it is set, so that a
// run can be repeated with the salt that the failing one had.
bool fuzzHashSalt(std::uint32_t* salt) {
    const char* value = std::getenv("KYR_FUZZ_HASH_SALT");
    if (!value || !*value)
        return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 also takes the 0x form, so a salt can be copied from the entropy trace as printed.
    // Zero counts as not set and leads to a drawn salt.
    unsigned long number = std::strtoul(value, &end, 0);
    if (errno != 0 || *end != '\0' || number == 0 || number > UINT32_MAX)
        return false;
    *salt = static_cast<std::uint32_t>(number);
    return true;
}
#endif

std::uint32_t drawHashSalt() {
    std::uint32_t salt = 0;
    const char* source = "getrandom";
#ifdef KYR_FUZZ_BUILD
    if (fuzzHashSalt(&salt)) {
        if (readDebugLevel("OSTREL_ENTROPY_DEBUG") != 0)
            std::fprintf(stderr, "ostrel: Entropy: KYR_FUZZ_HASH_SALT --> 0x%08lx\n",
                         static_cast<unsigned long>(salt));
        return salt;
    }
#endif
    // With GRND_NONBLOCK the call fails instead of waiting while the system's random pool is not
    // ready. A short read is treated the same way, so a partly filled salt is never kept.
    if (getrandom(&salt, sizeof salt, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof salt)) {
        source = "fallback(4)";
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t time = static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
                             static_cast<std::uint64_t>(now.tv_nsec);
        // Folding the upper half of the nanosecond count into the lower lets both halves affect
        // the salt. The process id then separates processes that start at the same moment, and
        // multiplying by an odd number modulo 2^32 keeps different values different.
        std::uint32_t value = static_cast<std::uint32_t>(time) ^ static_cast<std::uint32_t>(time >> 32);
        value ^= static_cast<std::uint32_t>(getpid());
        salt = value * fallbackMultiplier;
    }
    if (readDebugLevel("OSTREL_ENTROPY_DEBUG") != 0)
        std::fprintf(stderr, "ostrel: Entropy: %s --> 0x%0*lx (%lu bytes)\n", source, 8,
                     static_cast<unsigned long>(salt), static_cast<unsigned long>(sizeof salt));
    return salt;
}

