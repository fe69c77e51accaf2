// Reading the attributes of xsl:number and running the instruction's
// counting and formatting over them.
#include "engine/xslt/numbersettings.h"

#include <optional>

#include "engine/base/situation.h"
#include "engine/base/utf8.h"
#include "engine/base/xslcodes.h"
#include "engine/tree/vertex.h"
#include "engine/xpath/expression.h"
#include "engine/xslt/attributetext.h"
#include "engine/xslt/compiledexpression.h"
#include "engine/xslt/numbering.h"

namespace {

enum NumberMessage : int {
    NM_LEVEL = 43,
    NM_LETTER_VALUE = 44,
    NM_GROUPING = 96,
};

// The length that the first byte announces must equal the whole byte length, so a two-byte
// no-break space passes while ",," does not. Empty text is refused before text[0] is looked up.
bool isOneCharacter(const Str& text)
{
    const int n = text.length();
    return n > 0 && utf8LeadLength[static_cast<unsigned char>(text[0])] == n;
}

// Level is a plain attribute, read only when there is no value attribute.
int readLevel(Situation& situation, Element& element, NumberSettings& out)
{
    // An absent level leaves out.level as the caller set it, which in a fresh NumberSettings is 0,
    // the same value as NUMBER_SINGLE.
    const Attribute* level = element.atts.find(XSLA_LEVEL);
    if (!level)
        return 0;
    // The comparison is exact: a value with surrounding blanks or capitals ends in error 43.
    const Str& text = level->textStr();
    if (text == "single")
        out.level = NUMBER_SINGLE;
    else if (text == "multiple")
        out.level = NUMBER_MULTIPLE;
    else if (text == "any")
        out.level = NUMBER_ANY;
    else {
        element.report(situation, MT_ERROR, NM_LEVEL, text, Str());
        return 1;
    }
    return 0;
}

// The attribute value templates.
int readTemplates(Situation& situation, Element& element, Context& context, int resolvingGlobals,
                  NumberSettings& out)
{
    bool present;
    if (attributeText(situation, element, XSLA_FORMAT, context, resolvingGlobals, out.format, present))
        return 1;
    // Only an absent format becomes "1"; one that is present but evaluates to empty text does not
    // get this default.
    if (!present)
        out.format = "1";
    if (attributeText(situation, element, XSLA_LANG, context, resolvingGlobals, out.lang, present))
        return 1;

    Str text;
    if (attributeText(situation, element, XSLA_LETTER_VALUE, context, resolvingGlobals, text, present))
        return 1;
    // "alphabetic" and an absent attribute both leave letterValue untouched, so out has to arrive
    // with its defaults.
    if (present && text == "traditional")
        out.letterValue = 1;
    else if (present && !(text == "alphabetic")) {
        element.report(situation, MT_ERROR, NM_LETTER_VALUE, text, Str());
        return 1;
    }

    bool sizeGiven, separatorGiven;
    if (attributeText(situation, element, XSLA_GROUPING_SIZE, context, resolvingGlobals, text, sizeGiven) ||
        attributeText(situation, element, XSLA_GROUPING_SEPARATOR, context, resolvingGlobals,
                      out.groupingSeparator, separatorGiven))
        return 1;
    // text is shared with letter-value above, so the number parsed here counts only when sizeGiven
    // says that grouping-size was there.
    Number size;
    size.setFromString(text);
    out.groupingSize = sizeGiven ? size.toInt() : 0;
    // Grouping needs both attributes. Size 3 with separator "," keeps 3; size 3 with ",,", or size
    // 3 alone, gives warning 96 and size 0. With neither attribute the size is 0 without a
    // warning.
    if (!(sizeGiven && separatorGiven && out.groupingSize > 0 && isOneCharacter(out.groupingSeparator))) {
        if (sizeGiven || separatorGiven)
            element.report(situation, MT_WARNING, NM_GROUPING, Str(), Str());
        out.groupingSize = 0;
    }
    return 0;
}

// Whether every template attribute of the element is absent, plain or a
// template of one literal part: the settings then read the same at every
// context.
bool hasLiteralTemplates(const Element& element)
{
    // These are the five attributes that readTemplates evaluates; one added there must be added
    // here too, or its first value would be kept for every later context.
    for (int code : {XSLA_FORMAT, XSLA_LANG, XSLA_LETTER_VALUE, XSLA_GROUPING_SIZE, XSLA_GROUPING_SEPARATOR}) {
        const Expression* compiled = attributeExpression(element, code);
        if (compiled && !literalTemplateText(*compiled))
            return false;
    }
    return true;
}

}  // namespace

