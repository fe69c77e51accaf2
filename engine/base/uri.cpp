// URI references resolved against a base: split into five parts, merge the
// relative path with the base's directory, compose the absolute text.
#include "engine/base/uri.h"

#include <cstring>

#include "engine/base/memory.h"

namespace {

inline bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The length test comes first because operator[] needs an index below the length.
bool startsWithSeparator(const Str& text) { return text.length() > 0 && isSeparator(text[0]); }

// A block taken from allocateMemory for the length of a scope.
struct ScratchBuffer {
    // Ties the release to the scope, so the block is also freed when an assignment throws. Copying
    // is deleted because two owners would release it twice.
    explicit ScratchBuffer(std::size_t size) : bytes(static_cast<char*>(allocateMemory(size))) {}
    ~ScratchBuffer() { releaseMemory(bytes); }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    char* bytes;
};

}  // namespace

void splitURI(const char* text, URIParts& parts)
{
    parts.scheme.empty();
    parts.authority.empty();
    parts.path.empty();
    parts.query.empty();
    parts.fragment.empty();
    if (!text || !*text)
        return;
    const char* p = text;
    if (const char* colon = std::strchr(text, ':')) {
        parts.scheme.assignBytes(text, static_cast<int>(colon - text));
        p = colon + 1;
    }
    if (isSeparator(p[0]) && isSeparator(p[1])) {
        p += 2;
        const char* start = p;
        while (*p && !isSeparator(*p) && *p != '?' && *p != '#')
            ++p;
        parts.authority.assignBytes(start, static_cast<int>(p - start));
        if (!*p)
            return;
        // A separator that ended the authority begins the path.
    }
    if (*p != '?' && *p != '#') {
        const char* start = p;
        while (*p && *p != '?' && *p != '#')
            ++p;
        parts.path.assignBytes(start, static_cast<int>(p - start));
        if (!*p)
            return;
    }
    if (*p == '?') {
        const char* start = ++p;
        while (*p && *p != '#')
            ++p;
        parts.query.assignBytes(start, static_cast<int>(p - start));
        if (!*p)
            return;
    }
    // Only '#' can stand here, since the scans above stop at it or return at the end of the text.
    parts.fragment = p + 1;
}

// "a/b/c" becomes "a/b/" for n = 1 and "a/" for n = 2. Reading the text joins a DStr first, so s
// points into the buffer and assignBytes may shorten it in place.
int cutAtSeparatorFromEnd(Str& text, int n)
{
    const char* s = text;
    int seen = 0;
    for (int i = text.length() - 1; i >= 0; --i) {
        if (isSeparator(s[i]) && ++seen == n) {
            text.assignBytes(s, i + 1);
            return 1;
        }
    }
    text.empty();
    return 0;
}

// With base "/a/b/c.xml" and path "../d.xml" the joined text is "/a/b/../d.xml". Its segments are
// copied one by one to "/a/b/", the ".." cuts that to "/a/", and the result is "/a/d.xml".
void joinRelativePath(Str& path, const Str& basePath)
{
    DStr joined(basePath);
    cutAtSeparatorFromEnd(joined, 1);
    joined += path;
    const char* p = joined;
    // The output never outgrows the joined text, since a segment is copied at its own length or
    // dropped.
    ScratchBuffer scratch(static_cast<std::size_t>(joined.length()) + 2);
    char* out = scratch.bytes;
    int n = 0;
    // Counts the kept segments a ".." may still remove. In a path without a root, a ".." with
    // nothing to cancel is kept and not counted, so a later ".." cannot remove it: "a/../../x"
    // becomes "../x".
    int depth = 0;
    // A leading separator is the root: ".." never removes it, and a ".."
    // with only the root above it is dropped.
    const bool rooted = isSeparator(*p);
    if (rooted) {
        out[n++] = '/';
        ++p;
    }
    for (;;) {
        const char* segment = p;
        while (*p && !isSeparator(*p))
            ++p;
        const int length = static_cast<int>(p - segment);
        const bool separatorFollows = *p != 0;
        if (separatorFollows)
            ++p;
        if (length == 1 && segment[0] == '.') {
            // "." segments go, with the separator behind them.
        } else if (length == 2 && segment[0] == '.' && segment[1] == '.' && (depth > 0 || rooted)) {
            if (depth > 0) {
                // The kept text ends in "/": cut it after the separator before that.
                int m = n - 2;
                while (m >= 0 && out[m] != '/')
                    --m;
                n = m + 1;
                --depth;
            }
        } else {
            std::memcpy(out + n, segment, static_cast<std::size_t>(length));
            n += length;
            if (separatorFollows)
                out[n++] = '/';
            if (!(length == 2 && segment[0] == '.' && segment[1] == '.'))
                ++depth;
        }
        if (!separatorFollows)
            break;
    }
    path.assignBytes(out, n);
}

void resolveURIParts(Situation&, const char* uri, const char* base, Str& result, Str& scheme)
{
    URIParts u;
    splitURI(uri, u);
    if (base && *base) {
        URIParts b;
        splitURI(base, b);
        // An empty reference takes the base's scheme, authority and path, but not its query or
        // fragment.
        if (!uri || !*uri) {
            u.scheme = b.scheme;
            u.authority = b.authority;
            u.path = b.path;
        } else if (u.scheme.length() == 0) {
            // The reference inherits from the left until it has a part of its own: "//h2/p" takes
            // only the scheme, "/p" also the authority, and "p" is merged with the base's
            // directory as well.
            u.scheme = b.scheme;
            if (u.authority.length() == 0) {
                u.authority = b.authority;
                if (!startsWithSeparator(u.path))
                    joinRelativePath(u.path, b.path);
            }
        } else if (u.authority.length() == 0 && !startsWithSeparator(u.path)) {
            // A reference with its own scheme takes nothing from the base; its relative path is
            // only given a leading "/". Without a base the path stays as written.
            DStr rooted("/");
            rooted += u.path;
            u.path = rooted;
        }
    }
    DStr out;
    bool slashes = false;
    if (u.authority.length() > 0) {
        out += "//";
        out += u.authority;
        slashes = true;
    } else if (u.scheme == "file") {
        out += "//";
        slashes = true;
    }
    // After "//" the path needs its own leading separator ("http://h" + "b.xml").
    if (slashes && u.path.length() > 0 && !startsWithSeparator(u.path))
        out += '/';
    out += u.path;
    if (u.query.length() > 0) {
        out += '?';
        out += u.query;
    }
    if (u.fragment.length() > 0) {
        out += '#';
        out += u.fragment;
    }
    // Written last, when uri and base have long been copied into parts, so either may point into
    // result's old text.
    result = out;
    scheme = u.scheme;
}

void makeAbsoluteURI(Situation& situation, const char* uri, const char* base, Str& result)
{
    if (base && (std::strcmp(base, "~XML") == 0 || std::strcmp(base, "~XSL") == 0))
        base = nullptr;
    Str composed;
    Str scheme;
    resolveURIParts(situation, uri, base, composed, scheme);
    // Without a scheme no ':' is written: "a.xml" with no base stays "a.xml".
    if (scheme.length() > 0) {
        DStr whole(scheme);
        whole += ':';
        whole += composed;
        result = whole;
    } else {
        result = composed;
    }
}
