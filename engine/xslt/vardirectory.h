// VarDirectory: the global variables and parameters of a stylesheet by name,
// each the declaration in force by import precedence.
#pragma once

#include "engine/base/list.h"
#include "engine/base/names.h"
#include "engine/xslt/qnameindex.h"

class Element;
class Situation;

struct VarDirectoryItem {
    Element* element;
    QName name;
};

class VarDirectory : public List<VarDirectoryItem> {
public:
    VarDirectory() : List<VarDirectoryItem>(2) {}
    // Records the declaration element of name: it replaces the one in force
    // unless that has a higher import precedence; an equal precedence is
    // error 53 (placed at element) after the replacement, answering 1.
    int insert(Situation& situation, const QName& name, Element* element);
    // The declaration in force with that uri and local name, or null.
    Element* find(const QName& name) const;

private:
    QNameIndex index_;
};
