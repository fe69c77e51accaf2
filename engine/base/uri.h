// Resolution of URI references against a base: every request for another
// document (imports, includes, document(), xml-stylesheet references,
// external and unparsed entities) goes through makeAbsoluteURI.
#pragma once

#include "engine/base/str.h"

class Situation;

// The five parts of a URI text. A backslash counts as a slash throughout.
struct URIParts {
    Str scheme, authority, path, query, fragment;
};

// Resolves uri against base (either may be null; a base of exactly "~XML" or
// "~XSL" counts as none) and writes the absolute URI to result. Every text
// resolves to some result.
void makeAbsoluteURI(Situation& situation, const char* uri, const char* base, Str& result);

// The steps of makeAbsoluteURI, for its callers and tests.
void splitURI(const char* text, URIParts& parts);
// Composes the result without its scheme, which goes to scheme.
void resolveURIParts(Situation& situation, const char* uri, const char* base, Str& result, Str& scheme);
// Merges a relative path into the directory of basePath, removing "." and
// ".." segments and writing every separator as "/"; the result replaces path.
void joinRelativePath(Str& path, const Str& basePath);
// Keeps text up to and including its n-th separator from the end and answers
// 1; with fewer than n separators empties text and answers 0.
int cutAtSeparatorFromEnd(Str& text, int n);
