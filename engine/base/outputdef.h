// The xsl:output settings of one stylesheet tree: eight text settings, the
// output method and the cdata-section-elements names, each value with the
// precedence that decides which of several sources survives.
#pragma once

#include "engine/base/memory.h"
#include "engine/base/names.h"
#include "engine/base/str.h"
#include "engine/base/xslcodes.h"

class Situation;

enum OutputMethod : int { OUTPUT_XML = 0, OUTPUT_HTML = 1, OUTPUT_TEXT = 2, OUTPUT_XHTML = 3, OUTPUT_UNKNOWN = 4 };

// Precedence of a value: the import precedence (0 and above, smaller wins) of
// the module whose xsl:output gave it, or one of these.
enum OutputPrecedence : int { OUTPUT_UNSET = -3, OUTPUT_FORCED = -2, OUTPUT_DEFAULT = -1 };

struct OutputSetting {
    Str value;
    int precedence = OUTPUT_UNSET;
};

class OutputDefinition : public Allocated {
public:
    OutputDefinition() = default;
    // Deep copies: the outputter works on a copy of the tree's settings per run.
    // A failed assignment leaves a definition that is only fit to be destroyed
    // or assigned again.
    OutputDefinition(const OutputDefinition& source);
    OutputDefinition& operator=(const OutputDefinition& source);
    ~OutputDefinition();

    // Sets one of the eight text settings at the given precedence (for an
    // xsl:output element, the precedence of its module). Messages are placed
    // where the situation's place stands: the caller sets it to the element
    // first. Answers 0, or 1 after error 54 (a yes/no setting with another
    // value; nothing changes). An equal precedence replaces the value with
    // warning 85. Other codes are ignored.
    int setStringItem(Situation& situation, int code, const Str& value, int precedence);
    // cdata-section-elements appends a copy of the name; method is set under
    // the rule of the text settings. Answers 0.
    int setNameItem(Situation& situation, int code, const EQName& name, int precedence);

    // The setting of one of the eight codes; null for any other code.
    const OutputSetting* item(int code) const;
    const EQName& method() const { return method_; }
    int methodPrecedence() const { return methodPrecedence_; }
    const EQNameList& cdataElements() const { return cdataElements_; }

    // The method of the settings, OUTPUT_UNKNOWN while none is set; a name
    // other than xml, html, text or xhtml (or any prefixed name) gives
    // warning 107 and OUTPUT_XML.
    int getMethod(Situation& situation) const;
    // Fills what the method leaves to defaults, encoding "UTF-8" first; only
    // unset settings change.
    void applyMethodDefaults(Situation& situation);

private:
    // Replacement rule shared by the text settings and the method; answers
    // whether the new value is to be taken, reporting warning 85 on a tie.
    static bool takes(Situation& situation, int& current, int precedence, const char* attribute);
    void copyFrom(const OutputDefinition& source);

    OutputSetting settings_[8];
    EQName method_;
    int methodPrecedence_ = OUTPUT_UNSET;
    EQNameList cdataElements_;
};
