// The outputter: the result-event state machine, the method decision with
// its front matter, namespace bookkeeping, the html meta element and the
// name forms of the SAX handler kinds.
#include "engine/output/outputter.h"

#include <cstring>

#include "engine/base/dataline.h"
#include "engine/base/situation.h"

namespace {

// Engine message codes of the outputter.
enum : int {
    MSG_ATTRIBUTE_AFTER_CHILD = 55,
    MSG_ATTRIBUTE_WITHOUT_PARENT = 56,
    MSG_ELEMENT_IN_NON_ELEMENT = 59,
    MSG_BAD_PI_DATA = 73,
    MSG_ESCAPING_NOT_TEXT = 86,
    MSG_ENCODING_NOT_SUPPORTED = 87,
    MSG_ATTRIBUTE_MISPLACED = 104,
};

// The attribute list switches from a scan to its hash index at this length.
constexpr int kIndexFrom = 16;

// Gives a zero-terminated text even for an empty Str, whose pointer is not asked for.
inline const char* textOf(const Str& s) { return s.length() ? static_cast<char*>(s) : ""; }

bool onlyWhitespace(const char* p, int n)
{
    // A length of 0 also counts as whitespace, so an empty text before the first element does not
    // settle the output method.
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\t' && p[i] != '\n' && p[i] != '\r')
            return false;
    return true;
}

// Whether two texts are equal: the lengths first, then the bytes.
bool sameText(const Str& a, const Str& b)
{
    const int n = a.length();
    if (n != b.length())
        return false;
    // The test for 0 keeps memcmp from being called with the pointers of empty texts.
    return n == 0 || std::memcmp(static_cast<char*>(a), static_cast<char*>(b), static_cast<std::size_t>(n)) == 0;
}

// The prefix takes no part: p:a and q:a are the same name when both prefixes stand for one URI.
bool sameName(const EQName& a, const EQName& b) { return sameText(a.local, b.local) && sameText(a.uri, b.uri); }

std::uint32_t hashName(const EQName& name)
{
    // 32-bit FNV-1a over the URI and the local name. The prefix is left out to agree with
    // sameName; otherwise equal names could land in different probe chains.
    std::uint32_t h = 2166136261u;
    auto mix = [&h](const Str& s) {
        int n = s.length();
        const unsigned char* p = reinterpret_cast<const unsigned char*>(n ? static_cast<char*>(s) : "");
        for (int i = 0; i < n; ++i)
            h = (h ^ p[i]) * 16777619u;
        // Closes each part with a byte that UTF-8 text does not contain, so that "ab" + "c" and
        // "a" + "bc" feed different sequences into the hash.
        h = (h ^ 0xFFu) * 16777619u;
    };
    mix(name.uri);
    mix(name.local);
    return h;
}

// Indexed by method number in pinMethod, so the order must follow the method constants.
// OUTPUT_UNKNOWN must not be used as an index.
const char* const kMethodNames[] = {"xml", "html", "text", "xhtml"};

}  // namespace

void FrontMatter::append(int kind, const char* first, int firstLength, const Str* second, int escapingDisabled)
{
    FrontMatterItem* item = new FrontMatterItem;
    // The list takes ownership before the item is filled, so the pointer stays usable here but
    // must not be deleted.
    appendOwned(item);
    item->kind = kind;
    item->first.assignBytes(first, firstLength);
    // Used for the data of a processing instruction; texts and comments pass null.
    if (second)
        item->second = *second;
    item->escapingDisabled = escapingDisabled;
}

OutputHistory::~OutputHistory()
{
    if (items_)
        releaseMemory(items_);
}

void OutputHistory::grow()
{
    // Room goes 16, 32, 64 and so on. The items are moved bytewise, so OutputHistoryItem has to
    // stay trivially copyable.
    int capacity = capacity_ ? 2 * capacity_ : 16;
    auto* items = static_cast<OutputHistoryItem*>(allocateMemory(sizeof(OutputHistoryItem) * static_cast<std::size_t>(capacity)));
    if (items_) {
        std::memcpy(items, items_, sizeof(OutputHistoryItem) * static_cast<std::size_t>(count_));
        releaseMemory(items_);
    }
    items_ = items;
    capacity_ = capacity;
}

PendingAttributes::~PendingAttributes()
{
    // Frees every allocated entry, including those kept beyond count_ for reuse by later start
    // tags.
    items_.freeAll();
    formed_.freeAll();
    if (slots_)
        releaseMemory(slots_);
}

