// The name-list parsers of stylesheet attributes.
#include "engine/xslt/listparsers.h"

#include <cstring>

#include "engine/base/situation.h"
#include "engine/base/xslcodes.h"
#include "engine/tree/tree.h"
#include "engine/tree/vertex.h"

// An empty argument would leave a blank in the message, so a pair of quote marks is shown instead.
Str valueForMessage(const Str& value) { return value.length() ? value : Str("\"\""); }

namespace {

int reportAt(Situation& situation, Element& element, int code, const Str& arg)
{
    element.report(situation, MT_ERROR, code, arg, Str());
    return 1;
}

}  // namespace

int parseUseAttributeSets(Situation& situation, Element& element)
{
    const Attribute* att = element.atts.find(XSLA_USE_ATTRIBUTE_SETS);
    if (!att)
        return 0;
    // The list is emptied first, so parsing the element again replaces its names rather than
    // adding to them.
    QNameList& names = *element.getAttSetNames(1);
    names.freeAll();
    const char* cursor = att->text();
    Str token;
    int tokens = 0;
    while (nextToken(cursor, token)) {
        ++tokens;
        if (!isValidQName(token))
            return reportAt(situation, element, 100, token);
        QName* name = new QName;
        // The list owns the name before it is resolved, so the error return below does not leak
        // it.
        names.appendOwned(name);
        if (element.resolveQName(situation, *name, token, 0))
            return 1;
    }
    // An absent attribute is fine, but one that holds no token is an error.
    if (!tokens)
        return reportAt(situation, element, 100, valueForMessage(att->textStr()));
    return 0;
}

int parseSpaceNames(Situation& situation, Element& element, const Str& value, SpaceNameList& list)
{
    const char* cursor = value;
    Str token;
    int tokens = 0;
    Tree& tree = *element.tree;
    while (nextToken(cursor, token)) {
        ++tokens;
        const int n = token.length();
        bool ok = token == "*" || isValidQName(token);
        // Accepts the form prefix:* as well. The test n > 2 demands at least one prefix character:
        // for abc:* n is 5 and the first 3 bytes are checked as an NCName, while :* alone is
        // rejected.
        if (!ok && n > 2 && token[n - 1] == '*' && token[n - 2] == ':') {
            Str prefix;
            prefix.assignBytes(token, n - 2);
            ok = isValidNCName(prefix);
        }
        if (!ok)
            return reportAt(situation, element, 100, token);
        QName name;
        if (element.resolveQName(situation, name, token, 0))
            return 1;
        EQName* test = new EQName;
        list.appendOwned(test);
        tree.expandQName(name, *test);
    }
    if (!tokens)
        return reportAt(situation, element, 100, valueForMessage(value));
    return 0;
}

int parsePrefixList(Situation& situation, Tree& tree, const Str& value, int code)
{
    if (!tree.isStylesheet())
        return 0;
    const char* cursor = value;
    Str token;
    int tokens = 0;
    while (nextToken(cursor, token)) {
        ++tokens;
        // kNoNameId is what #default looks up, for the default namespace. The same value coming
        // back from findPrefixURI means that no URI was found, which is error 72.
        NameId prefix = kNoNameId;
        if (!(token == "#default")) {
            if (!isValidQName(token)) {
                situation.reportMessage(MT_ERROR, 100, token, Str());
                return 1;
            }
            prefix = tree.strToId(token);
        }
        const NameId uri = tree.findPrefixURI(prefix);
        if (uri == kNoNameId) {
            situation.reportMessage(MT_ERROR, 72, token, Str());
            return 1;
        }
        SubtreeInfo& lists = tree.getCurrentModule()->lists();
        // An extension namespace goes on both lists, while any other code fills only excludedNS.
        // Entries made before a bad token stay on the current module's lists.
        lists.excludedNS.append(uri);
        if (code == XSLA_EXTENSION_ELEMENT_PREFIXES)
            lists.extensionNS.append(uri);
    }
    if (!tokens) {
        situation.reportMessage(MT_ERROR, 100, Str("\"\""), Str());
        return 1;
    }
    return 0;
}