int readNumberSettings(Situation& situation, Element& element, Context& context, int resolvingGlobals,
                       NumberSettings& out)
{
    // With a value attribute nothing is counted, so even a malformed level goes unreported.
    if (!element.atts.find(XSLA_VALUE) && readLevel(situation, element, out))
        return 1;
    return readTemplates(situation, element, context, resolvingGlobals, out);
}

// Obtains the numbers from the value expression or from countNumbers, then formats them. The cache
// saves work in three separate ways: looked-up expressions, settings with their split format, and
// the counts that countNumbers keeps.
int makeNumberText(Situation& situation, Element& element, Context& context, int resolvingGlobals,
                   NumberCache* cache, DStr& out)
{
    // The numbers first, then the templates, as the instruction reads them.
    const bool known = cache && cache->settingsKnown_;
    std::optional<NumberSettings> fresh;
    if (!known)
        fresh.emplace();
    // When known, this refers to the cache's own record. Both functions that write to settings are
    // called only when it is not known, so a kept record is never overwritten by a later call.
    NumberSettings& settings = known ? cache->settings_ : *fresh;
    // The flag is separate from the pointers because null is a valid result, meaning that the
    // attribute is absent.
    if (cache && !cache->expressionsKnown_) {
        cache->value_ = attributeExpression(element, XSLA_VALUE);
        cache->count_ = attributeExpression(element, XSLA_COUNT);
        cache->from_ = attributeExpression(element, XSLA_FROM);
        cache->expressionsKnown_ = true;
    }
    NumberList numbers;
    if (Expression* value = cache ? cache->value_ : attributeExpression(element, XSLA_VALUE)) {
        Expression result(value->getOwner(), EX_NONE);
        if (value->evaluate(situation, result, context, resolvingGlobals))
            return 1;
        Number n;
        result.toNumber(situation, n);
        numbers.append(n.toInt());
    } else {
        // Level is needed before counting, while the templates are read only afterwards. A bad
        // level or a failing pattern therefore returns before any template is evaluated.
        if (!known && readLevel(situation, element, settings))
            return 1;
        const NodeHandle node = context.current() ? context.current() : context.getCurrentNode();
        // countNumbers reports warning 97 without naming an element, so the instruction is made
        // the current vertex first.
        situation.setCurrentVertexAndFile(&element);
        Expression* count = cache ? cache->count_ : attributeExpression(element, XSLA_COUNT);
        Expression* from = cache ? cache->from_ : attributeExpression(element, XSLA_FROM);
        if (countNumbers(situation, settings.level, count, from, node, numbers, resolvingGlobals, cache))
            return 1;
    }
    if (!known) {
        if (readTemplates(situation, element, context, resolvingGlobals, settings))
            return 1;
        // Kept when a later call would read the same without a warning
        // (grouping is valid, or not asked for).
        const bool silent = settings.groupingSize > 0 ||
                            (!element.atts.find(XSLA_GROUPING_SIZE) && !element.atts.find(XSLA_GROUPING_SEPARATOR));
        // One template that depends on the context keeps the whole record out of the cache; the
        // settings are then read again on each call.
        if (cache && silent && hasLiteralTemplates(element)) {
            cache->settings_ = settings;
            // The tokens hold positions in the format text, so they are split from the kept copy
            // and must change together with it.
            splitFormat(cache->settings_.format, cache->formatTokens_);
            cache->settingsKnown_ = true;
        }
    }
    // Tests the cache again instead of known, because the block above may just have filled it; the
    // first call then already uses the split tokens.
    if (cache && cache->settingsKnown_) {
        const NumberSettings& kept = cache->settings_;
        return formatNumberList(situation, numbers, kept.format, cache->formatTokens_, kept.lang, kept.letterValue,
                                kept.groupingSeparator, kept.groupingSize, out);
    }
    return formatNumberList(situation, numbers, settings.format, settings.lang, settings.letterValue,
                            settings.groupingSeparator, settings.groupingSize, out);
}