int PendingAttributes::find(const EQName& name) const
{
    // Without an index the names are compared one after another, which is enough for short lists.
    if (!slotCount_) {
        for (int i = 0; i < count_; ++i)
            if (sameName(items_[i]->name, name))
                return i;
        return -1;
    }
    std::uint32_t mask = static_cast<std::uint32_t>(slotCount_ - 1);
    // Linear probing. A slot holds the attribute's position plus 1, so 0 can mean free and ends
    // the search. The masks need a power-of-two size, and the loop ends because slotFor keeps the
    // table at most half full.
    for (std::uint32_t h = hashName(name) & mask; slots_[h]; h = (h + 1) & mask)
        if (sameName(items_[slots_[h] - 1]->name, name))
            return slots_[h] - 1;
    return -1;
}

void PendingAttributes::reindex(int size)
{
    int* slots = static_cast<int*>(allocateMemory(sizeof(int) * static_cast<std::size_t>(size)));
    std::memset(slots, 0, sizeof(int) * static_cast<std::size_t>(size));
    if (slots_)
        releaseMemory(slots_);
    slots_ = slots;
    slotCount_ = size;
    std::uint32_t mask = static_cast<std::uint32_t>(size - 1);
    // Inserts the attributes already counted, including one that slotFor has just added. Their
    // names are known to differ, so no comparison is needed.
    for (int i = 0; i < count_; ++i) {
        std::uint32_t h = hashName(items_[i]->name) & mask;
        while (slots_[h])
            h = (h + 1) & mask;
        slots_[h] = i + 1;
    }
}

int PendingAttributes::slotFor(const EQName& name)
{
    // A repeated name gets its existing slot back: the attribute keeps its place and endAttribute
    // replaces the value, so the last one written wins.
    int i = find(name);
    if (i >= 0)
        return i;
    // items_ can be longer than count_ after clear. Entries left from earlier start tags are then
    // overwritten instead of being allocated again.
    if (count_ == items_.count()) {
        items_.appendOwned(new EQNameStr(name, Str()));
    } else {
        items_[count_]->name = name;
        items_[count_]->value.empty();
    }
    // Keeps one buffer per attribute for the SAX name form, at the same position as the attribute.
    if (formed_.count() <= count_)
        formed_.appendOwned(new DStr);
    // Raised before the index is updated, because reindex covers the positions below count_.
    ++count_;
    if (slotCount_ == 0) {
        // The 16th attribute creates an index of 64 slots.
        if (count_ >= kIndexFrom)
            reindex(4 * kIndexFrom);
    } else if (2 * count_ > slotCount_) {
        // Doubled as soon as it would be more than half full: with 64 slots this happens at the
        // 33rd attribute, giving 128.
        reindex(2 * slotCount_);
    } else {
        std::uint32_t mask = static_cast<std::uint32_t>(slotCount_ - 1);
        std::uint32_t h = hashName(name) & mask;
        while (slots_[h])
            h = (h + 1) & mask;
        // count_ already includes the new attribute, so it equals the position plus 1.
        slots_[h] = count_;
    }
    return count_ - 1;
}

// Forgets the attributes but keeps their objects in items_ and formed_ for the next start tag.
void PendingAttributes::clear()
{
    if (slotCount_ > 4 * kIndexFrom) {
        // A large index is not kept for the next, usually small, start tag.
        releaseMemory(slots_);
        slots_ = nullptr;
        slotCount_ = 0;
    } else if (slotCount_ && count_) {
        // An index of 64 slots is kept and emptied; the next start tag then uses it from its first
        // attribute. With no attributes it is already empty.
        std::memset(slots_, 0, sizeof(int) * static_cast<std::size_t>(slotCount_));
    }
    count_ = 0;
}

OutputterObj::OutputterObj() = default;

OutputterObj::~OutputterObj()
{
    delete serializer_;
    if (saxArray_)
        releaseMemory(saxArray_);
}

Processor* OutputterObj::processor(Situation& situation)
{
    // The run's inputs take precedence over the situation when they were given.
    return inputs_ ? inputs_->processor(situation) : situation.getProcessor();
}

void OutputterObj::pinMethod(Situation& situation, int method)
{
    EQName name;
    name.local = kMethodNames[method];
    // Stored with the forced rank, so that later looks at the definition find the method decided
    // here.
    definition_.setNameItem(situation, XSLA_METHOD, name, OUTPUT_FORCED);
}

