// Compares a transformation's result with its expected result as the XSLT
// conformance runner scores it: XML as trees read with the project's parser,
// text and html as text with runs of white space folded (for html none
// between tags).
#pragma once

#include <string>
#include <vector>

enum class ResultKind { xml, html, text };

// A result read as XML. The body may be a whole document or any sequence of
// content (several top-level elements, text): it is read as the content of
// an external entity referenced from a wrapper element. Names are
// "{uri}local" ("local" alone without a namespace); prefixes do not count.
// Namespaces in scope compare by URI, leaving out those that a name on the
// element's ancestor-or-self chain uses (whose declaration is the
// serialiser's choice).
struct ResultNode {
    enum Kind { element, text, comment, pi };
    Kind kind = element;
    std::string name;   // element name, or a processing instruction's target
    std::string value;  // text, comment or processing instruction data
    std::vector<std::pair<std::string, std::string>> attributes;  // sorted by name
    std::vector<std::string> namespaces;  // URIs of the namespaces in scope, sorted, once each
    std::vector<ResultNode> children;
};

struct ResultDocument {
    std::string doctype;  // the document type declaration with white space folded, or empty
    std::vector<ResultNode> children;  // the top-level nodes
};

// Reads bytes as an XML result: true, or false with a message (line, column,
// the parser's text) in error.
bool readXmlResult(const std::string& bytes, ResultDocument& out, std::string& error);

// Every run of white space (space, tab, CR, LF) as one space, with none at
// either end.
std::string foldWhiteSpace(const std::string& text);

// Empty when the results are the same for that kind, else a short account
// of the first difference. Text and html compare with white space folded;
// html also without the white space between one tag's end and the next tag. An expected XML result that is not well-formed is
// compared as text.
std::string compareResults(ResultKind kind, const std::string& expected, const std::string& actual);

// The kind of a case's result: the method of the stylesheet's xsl:output
// (read with its includes and imports; a prefixed method counts as xml),
// else html when the expected result starts with an html element, else xml.
ResultKind resultKindOf(const std::string& stylesheetPath, const std::string& expected);
