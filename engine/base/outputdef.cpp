// xsl:output settings with their precedence rule, method recognition and the
// defaults of each output method.
#include "engine/base/outputdef.h"

#include "engine/base/situation.h"

namespace {

struct SettingName {
    int code;
    const char* name;
    bool yesNo;
};

// In setting order.
const SettingName settingNames[8] = {
    {XSLA_VERSION, "version", false},
    {XSLA_ENCODING, "encoding", false},
    {XSLA_OMIT_XML_DECLARATION, "omit-xml-declaration", true},
    {XSLA_STANDALONE, "standalone", true},
    {XSLA_DOCTYPE_PUBLIC, "doctype-public", false},
    {XSLA_DOCTYPE_SYSTEM, "doctype-system", false},
    {XSLA_INDENT, "indent", true},
    {XSLA_MEDIA_TYPE, "media-type", false},
};

// The index found serves settingNames and settings_ alike, so the table's order and the array's
// length of eight must change together. Callers test for -1 before indexing.
int settingIndex(int code)
{
    for (int i = 0; i < 8; ++i)
        if (settingNames[i].code == code)
            return i;
    return -1;
}

// Indexed directly by what getMethod answers, so the rows keep the enum's order. OUTPUT_UNKNOWN
// (4) lies past the last row and has to be filtered out first.
struct MethodDefaults {
    const char* version;  // null: none
    const char* indent;
    const char* mediaType;
    const char* omitXmlDeclaration;
};

// By OutputMethod.
const MethodDefaults methodDefaults[4] = {
    {"1.0", "no", "text/xml", "no"},
    {"4.0", "yes", "text/html", "yes"},
    {nullptr, "no", "text/plain", "yes"},
    {"1.0", "yes", "text/html", "yes"},
};

}  // namespace

OutputDefinition::OutputDefinition(const OutputDefinition& source) { copyFrom(source); }

OutputDefinition& OutputDefinition::operator=(const OutputDefinition& source)
{
    // Assigning an object to itself would free the very names that copyFrom is about to read.
    if (this != &source) {
        cdataElements_.freeAll();
        copyFrom(source);
    }
    return *this;
}

void OutputDefinition::copyFrom(const OutputDefinition& source)
{
    try {
        for (int i = 0; i < 8; ++i) {
            settings_[i].value = source.settings_[i].value;
            settings_[i].precedence = source.settings_[i].precedence;
        }
        method_.prefix = source.method_.prefix;
        method_.uri = source.method_.uri;
        method_.local = source.method_.local;
        methodPrecedence_ = source.methodPrecedence_;
        for (int i = 0; i < source.cdataElements_.count(); ++i) {
            // Each definition owns its names, so the pointers are not shared; until append
            // succeeds, only this function can release the new one.
            EQName* name = new EQName(*source.cdataElements_[i]);
            try {
                cdataElements_.append(name);
            } catch (...) {
                delete name;
                throw;
            }
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the names copied so far are freed
        // here.
        cdataElements_.freeAll();
        throw;
    }
}

OutputDefinition::~OutputDefinition() { cdataElements_.freeAll(); }

// Writes the new precedence into current whenever it answers true, so the caller has to store the
// value next. With current 2, a new 1 wins, 3 is refused and 2 wins with the warning. A default or
// forced value, being below 0, is not displaced by a later module precedence.
bool OutputDefinition::takes(Situation& situation, int& current, int precedence, const char* attribute)
{
    if (current == OUTPUT_UNSET || precedence == OUTPUT_FORCED) {
        current = precedence;
        return true;
    }
    if (precedence < 0 || precedence > current)
        return false;
    if (precedence == current)
        situation.reportMessage(MT_WARNING, 85, Str(attribute), Str());
    current = precedence;
    return true;
}

int OutputDefinition::setStringItem(Situation& situation, int code, const Str& value, int precedence)
{
    const int index = settingIndex(code);
    if (index < 0)
        return 0;
    const SettingName& setting = settingNames[index];
    // Checked before precedence, so a bad yes/no value is an error even from a source that would
    // have lost.
    if (setting.yesNo && !(value == "yes") && !(value == "no")) {
        situation.reportMessage(MT_ERROR, 54, Str(setting.name), Str());
        return 1;
    }
    OutputSetting& item = settings_[index];
    // takes overwrites the precedence through its reference; if the text copy then fails, the old
    // number goes back, so that the old value is not ranked by the new source.
    const int before = item.precedence;
    if (takes(situation, item.precedence, precedence, setting.name)) {
        try {
            item.value = value;
        } catch (...) {
            item.precedence = before;
            throw;
        }
    }
    return 0;
}

int OutputDefinition::setNameItem(Situation& situation, int code, const EQName& name, int precedence)
{
    if (code == XSLA_CDATA_SECTION_ELEMENTS) {
        // No precedence applies here: names from all sources add up, duplicates included.
        EQName* copy = new EQName(name);
        try {
            cdataElements_.append(copy);
        } catch (...) {
            delete copy;
            throw;
        }
    } else if (code == XSLA_METHOD) {
        // Copied aside first, so that a failed copy leaves the method as it was.
        EQName copy(name);
        if (takes(situation, methodPrecedence_, precedence, "method")) {
            method_.prefix = copy.prefix;
            method_.uri = copy.uri;
            method_.local = copy.local;
        }
    }
    return 0;
}

const OutputSetting* OutputDefinition::item(int code) const
{
    const int index = settingIndex(code);
    return index < 0 ? nullptr : &settings_[index];
}

int OutputDefinition::getMethod(Situation& situation) const
{
    if (method_.prefix.length() == 0 && method_.uri.length() == 0 && method_.local.length() == 0)
        return OUTPUT_UNKNOWN;
    if (method_.prefix.length() == 0) {
        static const char* const names[] = {"xml", "html", "text", "xhtml", nullptr};
        const int found = findInTable(method_.local, names);
        // The table follows OutputMethod, so a position below 4 is the method itself: "html" gives
        // 1.
        if (found < 4)
            return found;
    }
    Str qualified;
    method_.getQualifiedName(qualified);
    situation.reportMessage(MT_WARNING, 107, qualified, Str());
    return OUTPUT_XML;
}

// Every value goes in as OUTPUT_DEFAULT, which loses to anything present: html with indent "no"
// from a module keeps "no" but gains version "4.0". While no method is set only the encoding is
// filled, and a later call can add the rest.
void OutputDefinition::applyMethodDefaults(Situation& situation)
{
    setStringItem(situation, XSLA_ENCODING, Str("UTF-8"), OUTPUT_DEFAULT);
    const int method = getMethod(situation);
    if (method == OUTPUT_UNKNOWN)
        return;
    const MethodDefaults& d = methodDefaults[method];
    if (d.version)
        setStringItem(situation, XSLA_VERSION, Str(d.version), OUTPUT_DEFAULT);
    setStringItem(situation, XSLA_INDENT, Str(d.indent), OUTPUT_DEFAULT);
    setStringItem(situation, XSLA_MEDIA_TYPE, Str(d.mediaType), OUTPUT_DEFAULT);
    setStringItem(situation, XSLA_OMIT_XML_DECLARATION, Str(d.omitXmlDeclaration), OUTPUT_DEFAULT);
}