int OutputterObj::initialise(Situation& situation, DataLine* line, const OutputDefinition* definition,
                             OutputRunInputs* inputs)
{
    inputs_ = inputs;
    if (definition)
        definition_ = *definition;
    else
        definition_ = OutputDefinition();
    // OUTPUT_UNKNOWN means that the definition names no method. The choice then waits for the
    // first element, the first text that is not whitespace, or the end of the output.
    method_ = definition_.getMethod(situation);
    if (method_ != OUTPUT_UNKNOWN) {
        // Pinning the plain name keeps an unsupported one from being
        // reported again at every later look at the method.
        pinMethod(situation, method_);
        definition_.applyMethodDefaults(situation);
    }

    const Str* forced = inputs_ ? inputs_->outputEncodingOverride(situation) : nullptr;
    if (forced && forced->length())
        definition_.setStringItem(situation, XSLA_ENCODING, *forced, OUTPUT_FORCED);
    else
        forced = nullptr;
    const OutputSetting* setting = definition_.item(XSLA_ENCODING);
    // A Str of its own, because the calls below rewrite the same encoding item.
    Str requested(forced ? *forced : setting->value);
    if (requested.length()) {
        // Just UTF-8 is produced. A request for "latin1" gives a warning and is replaced by UTF-8
        // with the forced rank, while "utf-8" in whatever case keeps its spelling and is stored
        // with the default rank. An empty request changes nothing.
        if (!equalsNoCase(textOf(requested), "utf-8")) {
            situation.reportMessage(MT_WARNING, MSG_ENCODING_NOT_SUPPORTED, requested, Str());
            definition_.setStringItem(situation, XSLA_ENCODING, Str("UTF-8"), OUTPUT_FORCED);
        } else {
            definition_.setStringItem(situation, XSLA_ENCODING, requested, OUTPUT_DEFAULT);
        }
    }

    // Allows repeated initialisation. Without a line there is no serializer, and events go to the
    // SAX handler alone.
    delete serializer_;
    serializer_ = nullptr;
    if (line) {
        // Created even when the method is still unknown; decideMethod initialises it again with
        // the chosen one.
        serializer_ = new OutputSerializer(*line, definition_);
        serializer_->initialise(situation, method_);
    }
    return 0;
}

void OutputterObj::setSAXHandler(const SAXHandler* table, void* userData, std::uint32_t kind)
{
    // Neither pointer is owned, so the table and its user data must stay valid while events are
    // sent. A null table turns the SAX side off.
    sax_ = table;
    saxUserData_ = userData;
    saxKind_ = kind;
}

// The bottom history entry stands for the document, so more than one entry means that an element
// is still open.
void OutputterObj::afterNode() { state_ = history_.count() > 1 ? OUTSTATE_CONTENT : OUTSTATE_OUTSIDE; }

void OutputterObj::formName(const EQName& name, DStr& out) const
{
    out.empty();
    // For prefix p, URI urn:x and local name a, the host bridge gets "p:a" and the other kinds
    // "urn:x`a`p". With a URI but no prefix the second separator stays: "urn:x`a`". A name without
    // a URI is the local part alone for those kinds.
    if (saxKind_ == SAX_HOST_BRIDGE) {
        if (name.prefix.length()) {
            out += name.prefix;
            out += ':';
        }
        out += name.local;
    } else if (name.uri.length()) {
        out += name.uri;
        out += '`';
        out += name.local;
        out += '`';
        out += name.prefix;
    } else {
        out += name.local;
    }
}

int OutputterObj::beginOutput(Situation& situation)
{
    // The bottom entry that represents the document. Code testing for an open element compares the
    // count with 1 because of it, and endOutput removes it.
    history_.append(OutputHistoryItem{0, namespaces_.count()});
    // With an undecided method the prolog is left to decideMethod, since its form depends on the
    // method.
    if (serializer_ && method_ != OUTPUT_UNKNOWN && serializer_->writeProlog(situation))
        return 1;
    if (sax_)
        sax_->startDocument(saxUserData_, processor(situation));
    state_ = OUTSTATE_OUTSIDE;
    return 0;
}

int OutputterObj::decideMethod(Situation& situation, int method)
{
    // Set before the replay: with a known method the stored items pass straight through instead of
    // being stored again. Callers make sure that a serializer exists.
    method_ = method;
    pinMethod(situation, method);
    definition_.applyMethodDefaults(situation);
    serializer_->initialise(situation, method);
    // The prolog has to precede the front matter, which came first in time but was held back.
    if (serializer_->writeProlog(situation))
        return 1;
    return replayFrontMatter(situation);
}

int OutputterObj::replayFrontMatter(Situation& situation)
{
    // Sends the held items through the ordinary event methods, in their original order, so the
    // serializer and the SAX handler both receive them now.
    for (int i = 0; i < frontMatter_.count(); ++i) {
        const FrontMatterItem* item = frontMatter_[i];
        int failed = 0;
        switch (item->kind) {
        case FrontMatterItem::TEXT:
            // disableEscaping affects just the next text, so it is repeated immediately before
            // each item that needs it.
            failed = (item->escapingDisabled && disableEscaping(situation)) || writeText(situation, item->first);
            break;
        case FrontMatterItem::COMMENT:
            failed = startComment(situation) || writeText(situation, item->first) || endComment(situation);
            break;
        default:
            failed = startProcessingInstruction(situation, item->first) || writeText(situation, item->second) ||
                     endProcessingInstruction(situation);
            break;
        }
        if (failed)
            return 1;
    }
    frontMatter_.freeAll();
    return 0;
}

int OutputterObj::startElement(Situation& situation, const EQName& name)
{
    if (state_ == OUTSTATE_ENDED)
        return 0;
    // An element cannot start inside an attribute, comment or processing instruction.
    if (state_ >= OUTSTATE_ATTRIBUTE) {
        situation.reportMessage(MT_ERROR, MSG_ELEMENT_IN_NON_ELEMENT, Str(), Str());
        return 1;
    }
    if (firstElement_) {
        // Method choice and doctype preparation happen once per output, at the first element.
        firstElement_ = 0;
        if (serializer_ && method_ == OUTPUT_UNKNOWN) {
            // An unprefixed or prefixed "html" in whatever case selects html when it has no
            // namespace URI; other roots select xml. An html root with a URI therefore becomes
            // xml.
            bool html = name.uri.length() == 0 && equalsNoCase(textOf(name.local), "html");
            if (decideMethod(situation, html ? OUTPUT_HTML : OUTPUT_XML))
                return 1;
        }
        if (serializer_ && method_ != OUTPUT_TEXT) {
            bool system = definition_.item(XSLA_DOCTYPE_SYSTEM)->value.length() != 0;
            bool pub = definition_.item(XSLA_DOCTYPE_PUBLIC)->value.length() != 0;
            // A public identifier alone is enough for a doctype in html, while the other methods
            // that write one need a system identifier. The doctype waits for the start tag to be
            // closed, since it takes the root's name.
            doctypePending_ = method_ == OUTPUT_HTML ? (system || pub) : system;
        }
    }
    // The parent's start tag and any collected text must go out first, and closeStartTag still
    // reads the parent from currentElement_, which is replaced below.
    if (closeStartTag(situation, 0) || flushText(situation))
        return 1;
    currentElement_ = name;
    std::uint32_t flags = 0;
    if (serializer_) {
        const EQNameList& cdata = definition_.cdataElements();
        for (int i = 0; i < cdata.count(); ++i)
            if (sameName(*cdata[i], name)) {
                // These flags are worked out afresh for each element, so a child of a CDATA
                // element is not itself one unless it is listed.
                flags |= OutputHistoryItem::CDATA;
                break;
            }
        if (method_ == OUTPUT_HTML && name.uri.length() == 0 && isHtmlUnescapedElement(name.local))
            flags |= OutputHistoryItem::UNESCAPED;
    } else if (history_.count()) {
        flags = top().flags;
    }
    // Records the binding count before this element adds its own: the bindings from that index on
    // belong to it and are removed at its end.
    history_.append(OutputHistoryItem{flags, namespaces_.count()});
    state_ = OUTSTATE_START_TAG;
    return 0;
}

const char** OutputterObj::saxAttributeArray(int pairs)
{
    // Two pointers per attribute and one for the closing null. Ten attributes need 21 entries, so
    // the size goes from 16 to 32.
    int needed = 2 * pairs + 1;
    if (needed > saxArraySize_) {
        int size = saxArraySize_ ? saxArraySize_ : 16;
        while (size < needed)
            size *= 2;
        void* grown = allocateMemory(sizeof(const char*) * static_cast<std::size_t>(size));
        // The old contents are not carried over, because the caller fills the array anew for each
        // start tag.
        if (saxArray_)
            releaseMemory(saxArray_);
        saxArray_ = static_cast<const char**>(grown);
        saxArraySize_ = size;
    }
    return saxArray_;
}

// A start tag stays open so that namespaces and attributes can still be added. Whatever ends that
// phase calls this method, which does nothing in another state. With empty set it writes the end
// tag as well.
int OutputterObj::closeStartTag(Situation& situation, int empty)
{
    if (state_ != OUTSTATE_START_TAG || history_.count() <= 1)
        return 0;
    // Remembered in a local because writeMeta clears meta_, while the end tag further down still
    // depends on the answer.
    bool head = method_ == OUTPUT_HTML && meta_ && currentElement_.uri.length() == 0 &&
                equalsNoCase(textOf(currentElement_.local), "head");
    // May append bindings, so it has to run before the count is read.
    declareUsedBindings();
    int first = top().namespaceCount;
    int count = namespaces_.count();
    if (serializer_) {
        if (doctypePending_) {
            doctypePending_ = 0;
            if (serializer_->writeDoctype(situation, currentElement_, definition_.item(XSLA_DOCTYPE_PUBLIC)->value,
                                          definition_.item(XSLA_DOCTYPE_SYSTEM)->value))
                return 1;
        }
        // An empty head is not announced as empty, because the meta element may follow inside it.
        if (serializer_->writeStartTag(situation, currentElement_, namespaces_, first, attributes_.items(),
                                       attributes_.count(), empty && !head))
            return 1;
    }
    if (sax_) {
        Processor* proc = processor(situation);
        for (int i = first; i < count; ++i) {
            const NamespaceStackObj* b = namespaces_[i];
            // Hidden bindings are withheld from the host bridge, passed with their flag to a
            // fragment builder that has the extended entry, and sent as ordinary bindings in the
            // remaining cases.
            if (saxKind_ == SAX_HOST_BRIDGE) {
                if (!b->hidden)
                    sax_->startNamespace(saxUserData_, proc, textOf(b->prefix), textOf(b->uri));
            } else if (saxKind_ == SAX_FRAGMENT_BUILDER && sax_->startNamespaceWithHidden) {
                sax_->startNamespaceWithHidden(saxUserData_, proc, textOf(b->prefix), textOf(b->uri),
                                               b->hidden);
            } else {
                sax_->startNamespace(saxUserData_, proc, textOf(b->prefix), textOf(b->uri));
            }
        }
        int pairs = attributes_.count();
        const char** array = saxAttributeArray(pairs);
        for (int i = 0; i < pairs; ++i) {
            // Each name needs its own buffer: the array holds pointers to all of them until the
            // startElement event has been sent.
            DStr& formed = attributes_.formedName(i);
            formName(attributes_.item(i)->name, formed);
            array[2 * i] = textOf(formed);
            array[2 * i + 1] = textOf(attributes_.item(i)->value);
        }
        array[2 * pairs] = nullptr;
        formName(currentElement_, qname_);
        sax_->startElement(saxUserData_, proc, textOf(qname_), array);
    }
    state_ = OUTSTATE_CONTENT;
    // Cleared after the event, since the array points into these values.
    attributes_.clear();
    if (head && writeMeta(situation))
        return 1;
    // The third argument tells the serializer whether the start tag was written as empty, so it
    // must be the same condition as above.
    if (empty && serializer_ && serializer_->writeEndTag(situation, currentElement_, !head))
        return 1;
    return 0;
}

bool OutputterObj::prefixTaken(const Str& prefix, const Str& uri) const
{
    const int i = namespaces_.findIndex(prefix);
    // A prefix that is unbound, or bound to this very URI, can be used freely.
    if (i < 0 || sameText(namespaces_[i]->uri, uri))
        return false;
    // A binding inherited from an ancestor can be redeclared on this element, unless the element's
    // own name uses the prefix. For an element p:a with p inherited as urn:1, p for urn:2 is
    // taken, while an inherited q could still be redeclared.
    return i >= ownBindings() || sameText(currentElement_.prefix, prefix);
}

void OutputterObj::declareUsedBindings()
{
    // The element is checked even without a prefix, as the default namespace applies to it.
    // Attributes without a prefix are in no namespace and need no binding.
    declareUsed(currentElement_.prefix, currentElement_.uri);
    for (int i = 0; i < attributes_.count(); ++i) {
        const EQName& name = attributes_.item(i)->name;
        if (name.prefix.length())
            declareUsed(name.prefix, name.uri);
    }
}

void OutputterObj::declareUsed(const Str& prefix, const Str& uri)
{
    // This prefix is bound by definition and needs no declaration.
    if (prefix == "xml")
        return;
    const int i = namespaces_.findIndex(prefix);
    if (i < 0) {
        // No binding and no URI is already consistent, so nothing is added.
        if (uri.length())
            namespaces_.append(prefix, uri, 0);
        return;
    }
    NamespaceStackObj* b = namespaces_[i];
    const bool own = i >= ownBindings();
    if (!sameText(b->uri, uri)) {
        // A binding made on this element stays as it was declared.
        if (!own)
            namespaces_.append(prefix, uri, 0);
    } else if (b->hidden) {
        // A hidden binding that a name uses must become visible: on this element by changing it,
        // otherwise by declaring it again here, so that the ancestor's entry stays as it was.
        if (own)
            b->hidden = 0;
        else
            namespaces_.append(prefix, uri, 0);
    }
}

int OutputterObj::writeMeta(Situation& situation)
{
    // Cleared first, so just one head element per output is considered, even when the meta element
    // is suppressed.
    meta_ = 0;
    bool suppressed = inputs_ ? inputs_->suppressHtmlMeta(situation) : situation.hasFlag(SITUATION_NO_HTML_META) != 0;
    if (suppressed)
        return 0;
    // Gives for example "text/html; charset=UTF-8" from the media type and encoding of the
    // definition.
    DStr content;
    content += definition_.item(XSLA_MEDIA_TYPE)->value;
    content += "; charset=";
    content += definition_.item(XSLA_ENCODING)->value;
    Str value(content);
    if (serializer_) {
        EQName meta, httpEquiv, contentName;
        meta.local = "meta";
        httpEquiv.local = "http-equiv";
        contentName.local = "content";
        EQNameStr first(httpEquiv, Str("Content-Type")), second(contentName, value);
        const EQNameStr* attributes[2] = {&first, &second};
        // Passing the full count as the first index makes the range of namespaces to declare
        // empty.
        if (serializer_->writeStartTag(situation, meta, namespaces_, namespaces_.count(), attributes, 2, 1) ||
            serializer_->writeEndTag(situation, meta, 1))
            return 1;
    }
    if (sax_) {
        Processor* proc = processor(situation);
        // The names have neither prefix nor URI, so their form is the bare local name for every
        // handler kind and formName is not needed.
        const char* attributes[5] = {"http-equiv", "Content-Type", "content", textOf(value), nullptr};
        sax_->startElement(saxUserData_, proc, "meta", attributes);
        sax_->endElement(saxUserData_, proc, "meta");
    }
    state_ = OUTSTATE_CONTENT;
    return 0;
}

int OutputterObj::endElement(Situation& situation, const EQName& name)
{
    // An end without an open element is ignored; the document's entry must stay in the history.
    if (state_ == OUTSTATE_ENDED || history_.count() <= 1)
        return 0;
    if (state_ == OUTSTATE_START_TAG) {
        // Nothing was written inside the element, so closeStartTag writes both tags.
        if (closeStartTag(situation, 1))
            return 1;
    } else {
        if (flushText(situation))
            return 1;
        // The caller's name is used because currentElement_ holds the element started last, which
        // may be a child already ended.
        if (serializer_ && serializer_->writeEndTag(situation, name, 0))
            return 1;
    }
    int first = top().namespaceCount;
    if (sax_) {
        Processor* proc = processor(situation);
        formName(name, qname_);
        sax_->endElement(saxUserData_, proc, textOf(qname_));
        // Undone in reverse order of declaration, and after endElement, mirroring the start. The
        // hidden test matches the one in closeStartTag, so starts and ends pair up.
        for (int i = namespaces_.count() - 1; i >= first; --i) {
            const NamespaceStackObj* b = namespaces_[i];
            if (saxKind_ != SAX_HOST_BRIDGE || !b->hidden)
                sax_->endNamespace(saxUserData_, proc, textOf(b->prefix));
        }
    }
    // The bindings are deleted after the events, which read their prefixes.
    while (namespaces_.count() > first) {
        delete namespaces_.last();
        namespaces_.removeLast();
    }
    // Has to precede afterNode, which reads the remaining count: when the root ends, one entry is
    // left and the state returns to outside.
    history_.removeLast();
    afterNode();
    return 0;
}

int OutputterObj::addNamespace(Situation&, const Str& prefix, const Str& uri, std::uint32_t hidden)
{
    int i = namespaces_.findIndex(prefix);
    if (i < 0) {
        namespaces_.append(prefix, uri, hidden);
        return 0;
    }
    NamespaceStackObj* b = namespaces_[i];
    bool own = i >= ownBindings();
    if (!sameText(b->uri, uri)) {
        // Within one element the later URI replaces the earlier one, so a prefix is not declared
        // twice in a start tag. An ancestor's binding is shadowed by a new entry, which disappears
        // when this element ends.
        if (own) {
            b->uri = uri;
            b->hidden = hidden;
        } else {
            namespaces_.append(prefix, uri, hidden);
        }
    } else if (b->hidden && !hidden) {
        // On the same element the binding is made visible rather than
        // declared a second time.
        if (own)
            b->hidden = 0;
        else
            namespaces_.append(prefix, uri, 0);
    }
    return 0;
}

int OutputterObj::startAttribute(Situation& situation, const EQName& name)
{
    // The shared text buffer is empty in this state: startElement flushed it and endAttribute
    // empties it. The value can therefore be collected there from its beginning.
    if (state_ == OUTSTATE_START_TAG) {
        state_ = OUTSTATE_ATTRIBUTE;
        currentAttribute_ = attributes_.slotFor(name);
        return 0;
    }
    // The message depends on the place: 56 outside any element, 55 once the element has content,
    // and 104 in the remaining states, such as inside a comment.
    int code = state_ == OUTSTATE_OUTSIDE   ? MSG_ATTRIBUTE_WITHOUT_PARENT
               : state_ == OUTSTATE_CONTENT ? MSG_ATTRIBUTE_AFTER_CHILD
                                            : MSG_ATTRIBUTE_MISPLACED;
    Str qualified;
    name.getQualifiedName(qualified);
    situation.reportMessage(MT_ERROR, code, qualified, Str());
    return 1;
}

int OutputterObj::endAttribute(Situation&)
{
    if (state_ != OUTSTATE_ATTRIBUTE)
        return 0;
    int n = text_.length();
    // Replaces the slot's previous value, which is how a repeated attribute takes its last value.
    attributes_.item(currentAttribute_)->value.assignBytes(n ? static_cast<char*>(text_) : "", n);
    text_.empty();
    state_ = OUTSTATE_START_TAG;
    return 0;
}

int OutputterObj::writeText(Situation& situation, const Str& text)
{
    int n = text.length();
    return writeTextBytes(situation, n ? static_cast<char*>(text) : "", n);
}

int OutputterObj::writeTextChars(Situation& situation, const char* text)
{
    // Null is treated as an empty text. The length ends at the first zero byte, whereas writeText
    // takes the whole Str.
    return writeTextBytes(situation, text ? text : "", text ? static_cast<int>(std::strlen(text)) : 0);
}

int OutputterObj::writeTextBytes(Situation& situation, const char* text, int length)
{
    // Read and reset before anything else, so that a request to disable escaping covers exactly
    // one text, even one that is then dropped.
    int escaped = escaping_;
    escaping_ = 1;
    if (state_ == OUTSTATE_ENDED || ignored_)
        return 0;
    if (serializer_ && method_ == OUTPUT_UNKNOWN && state_ == OUTSTATE_OUTSIDE) {
        // Before the method is known the text is stored with its escaping. Whitespace leaves the
        // method open; other text selects xml, and the replay then writes this text along with the
        // earlier items, so it is not written again here.
        frontMatter_.append(FrontMatterItem::TEXT, text, length, nullptr, !escaped);
        if (onlyWhitespace(text, length))
            return 0;
        return decideMethod(situation, OUTPUT_XML);
    }
    if (state_ >= OUTSTATE_ATTRIBUTE) {
        // Inside an attribute, comment or processing instruction the buffer collects the value,
        // which the matching end method takes.
        text_.appendBytes(text, length);
        return 0;
    }
    if (state_ == OUTSTATE_START_TAG && closeStartTag(situation, 0))
        return 1;
    std::uint32_t flags = history_.count() ? top().flags : 0;
    if (serializer_ && !(flags & OutputHistoryItem::CDATA)) {
        // Text goes out unescaped for the text method, after disableEscaping, and in html elements
        // flagged as unescaped.
        bool raw = method_ == OUTPUT_TEXT || !escaped || (flags & OutputHistoryItem::UNESCAPED);
        if (serializer_->writeText(situation, text, length, raw ? ESCAPE_RAW : ESCAPE_TEXT))
            return 1;
        // The serializer has its text already. A SAX handler gets it later from flushText, which
        // joins adjacent texts into one event.
        if (sax_)
            text_.appendBytes(text, length);
        else
            textWritten_ = 1;
    } else {
        // A fragment builder keeps the escaping of each text: text of the
        // other kind pending goes first.
        if (saxKind_ == SAX_FRAGMENT_BUILDER) {
            // After "a" with escaping, an unescaped "<b>" first sends "a" as its own event.
            // Joined, the two could not be told apart by the builder.
            if (textUnescaped_ != !escaped && text_.length() && flushText(situation))
                return 1;
            textUnescaped_ = !escaped;
        }
        // Text for a CDATA element is held back here even with a serializer, so that adjacent
        // texts end up in one section.
        text_.appendBytes(text, length);
    }
    return 0;
}

int OutputterObj::flushText(Situation& situation)
{
    // In the later states the buffer holds the value of an attribute, comment or processing
    // instruction, which must not be sent as character data.
    if (state_ > OUTSTATE_CONTENT)
        return 0;
    int n = text_.length();
    if (n) {
        bool cdata = history_.count() && (top().flags & OutputHistoryItem::CDATA);
        if (sax_ && (cdata || !textWritten_)) {
            // The unescaped entry is optional in the table; without it the text is sent as
            // ordinary characters.
            if (textUnescaped_ && sax_->charactersUnescaped)
                sax_->charactersUnescaped(saxUserData_, processor(situation), static_cast<char*>(text_), n);
            else
                sax_->characters(saxUserData_, processor(situation), static_cast<char*>(text_), n);
        }
        // CDATA text was withheld from the serializer until now, unlike other text, which it
        // received in writeTextBytes.
        if (cdata && serializer_ && serializer_->writeCDATA(situation, text_))
            return 1;
    }
    text_.empty();
    textWritten_ = 0;
    textUnescaped_ = 0;
    return 0;
}

int OutputterObj::disableEscaping(Situation& situation)
{
    // The text method writes without escaping anyway, so the flag is left alone.
    if (method_ == OUTPUT_TEXT)
        return 0;
    // Escaping cannot be turned off for such a value: a warning is given, the flag stays unchanged
    // and processing continues.
    if (state_ >= OUTSTATE_ATTRIBUTE && state_ <= OUTSTATE_PI) {
        situation.reportMessage(MT_WARNING, MSG_ESCAPING_NOT_TEXT, Str(), Str());
        return 0;
    }
    escaping_ = 0;
    return 0;
}

int OutputterObj::startComment(Situation& situation)
{
    if (state_ >= OUTSTATE_ATTRIBUTE) {
        // A comment inside an attribute, comment or processing instruction is dropped together
        // with its text. The counter is shared with processing instructions and handles nesting:
        // each ignored start is matched by one end, and writing resumes at 0.
        ++ignored_;
        return 0;
    }
    // Flushing also empties the buffer, which from here on collects the comment.
    if (closeStartTag(situation, 0) || flushText(situation))
        return 1;
    state_ = OUTSTATE_COMMENT;
    return 0;
}

int OutputterObj::endComment(Situation& situation)
{
    if (ignored_) {
        --ignored_;
        return 0;
    }
    if (state_ != OUTSTATE_COMMENT)
        return 0;
    if (serializer_ && method_ == OUTPUT_UNKNOWN) {
        int n = text_.length();
        // Nothing reaches the SAX handler yet either; the replay produces both outputs once the
        // method is known.
        frontMatter_.append(FrontMatterItem::COMMENT, n ? static_cast<char*>(text_) : "", n, nullptr, 0);
    } else {
        if (serializer_ && serializer_->writeComment(situation, text_))
            return 1;
        if (sax_)
            sax_->comment(saxUserData_, processor(situation), textOf(text_));
    }
    text_.empty();
    afterNode();
    return 0;
}

int OutputterObj::startProcessingInstruction(Situation& situation, const Str& target)
{
    if (state_ >= OUTSTATE_ATTRIBUTE) {
        ++ignored_;
        return 0;
    }
    if (closeStartTag(situation, 0) || flushText(situation))
        return 1;
    // Kept until the end event, because target and data are written together.
    piTarget_ = target;
    state_ = OUTSTATE_PI;
    return 0;
}

int OutputterObj::endProcessingInstruction(Situation& situation)
{
    if (ignored_) {
        --ignored_;
        return 0;
    }
    if (state_ != OUTSTATE_PI)
        return 0;
    const char* data = textOf(text_);
    // This sequence would end the instruction early in the written markup, so the data is refused.
    if (std::strstr(data, "?>")) {
        situation.reportMessage(MT_ERROR, MSG_BAD_PI_DATA, Str(), Str());
        return 1;
    }
    if (serializer_ && method_ == OUTPUT_UNKNOWN) {
        // The buffer is a DStr, while the stored item takes a Str.
        Str second(text_);
        frontMatter_.append(FrontMatterItem::PI, textOf(piTarget_), piTarget_.length(), &second, 0);
    } else {
        if (serializer_ && serializer_->writePI(situation, piTarget_, text_))
            return 1;
        if (sax_)
            sax_->processingInstruction(saxUserData_, processor(situation), textOf(piTarget_), data);
    }
    // Emptied after the event, because data points into this buffer.
    text_.empty();
    piTarget_.empty();
    afterNode();
    return 0;
}

int OutputterObj::writeFinalNewline(Situation& situation)
{
    if (!serializer_ || state_ == OUTSTATE_ENDED)
        return 0;
    if (flushText(situation))
        return 1;
    // Decided here already, so that the declaration precedes the newline.
    if (method_ == OUTPUT_UNKNOWN && decideMethod(situation, OUTPUT_XML))
        return 1;
    return serializer_->writeFinalNewline(situation);
}

int OutputterObj::endOutput(Situation& situation)
{
    if (state_ == OUTSTATE_ENDED)
        return 0;
    // Sends the text still collected before the closing steps below.
    if (flushText(situation))
        return 1;
    // A result that is empty or has just whitespace, comments and processing instructions is still
    // undecided. It becomes xml, which writes the prolog and replays the held items.
    if (serializer_ && method_ == OUTPUT_UNKNOWN && decideMethod(situation, OUTPUT_XML))
        return 1;
    if (serializer_ && serializer_->flush(situation))
        return 1;
    if (sax_)
        sax_->endDocument(saxUserData_, processor(situation));
    // Further events are now ignored or refused by the state tests, and a second call of this
    // method does nothing.
    state_ = OUTSTATE_ENDED;
    // Removes the document's entry that beginOutput added.
    if (history_.count())
        history_.removeLast();
    return 0;
}
