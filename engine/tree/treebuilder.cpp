// The tree builder over the XML parser: parser set-up, the read-parse loop
// with encoding detection and conversion, external entities, and the
// handlers that turn parser events into vertices.
#include "engine/tree/treebuilder.h"

#include <cstring>

#include "engine/base/ctext.h"
#include "engine/base/dataline.h"
#include "engine/base/encconv.h"
#include "engine/base/situation.h"
#include "engine/base/uri.h"
#include "engine/tree/hooks.h"
#include "engine/tree/idindex.h"
#include "engine/tree/tree.h"
#include "engine/tree/xslnames.h"

namespace {

// The input buffer is allocated one byte larger than this, because a zero is written behind the
// bytes read.
constexpr int kInputBlock = 16384;
// Four times the input block, so 16384 bytes of input may grow to 65536 bytes of UTF-8 before the
// converter has to be called again for the rest.
constexpr int kOutputBlock = 65536;
// Stands between the parts of a name the parser has resolved, as in uri`local`prefix;
// splitParserName takes such names apart.
constexpr char kSeparator = '`';

// What the next round of the read-parse loop does first: READ_FRESH overwrites the block,
// READ_KEEP moves the unconverted tail to the front and reads behind it, READ_DRAIN reads nothing
// and converts more of the input it already holds.
enum ReadMode { READ_FRESH, READ_KEEP, READ_DRAIN };

// A block of allocateMemory that goes back on every way out.
struct Block {
    explicit Block(std::size_t n) : bytes(static_cast<char*>(allocateMemory(n))) {}
    ~Block() { releaseMemory(bytes); }
    // A copy would release the same bytes a second time.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    char* bytes;
};

// A parser destroyed on every way out unless released.
struct ParserHolder {
    XML_ParserHandle parser;
    ~ParserHolder()
    {
        if (parser)
            XML_DestroyParser(parser);
    }
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The terminating zero does not count as space, so the walk ends at the end of the string at the
// latest.
const char* skipSpace(const char* p)
{
    while (isSpace(*p))
        ++p;
    return p;
}
bool isQuote(char c) { return c == '\'' || c == '"'; }

// The encoding named by the first block (zero-terminated, at least four
// bytes). Answers 1 when the start of the document is unrecognisable
// (warning 95 then); a declaration that cannot be read leaves "UTF-8", so
// that the parser reports it.
int detectEncoding(const unsigned char* b, Str& name)
{
    // The default for each return below that assigns no other name.
    name = "UTF-8";
    // Two little-endian 16-bit words, put together by shifts so that the host's byte order does
    // not matter. The bytes 3C 00 give 0x003C and 00 3C give 0x3C00, which is why the tests below
    // list both forms of each character.
    const unsigned w0 = b[0] | (b[1] << 8), w1 = b[2] | (b[3] << 8);
    // Two leading zero bytes fit only four-byte characters: 00 00 00 3C gives w1 = 0x3C00, a
    // big-endian '<', and 00 00 FE FF gives w1 = 0xFFFE, a byte order mark.
    if (w0 == 0) {
        if (w1 == 0x003C || w1 == 0x3C00 || w1 == 0xFEFF || w1 == 0xFFFE) {
            name = "ISO-10646-UCS-4";
            return 0;
        }
        return 1;
    }
    // A '<' in two bytes. Without a byte order mark UTF-16 is accepted only if '?' follows, as in
    // 3C 00 3F 00; 3C 00 00 00 is a little-endian '<' of four bytes.
    if (w0 == 0x003C || w0 == 0x3C00) {
        if (w1 == 0x003F || w1 == 0x3F00) {
            name = "UTF-16";
            return 0;
        }
        if (w1 == 0) {
            name = "ISO-10646-UCS-4";
            return 0;
        }
        return 1;
    }
    if (w0 == 0xFEFF || w0 == 0xFFFE) {
        // FF FE 00 00 is a four-byte mark, while FF FE followed by anything but two zero bytes is
        // UTF-16.
        name = w1 ? "UTF-16" : "ISO-10646-UCS-4";
        return 0;
    }
    const char* text = reinterpret_cast<const char*>(b);
    // The space test keeps a leading xml-stylesheet instruction from being read as the
    // declaration. text[5] is looked at only after five characters matched, so at worst it is the
    // terminating zero.
    if (std::strncmp(text, "<?xml", 5) != 0 || !isSpace(text[5]))
        return 0;
    const char* afterXml = text + 5;
    // The value between the next two quotes (a question mark ends the search).
    auto quoted = [&](const char* p) -> bool {
        const char* open = std::strpbrk(p, "?'\"");
        if (!open || *open == '?')
            return false;
        const char* close = std::strpbrk(open + 1, "?'\"");
        if (!close || *close != *open)
            return false;
        name.assignBytes(open + 1, static_cast<int>(close - open - 1));
        return true;
    };
    // A first pseudo-attribute named encoding (a declaration without version).
    if (const char* p = std::strpbrk(afterXml, " ?")) {
        p = skipSpace(p);
        if (std::strncmp(p, "encoding", 8) == 0) {
            if (!quoted(p + 8))
                name = "UTF-8";
            return 0;
        }
    }
    // Otherwise the pseudo-attribute after the first one.
    const char* eq = std::strpbrk(afterXml, "=?");
    if (!eq || *eq != '=')
        return 0;
    const char* p = skipSpace(eq + 1);
    if (!isQuote(*p))
        return 0;
    const char* close = std::strchr(p + 1, *p);
    if (!close)
        return 0;
    p = skipSpace(close + 1);
    const char* nextEq = std::strchr(p, '=');
    // A '<' or '?' ahead of the next '=' means that the declaration is over. Without this test the
    // '=' of an attribute further down in the document could be taken for the one after encoding.
    const char* stop = std::strpbrk(p, "<?");
    if (!nextEq || (stop && stop < nextEq) || std::strncmp(p, "encoding", 8) != 0)
        return 0;
    p = skipSpace(nextEq + 1);
    if (!isQuote(*p))
        return 0;
    const char* end = std::strpbrk(p + 1, "?'\"");
    if (!end || *end != *p)
        return 0;
    name.assignBytes(p + 1, static_cast<int>(end - p - 1));
    return 0;
}

// The client data of a parser is the builder that was set with XML_SetClientData, so callbacks of
// an entity's parser reach the entity's own builder.
TreeBuilder* builderOf(void* data) { return static_cast<TreeBuilder*>(data); }

}  // namespace

// ---- life cycle ----------------------------------------------------------------

TreeBuilder::TreeBuilder(Situation& situation)
    : situation_(&situation), namespaceCounts_(kDepthHint), eventSources_(2), baseURIs_(2), xmlSpace_(kDepthHint),
      forwardsCompatible_(kDepthHint), attsCache_(3)
{
    // The bottom entry counts bindings announced before the first element. Each open element adds
    // one entry, so endElement can tell from a count below two that no element is open.
    namespaceCounts_.append(0);
    // 0 at the top means that positions come from the parser, 1 that they come from the copy
    // position kept by the situation.
    eventSources_.append(0);
    // The null at the bottom lets report() ask for the last entry without checking for an empty
    // list.
    baseURIs_.append(nullptr);
}

TreeBuilder::~TreeBuilder()
{
    baseURIs_.freeAll();
    releaseMemory(nameSlots_);
}

int Tree::parse(Situation& situation, DataLine* line)
{
    // The builder lives on the stack for this one parse. The registration is declared after it and
    // so is destroyed first, which means the hooks do not keep a pointer to a builder that is
    // gone.
    TreeBuilder builder(situation);
    struct Registration {
        Situation& s;
        TreeHooks& hooks;
        ~Registration() { hooks.setCurrentBuilder(s, nullptr); }
    } registration{situation, hooks()};
    hooks().setCurrentBuilder(situation, &builder);
    return builder.parseDataLine(situation, this, line, nullptr);
}

// Stores what is left of the three budgets as the situation's live limits, from where
// setParserLimitHandler loads them into the next parser. In this way a document and its external
// entities draw on the same budgets.
void TreeBuilder::writeBackBudgets(XML_ParserHandle from)
{
    for (int kind = 0; kind < 3; ++kind)
        situation_->setLiveLimit(kind, XML_GetLimitBudget(from, static_cast<XML_LimitKind>(kind)));
}

// Runs one whole parse with a parser of its own: sets the callbacks, hands over to feed(), then
// takes the budgets back and settles the ID index. Answers 0 on success. The line is neither
// closed nor deleted here and stays with the caller.
int TreeBuilder::parseDataLine(Situation& situation, Tree* tree, DataLine* line, const Str* base)
{
    situation_ = &situation;
    tree_ = tree;
    clearNameCache();
    dataLine_ = line;
    situation.startDocumentParse();
    ParserHolder holder{XML_CreateNamespaceParser(nullptr, kSeparator)};
    if (!holder.parser) {
        report(situation, MT_ERROR, 5, Str(), Str());
        return 1;
    }
    XML_ParserHandle parser = holder.parser;
    parser_ = parser;
    activeParser_ = parser;
    // Must follow the assignment of parser_ and precede the limit handler: setParserLimitHandler
    // does nothing unless a parse is running and parser_ is set.
    situation.setParseRunning(1);
    XML_SetElementCallbacks(parser, onStartElement, onEndElement);
    if (situation.hasLimitHandler())
        setParserLimitHandler(situation, 1);
    XML_SetCharacterDataCallback(parser, onCharacters);
    XML_SetNamespaceDeclCallbacks(parser, onStartNamespace, onEndNamespace);
    XML_SetCommentCallback(parser, onComment);
    XML_SetProcessingInstructionCallback(parser, onProcessingInstruction);
    XML_SetDTDTokenCallback(parser, onDTDToken);
    XML_SetExternalEntityCallback(parser, onExternalEntity);
    XML_SetEntityDeclCallback(parser, onEntityDecl);
    XML_SetClientData(parser, this);
    Str mapped;
    bool haveBase = false;
    // With a processor the base is the mapped URI of the tree's first module and the base argument
    // is not used; without either, the parser gets no base at all.
    if (situation.getProcessor()) {
        tree->hooks().mapBaseURI(situation, tree->module(0)->baseURI, mapped);
        haveBase = true;
    } else if (base) {
        mapped = *base;
        haveBase = true;
    }
    if (haveBase)
        XML_SetBaseUri(parser, mapped);
    XML_SetParameterEntityMode(parser, XML_ParameterEntityMode::always);
    // Makes the parser add the prefix as a third part of a resolved name; splitParserName looks
    // for it behind the second separator.
    XML_SetNameTriplets(parser, 1);
    // The children of each element get one exact block at its end.
    struct Collecting {
        Tree* tree;
        bool on;
        ~Collecting()
        {
            if (on)
                tree->abandonCollectingChildren();
        }
    } collecting{tree, tree->startCollectingChildren()};
    int result;
    try {
        result = feed(situation, tree, line, parser);
        if (collecting.on) {
            // Cleared before the regular stop, so that the destructor does not abandon a
            // collection that has just been ended.
            collecting.on = false;
            tree->stopCollectingChildren();
        }
    } catch (...) {
        // The same clean-up as on the normal way out. The parser can still be asked for its
        // budgets because holder destroys it only when the function is left.
        writeBackBudgets(parser);
        parser_ = activeParser_ = nullptr;
        situation.setParseRunning(0);
        throw;
    }
    writeBackBudgets(parser);
    parser_ = activeParser_ = nullptr;
    situation.setParseRunning(0);
    // The index was created and filled by onDTDToken while parsing. It is built only after a
    // successful parse that declared IDs; otherwise it is dropped, so a tree does not keep an
    // index that was not built.
    if (IdIndex* ids = tree->idIndex()) {
        if (result == 0 && ids->declaresIds())
            ids->build(*tree);
        else
            tree->setIdIndex(nullptr);
    }
    return result;
}

// Used for the main document and, on a second builder, for an external entity that goes into the
// same tree. It sets the members again because the entity's builder has not been through
// parseDataLine.
int TreeBuilder::feed(Situation& situation, Tree* tree, DataLine* line, XML_ParserHandle parser)
{
    situation_ = &situation;
    parser_ = parser;
    tree_ = tree;
    clearNameCache();
    dataLine_ = line;
    situation.setCurrentFile(line->getName());
    situation.setCurrentLine(0);
    situation.setCurrentColumn(0);
    if (readParseLoop())
        return 1;
    // Text still waiting at the end of the input has to be in the tree before white space is
    // stripped below.
    tree->flushText(situation);
    if (!tree->isStylesheet())
        return 0;
    tree->whitespaceStripped += static_cast<std::uint32_t>(tree->getRoot().stripWhitespace(situation));
    return tree->hooks().checkRedefinitions(situation, *tree) ? 1 : 0;
}

std::uint64_t TreeBuilder::getParserLimit(int kind) const
{
    // Asks activeParser_ and not parser_: while an external entity is being read, the child parser
    // is the one that uses up the budgets.
    return activeParser_ ? XML_GetLimitBudget(activeParser_, static_cast<XML_LimitKind>(kind)) : kUnlimited;
}

// Answers 0 in every case. Switching on also loads the situation's live limits into the parser;
// switching off removes the handler and leaves the budgets as they are. It works on parser_, so
// externalEntityRef can call it to set up the parent again.
int TreeBuilder::setParserLimitHandler(Situation& situation, int on)
{
    if (!situation.isParseRunning() || !parser_)
        return 0;
    if (on) {
        XML_SetLimitHandler(parser_, onLimit, this);
        for (int kind = 0; kind < 3; ++kind)
            XML_SetLimitBudget(parser_, static_cast<XML_LimitKind>(kind), situation.getLiveLimit(kind));
    } else {
        XML_SetLimitHandler(parser_, nullptr, nullptr);
    }
    return 0;
}

std::uint32_t TreeBuilder::getCurrentLine() const
{
    if (eventSources_.last() == 1)
        return situation_->getCopyLine();
    return parser_ ? XML_GetLineNumber(parser_) : 0;
}

std::uint32_t TreeBuilder::getCurrentColumn() const
{
    if (eventSources_.last() == 1)
        return situation_->getCopyColumn();
    return parser_ ? XML_GetColumnNumber(parser_) : 0;
}

// Gives the situation the current file, line and column before the message goes out. While
// vertices are copied, the file is the base URI on top of the stack; otherwise it is the name of
// the data line being read.
void TreeBuilder::report(Situation& situation, int type, int code, const Str& arg1, const Str& arg2)
{
    if (eventSources_.last() == 1 && baseURIs_.last())
        situation.setCurrentFile(*baseURIs_.last());
    else if (dataLine_)
        situation.setCurrentFile(dataLine_->getName());
    situation.setCurrentLine(getCurrentLine());
    situation.setCurrentColumn(getCurrentColumn());
    situation.reportMessage(type, code, arg1, arg2);
}

// ---- the read-parse loop -----------------------------------------------------------

int TreeBuilder::parseError()
{
    const XML_ErrorCode code = XML_GetLastError(parser_);
    char number[kNumberTextRoom];
    formatInt(number, static_cast<int>(code));
    const char* text = XML_GetErrorText(code);
    report(*situation_, MT_ERROR, 2, Str(number), Str(text ? text : ""));
    return 1;
}

// Each round reads a block, converts it if needed and passes it to the parser, whose callbacks
// build the tree. The first round also settles the encoding. Answers 0 when the input was parsed
// to its end and 1 on an error.
int TreeBuilder::readParseLoop()
{
    Situation& s = *situation_;
    Block input(kInputBlock + 1);
    Block output(kOutputBlock);
    // Stays in force when the input has fewer than four bytes, since detection is skipped then.
    Str encoding("UTF-8");
    bool firstBlock = true;
    bool converting = false;
    ReadMode mode = READ_FRESH;
    ConvInfoList* converters = s.getConvInfoList();
    ConvInfo* converter = nullptr;
    // The converter is closed on every way out.
    struct Closer {
        Situation& s;
        ConvInfoList* list;
        // A reference, because the converter is opened long after this guard is set up and the
        // guard has to see the later value.
        ConvInfo*& converter;
        ~Closer()
        {
            if (converter && list) {
                try {
                    list->close(s, converter);
                } catch (...) {
                    // A failing close procedure cannot stop the unwinding.
                }
            }
        }
    } closer{s, converters, converter};

    if (s.isError())
        return 1;
    // The xml prefix is bound without any declaration in the document, so it is put into the scope
    // by hand. The endNamespace() at the end of a successful loop takes it out again.
    startNamespace("xml", kXmlNamespace, 0);
    const char* cursor = input.bytes;  // unconverted input
    std::size_t left = 0;
    // Reads into the block from offset; answers the bytes read, -1 on failure.
    auto get = [&](int offset) -> int {
        const int n = dataLine_->get(s, input.bytes + offset, kInputBlock - offset);
        if (n < 0 && !s.isError())
            report(s, MT_ERROR, 63, dataLine_->getName(), Str());
        return n;
    };
    for (;;) {
        bool atEnd = false;
        if (mode != READ_DRAIN) {
            int offset = 0;
            if (mode == READ_KEEP) {
                // The tail and its new place may overlap, hence memmove. With 3 bytes left over,
                // they move to the front and the next read asks for 16381 bytes.
                std::memmove(input.bytes, cursor, left);
                offset = static_cast<int>(left);
            }
            int got = get(offset);
            if (got < 0)
                return 1;
            // The first block is filled as far as the input goes, so that a
            // stream of short reads still shows its declaration.
            if (firstBlock)
                while (got > 0 && offset + got < kInputBlock) {
                    const int more = get(offset + got);
                    if (more < 0)
                        return 1;
                    if (more == 0)
                        break;
                    got += more;
                }
            if (s.isError())
                return 1;
            // Judged by this read alone: with READ_KEEP, left can still be above zero at the end
            // of the input, which is how a cut character is noticed below.
            atEnd = got == 0;
            cursor = input.bytes;
            left = static_cast<std::size_t>(offset + got);
            // The string searches of detectEncoding need this zero. left is at most kInputBlock,
            // so it fits into the extra byte.
            input.bytes[left] = 0;
        }
        if (firstBlock) {
            firstBlock = false;
            if (left >= 4 && detectEncoding(reinterpret_cast<const unsigned char*>(input.bytes), encoding))
                report(s, MT_WARNING, 95, Str(), Str());
            if (!ConvInfoList::needsNoConversion(encoding)) {
                converting = true;
                // The declaration in the converted text still names the original encoding, so the
                // parser is told outright that it receives UTF-8.
                XML_SetInputEncoding(parser_, "UTF-8");
                if (!converters) {
                    report(s, MT_ERROR, 69, encoding, Str());
                    return 1;
                }
                if (converters->openForInput(s, encoding, &converter))
                    return 1;
            }
        }
        XML_ParseStatus status;
        // Input that needs no conversion goes to the parser as it was read; mode stays READ_FRESH,
        // so each round reads a new block.
        if (!converting) {
            if (atEnd)
                break;
            status = XML_ParseChunk(parser_, cursor, static_cast<std::int32_t>(left), 0);
            left = 0;
        } else {
            if (atEnd) {
                if (left) {
                    // The input ends inside a character.
                    report(s, MT_ERROR, 3, encoding, Str());
                    return 1;
                }
                break;
            }
            char* out = output.bytes;
            std::size_t room = kOutputBlock;
            // The converter moves cursor, left, out and room through pointers. The old values
            // allow its claims to be checked against each other: from 16384 bytes, 16380 taken and
            // 16380 given must leave left at 4 and room at 49156.
            const char* before = cursor;
            const std::size_t leftBefore = left;
            int result = CONV_DONE;
            converters->convert(s, converter, &cursor, &left, &out, &room, &result);
            // A handler that claims more than it was given, or that asks to
            // be called again for its output while it neither took nor gave
            // anything, counts as input it cannot convert. (A character cut
            // by the block end may take nothing: more input is read behind it,
            // and the end of the input or a full block reports it.)
            const std::ptrdiff_t taken = cursor - before, given = out - output.bytes;
            const bool bounds = taken >= 0 && static_cast<std::size_t>(taken) <= leftBefore &&
                                left == leftBefore - static_cast<std::size_t>(taken) && given >= 0 &&
                                given <= kOutputBlock && room == static_cast<std::size_t>(kOutputBlock - given);
            if (!bounds || (result == CONV_OUTPUT_FULL && taken == 0 && given == 0))
                result = CONV_ILLEGAL;
            if (result == CONV_ILLEGAL) {
                report(s, MT_ERROR, 3, encoding, Str());
                return 1;
            }
            mode = result == CONV_PARTIAL ? READ_KEEP : result == CONV_OUTPUT_FULL ? READ_DRAIN : READ_FRESH;
            status = XML_ParseChunk(parser_, output.bytes, static_cast<std::int32_t>(given), 0);
        }
        // Tested before the parser's status, so that an error recorded by a callback is the one
        // that stands.
        if (s.isError())
            return 1;
        if (status != XML_ParseStatus::success)
            return parseError();
    }
    if (converter) {
        converters->close(s, converter);
        // Tells the guard above that there is nothing left to close.
        converter = nullptr;
    }
    // The empty last chunk tells the parser that the input is over; an element still open at this
    // point is reported here.
    const XML_ParseStatus last = XML_ParseChunk(parser_, nullptr, 0, 1);
    if (s.isError())
        return 1;
    if (last != XML_ParseStatus::success)
        return parseError();
    endNamespace();
    return 0;
}

// ---- names ---------------------------------------------------------------------------

void TreeBuilder::clearNameCache()
{
    for (CachedName& slot : nameCache_)
        slot = CachedName{};
}

// Looks a name up in a small cache before asking the tree. The slot follows from the length and
// the first, last and middle bytes: "row" gives 3*31 + 114*7 + 119*3 + 111 = 1359, taken modulo
// kNameCacheSize. The text need not end in a zero.
NameId TreeBuilder::nameId(const char* text, int n)
{
    // An empty name has no first or last byte for the slot computation.
    if (n <= 0)
        return tree_->bytesToId(text, n);
    const auto byte = [text](int i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i])); };
    CachedName& slot = nameCache_[(static_cast<unsigned>(n) * 31u + byte(0) * 7u + byte(n - 1) * 3u + byte(n >> 1)) %
                                  kNameCacheSize];
    // Length and bytes are compared in full, so two names that share a slot cannot be mixed up;
    // the later one simply replaces the earlier.
    if (slot.key && slot.key->bufferLength() == n &&
        std::memcmp(static_cast<const char*>(*slot.key), text, static_cast<std::size_t>(n)) == 0)
        return slot.id;
    const NameId id = tree_->bytesToId(text, n);
    const Str* key = tree_->dict().find(id);
    slot = key ? CachedName{key, id} : CachedName{};
    return id;
}

// Splits a name as the parser delivers it. u`item`p gives uri u, local item and prefix p; u`item
// gives no prefix; a plain item has neither uri nor prefix. Answers 1 after reporting an error,
// and out may then be only partly filled.
int TreeBuilder::splitParserName(Situation& situation, QName& out, const char* joined)
{
    Tree& t = *tree_;
    const char* grave = std::strchr(joined, kSeparator);
    if (grave) {
        const char* local = grave + 1;
        const char* second = std::strchr(local, kSeparator);
        const char* localEnd = second ? second : local + std::strlen(local);
        out.uri = nameId(joined, static_cast<int>(grave - joined));
        out.local = nameId(local, static_cast<int>(localEnd - local));
        out.prefix = second ? t.cstrToId(second + 1) : kNoNameId;
        if (std::memchr(local, ':', static_cast<std::size_t>(localEnd - local))) {
            DStr arg("{");
            arg.appendBytes(joined, static_cast<int>(grave - joined));
            arg += "}:";
            arg.appendBytes(local, static_cast<int>(localEnd - local));
            report(situation, MT_ERROR, 25, arg, Str());
            return 1;
        }
        return 0;
    }
    // Without a separator the parser resolved no namespace. A prefix is then accepted only if it
    // is xlink or xml, in any letter case, and gets its fixed namespace; any other is reported as
    // unbound.
    const char* colon = std::strchr(joined, ':');
    out.uri = kNoNameId;
    out.prefix = kNoNameId;
    if (!colon) {
        out.local = nameId(joined, static_cast<int>(std::strlen(joined)));
        return 0;
    }
    nameBuffer_.assignBytes(joined, static_cast<int>(colon - joined));
    if (equalsNoCase(nameBuffer_, "xlink"))
        out.uri = t.cstrToId(kXlinkNamespace);
    else if (equalsNoCase(nameBuffer_, "xml"))
        out.uri = t.standardName(STD_XML_NS);
    else {
        report(situation, MT_ERROR, 24, Str(joined), Str());
        return 1;
    }
    out.prefix = t.strToId(nameBuffer_);
    out.local = t.cstrToId(colon + 1);
    return 0;
}

// Resolves a prefix and name against the bindings now in the tree's scope, as needed for elements
// that do not come from the parser with a resolved name, such as the xsl:template put around a
// simplified stylesheet. Unlike splitParserName, a name without a prefix takes the default
// namespace here.
int TreeBuilder::splitQualifiedName(Situation& situation, QName& out, const char* prefix, const char* name)
{
    Tree& t = *tree_;
    if (!prefix || !*prefix) {
        out.prefix = kNoNameId;
        out.uri = t.findPrefixURI(kNoNameId);
        out.local = nameId(name, static_cast<int>(std::strlen(name)));
        return 0;
    }
    const char* local = name;
    if (const char* colon = std::strchr(name, ':')) {
        nameBuffer_.assignBytes(name, static_cast<int>(colon - name));
        // If the name carries a prefix itself, it must agree with the one passed in, apart from
        // letter case.
        if (!equalsNoCase(nameBuffer_, prefix)) {
            report(situation, MT_ERROR, 24, Str(name), Str());
            return 1;
        }
        local = colon + 1;
    }
    out.prefix = t.cstrToId(prefix);
    out.local = t.cstrToId(local);
    out.uri = t.findPrefixURI(out.prefix);
    // A binding in scope goes first; the fixed namespaces of xlink and xml are used only when
    // there is none.
    if (out.uri == kNoNameId) {
        if (equalsNoCase(prefix, "xlink"))
            out.uri = t.cstrToId(kXlinkNamespace);
        else if (equalsNoCase(prefix, "xml"))
            out.uri = t.standardName(STD_XML_NS);
        else {
            report(situation, MT_ERROR, 24, Str(prefix), Str());
            return 1;
        }
    }
    return 0;
}

// A hash set with linear probing that adds the name and tells whether it was already there. A slot
// is in use only if its generation equals generation_, so startElement can empty the set by
// raising one number. Must be called before the attribute joins attsCache_, because growing
// refills the set from that list.
bool TreeBuilder::seenAttribute(const QName& name)
{
    // The prefix is left out, so two attributes whose prefixes stand for the same namespace count
    // as repeated if their local parts agree.
    const std::uint64_t key = (std::uint64_t(name.uri) << 32) | name.local;
    const int used = attsCache_.count();
    // Keeps at least half of the slots free, so a probe finds a free one and ends. 32 slots serve
    // 16 attributes; the 17th makes the block grow to 64.
    if ((used + 1) * 2 > nameSlotCount_) {
        // Rehash the names collected so far into a larger block.
        const int size = nameSlotCount_ ? nameSlotCount_ * 2 : 32;
        NameSlot* fresh = static_cast<NameSlot*>(allocateMemory(sizeof(NameSlot) * static_cast<std::size_t>(size)));
        for (int i = 0; i < size; ++i)
            fresh[i] = {0, 0};
        releaseMemory(nameSlots_);
        nameSlots_ = fresh;
        nameSlotCount_ = size;
        // The fresh slots carry 0, so with generation 1 each of them is free.
        generation_ = 1;
        for (int i = 0; i < used; ++i) {
            const QName& n = attsCache_[i]->name;
            const std::uint64_t k = (std::uint64_t(n.uri) << 32) | n.local;
            std::uint32_t at = static_cast<std::uint32_t>((k * 0x9E3779B97F4A7C15ull) >> 40) & static_cast<std::uint32_t>(size - 1);
            // Also stops at an equal key, since a repeated attribute is in the list twice and
            // needs only one slot.
            while (nameSlots_[at].generation == generation_ && nameSlots_[at].key != k)
                at = (at + 1) & static_cast<std::uint32_t>(size - 1);
            nameSlots_[at] = {k, generation_};
        }
    }
    const std::uint32_t mask = static_cast<std::uint32_t>(nameSlotCount_ - 1);
    // The shift keeps the upper 24 bits of the product and the mask cuts them to the table size.
    // The mask works because sizes are powers of two: 32, then doubled.
    std::uint32_t at = static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & mask;
    while (nameSlots_[at].generation == generation_) {
        if (nameSlots_[at].key == key)
            return true;
        at = (at + 1) & mask;
    }
    nameSlots_[at] = {key, generation_};
    return false;
}

// ---- element events ------------------------------------------------------------------------

void TreeBuilder::startElement(const char* prefix, const char* name, const char** attributes)
{
    // Attributes collected and not handed to the tree are destroyed on every way out.
    struct Collected {
        List<Attribute*>& atts;
        ~Collected()
        {
            // Entries already handed to the tree are null here. For an unknown XSLT element in
            // forwards-compatible mode the attributes are not handed over at all, so they end here
            // on the normal way out as well.
            for (int i = 0; i < atts.count(); ++i)
                if (atts[i])
                    destroyVertex(atts[i]);
            atts.clear();
        }
    } collected{attsCache_};
    // A new generation of the repeated-name set: every slot is free again.
    if (++generation_ == 0) {
        for (int i = 0; i < nameSlotCount_; ++i)
            nameSlots_[i].generation = 0;
        generation_ = 1;
    }
    try {
        startElementBody(prefix, name, attributes);
    } catch (const Stop&) {
        // The element was not made: the parse must stop before its end arrives.
        if (!situation_->isError())
            report(*situation_, MT_ERROR, 1, Str(), Str());
    }
}

// Called for a new element before it is appended, so the current parent is the variable that would
// receive the content. Answers 1 after reporting the error.
int TreeBuilder::checkVariableContent()
{
    // An xsl:variable with a select attribute must be empty.
    Tree& t = *tree_;
    Daddy* parent = t.getCurrentParent();
    // The XSLT flag has to be tested before the cast, because only an XSLElement has op. A parent
    // without a parent of its own is the root.
    if (!t.isStylesheet() || !parent->parent || !(parent->type & VT_XSL_FLAG) ||
        static_cast<XSLElement*>(toE(parent))->op != XSL_VARIABLE)
        return 0;
    const Element::AttsView& atts = toE(parent)->atts;
    for (int i = 0; i < atts.count(); ++i) {
        const Attribute* a = atts.att(i);
        if (a->name.uri == kNoNameId && a->code == XSLA_SELECT) {
            report(*situation_, MT_ERROR, 26, Str("variable"), Str());
            return 1;
        }
    }
    return 0;
}

// Creates the element in stages: names, attributes, the vertex with its flags, then namespaces,
// attributes and checks. A failure leaves by Stop, which startElement catches. The namespace marks
// and the entries pushed on xmlSpace_, forwardsCompatible_ and namespaceCounts_ are taken back by
// endElement.
void TreeBuilder::startElementBody(const char* prefix, const char* name, const char** attributes)
{
    Situation& s = *situation_;
    Tree& t = *tree_;
    if (t.simplifiedPending) {
        // A literal-result-element module: wrap it in <xsl:template match="/">.
        t.simplifiedPending = 0;
        if (t.findPrefixURI(t.standardName(STD_XSL)) == kNoNameId) {
            startNamespace("xsl", kXsltNamespace, 0);
            // Remembered so that endElement removes the binding together with the template.
            t.syntheticXslBinding = 1;
        }
        const char* match[] = {"match", "/", nullptr};
        startElement("xsl", "template", match);
        // Set only after the template was started, so the template itself is not counted. The
        // literal element then raises the depth to 1 and its children to 2; when endElement brings
        // it back to 0, the template is closed too.
        t.simplifiedDepth = 0;
        s.setSimplifiedStylesheet(1);
    }
    if (t.simplifiedDepth >= 0)
        ++t.simplifiedDepth;
    t.beforeFirstElement = 0;
    if (s.isError())
        throw Stop();
    const std::uint32_t line = getCurrentLine(), column = getCurrentColumn();
    s.setCurrentLine(line);
    s.setCurrentColumn(column);
    if (checkVariableContent())
        throw Stop();

    QName ename;
    // A separator shows that the parser has already resolved the namespace; otherwise it is looked
    // up in the tree's scope.
    if (std::strchr(name, kSeparator) ? splitParserName(s, ename, name) : splitQualifiedName(s, ename, prefix, name))
        throw Stop();
    const bool xslt = t.isStylesheet() && ename.uri == t.standardName(STD_XSLT_NS);
    t.pushNamespaceMarks();

    // For space and forwards, -1 means that the element itself says nothing and the value of the
    // enclosing element is used.
    int space = -1;
    int forwards = -1;
    // Names and values alternate, and a null name ends the array.
    for (const char** a = attributes; a && *a; a += 2) {
        QName aname;
        if (splitParserName(s, aname, a[0]))
            throw Stop();
        const char* value = a[1];
        if (aname.uri == t.standardName(STD_XML_NS) && t.idToStr(aname.local) == "space")
            space = std::strcmp(value, "preserve") == 0 ? 1 : 0;
        // XSLT attributes: those in no namespace on an XSLT element, and
        // those in the XSLT namespace on any other element.
        int code = XSLA_NONE;
        // On xsl:value-of a plain select is looked up, on a literal element xsl:version is; a
        // plain version on a literal element stays XSLA_NONE.
        if (xslt ? aname.uri == kNoNameId : aname.uri == t.standardName(STD_XSLT_NS))
            code = lookupXslAttribute(t.idToStr(aname.local));
        if (seenAttribute(aname)) {
            Str qname;
            t.qnameToStr(aname, qname);
            report(s, MT_ERROR, 77, qname, Str());
        }
        const int length = static_cast<int>(std::strlen(value));
        Attribute* att = t.isStylesheet() ? new (t.getArena()) StylesheetAttribute(t, aname, value, length, code)
                                          : new (t.getArena()) Attribute(t, aname, value, length, code);
        att->line = line;
        att->column = column;
        attsCache_.append(att);
        if (code == XSLA_VERSION)
            forwards = std::strcmp(value, "1.0") > 0 ? 1 : 0;
        else if ((code == XSLA_EXCLUDE_RESULT_PREFIXES || code == XSLA_EXTENSION_ELEMENT_PREFIXES) &&
                 t.isStylesheet() && t.hooks().parsePrefixList(s, t, Str(value), code))
            throw Stop();
    }
    if (forwards < 0 && forwardsCompatible_.count())
        forwards = forwardsCompatible_.last();

    Element* element;
    int op = XSL_NONE;
    if (xslt) {
        op = lookupXslOp(t.idToStr(ename.local));
        if (op == XSL_NONE) {
            // An XSLT element of unknown name is an error unless forwards-compatible mode is on.
            // In that mode it is kept as XSL_FORWARD, without its attributes and without
            // checkElement.
            if (forwards != 1) {
                report(s, MT_ERROR, 7, Str(), Str());
                throw Stop();
            }
            op = XSL_FORWARD;
        }
        element = new (t.getArena()) XSLElement(t, ename, op);
    } else if (t.isStylesheet() && t.isExtensionNamespace(ename.uri)) {
        element = new (t.getArena()) ExtensionElement(t, ename);
    } else {
        element = new (t.getArena()) Element(t, ename);
    }
    if (forwards >= 0)
        element->setForwardsCompatible(forwards);
    if (t.isStylesheet()) {
        Daddy* parent = t.getCurrentParent();
        // Marks an element outside the XSLT namespace directly below xsl:stylesheet or
        // xsl:transform, and passes the mark down to everything inside it, XSLT elements included.
        if (parent->type & VT_FOREIGN_FLAG)
            element->type |= VT_FOREIGN_FLAG;
        else if (!xslt && (parent->type & VT_XSL_FLAG) && parent->isElementKind()) {
            const int parentOp = static_cast<XSLElement*>(toE(parent))->op;
            if (parentOp == XSL_STYLESHEET || parentOp == XSL_TRANSFORM)
                element->type |= VT_FOREIGN_FLAG;
        }
    }
    element->line = line;
    element->column = column;
    if (t.appendVertex(s, element))
        throw Stop();
    // The parser announces the namespaces of an element before its start, so the top count is the
    // number of bindings that belong to this element.
    if (t.attachNamespaces(s, *element, namespaceCounts_.last()))
        throw Stop();
    if (NSList* own = element->declaredList())
        own->countPrefixUse(ename.prefix);
    if (op != XSL_FORWARD) {
        // The attributes now belong to the tree.
        NSList* own = element->declaredList();
        const int n = attsCache_.count();
        if (n)
            element->reserveAttributes(n);
        for (int i = 0; i < n; ++i) {
            Attribute* att = attsCache_[i];
            // Taken from the cache first, so that a failed append leaves it to the cache.
            attsCache_[i] = nullptr;
            if (t.appendVertex(s, att)) {
                attsCache_[i] = att;
                throw Stop();
            }
            if (own && att->name.prefix != kNoNameId)
                own->countPrefixUse(att->name.prefix);
        }
        // Leaves nothing for the guard in startElement to destroy.
        attsCache_.clear();
    }
    if (space < 0)
        space = xmlSpace_.count() ? xmlSpace_.last() : 0;
    xmlSpace_.append(space);
    element->setPreserveSpace(space);
    // Pushed even when still -1, so that endElement can take off one entry per element.
    forwardsCompatible_.append(forwards);
    // Comes after the attributes were appended, since checkElement and the loop below work on the
    // attributes the element now holds.
    if (xslt && op != XSL_FORWARD) {
        if (t.hooks().checkElement(s, *static_cast<XSLElement*>(element)))
            throw Stop();
    } else if (t.isStylesheet() && !(element->type & VT_EXT_FLAG)) {
        for (int i = 0; i < element->atts.count(); ++i)
            if (t.hooks().compileAttribute(s, *element->atts.att(i)))
                throw Stop();
    }
    // A new counter for bindings announced inside this element; the count of its own bindings
    // stays below it until the end.
    namespaceCounts_.append(0);
}

void TreeBuilder::endElement()
{
    Situation& s = *situation_;
    if (s.isError())
        return;
    Tree& t = *tree_;
    if (t.getCurrentParent() == &t.getRoot() || namespaceCounts_.count() < 2)
        return;  // an end without its start
    // Drops the counter for bindings inside the element, so the namespace ends that follow lower
    // the count the element's own bindings were added to.
    namespaceCounts_.removeLast();
    Element* element = toE(t.getCurrentParent());
    // Pending text has to become the last child before stripping, validation and the closing of
    // the child list look at the children.
    t.flushPendingText();
    if (t.isStylesheet())
        t.whitespaceStripped += static_cast<std::uint32_t>(element->stripWhitespace(s));
    if ((element->type & (VT_XSL_FLAG | VT_EXT_FLAG)) && element->isElementKind() && element->validateChildren(s))
        return;
    t.endChildren(element);
    t.processStylesheetElement(s, element, this);
    t.popNamespaceMarks();
    if (xmlSpace_.count())
        xmlSpace_.removeLast();
    if (forwardsCompatible_.count())
        forwardsCompatible_.removeLast();
    if (t.simplifiedDepth > 0)
        --t.simplifiedDepth;
    if (t.simplifiedDepth == 0) {
        // Reset before the nested endElement, which closes the wrapping template and would
        // otherwise come back into this branch.
        t.simplifiedDepth = -1;
        // The flag speaks for the wrapped module only, also when it held no XSLT element.
        s.setSimplifiedStylesheet(0);
        endElement();
        // Undone in the reverse order of the start: first the template, then the binding made for
        // it.
        if (t.syntheticXslBinding) {
            endNamespace();
            t.syntheticXslBinding = 0;
        }
    }
}

// The parser may deliver one stretch of text in several calls. The tree joins them, and the
// position is set only by a call that produced a vertex.
void TreeBuilder::characters(const char* text, int length)
{
    if (situation_->isError())
        return;
    Text* made = nullptr;
    tree_->appendText(*situation_, text, length, &made);
    if (made) {
        made->line = getCurrentLine();
        made->column = getCurrentColumn();
    }
}

void TreeBuilder::comment(const char* text)
{
    // A stylesheet tree keeps no comments, so nothing is allocated for them.
    if (situation_->isError() || tree_->isStylesheet())
        return;
    Comment* c = tree_->newLeaf<Comment>(Str(text));
    c->line = getCurrentLine();
    c->column = getCurrentColumn();
    tree_->appendVertex(*situation_, c);
}

// An xml-stylesheet instruction is read for its reference only if the situation collects them, and
// it must then stand before the first element. It still becomes a vertex like any other.
// Stylesheet trees keep no instructions.
void TreeBuilder::processingInstruction(const char* target, const char* data)
{
    Situation& s = *situation_;
    if (s.isError() || tree_->isStylesheet())
        return;
    if (s.hasFlag(SITUATION_COLLECT_PI) && std::strcmp(target, "xml-stylesheet") == 0) {
        if (!tree_->beforeFirstElement) {
            report(s, MT_ERROR, 106, Str("xml-stylesheet PI not in prolog."), Str());
            return;
        }
    }
    if (s.hasFlag(SITUATION_COLLECT_PI) && std::strcmp(target, "xml-stylesheet") == 0 && data && *data) {
        xmlStylesheet(data);
        if (s.isError())
            return;
        // Recorded only after the data was read without error.
        s.pushPILine(getCurrentLine());
        s.pushPIColumn(getCurrentColumn());
    }
    ProcInstr* pi = tree_->newLeaf<ProcInstr>(tree_->cstrToId(target), Str(data ? data : ""));
    pi->line = getCurrentLine();
    pi->column = getCurrentColumn();
    tree_->appendVertex(s, pi);
}

// Reads data such as href="a.xsl" type="text/xml" pair by pair. Each pair has to be well formed,
// but only href has an effect: it must occur exactly once, must not be empty and must not start
// with '#'.
void TreeBuilder::xmlStylesheet(const char* data)
{
    Situation& s = *situation_;
    auto syntax = [&](const char* what) { report(s, MT_ERROR, 106, Str(what), Str()); };
    bool haveHref = false;
    Str pseudo;
    const char* p = data;
    for (;;) {
        p = skipSpace(p);
        if (!*p)
            break;
        const char* nameStart = p;
        while (*p && !isSpace(*p) && *p != '=') {
            if (isQuote(*p))
                return syntax("missing '='");
            ++p;
        }
        pseudo.assignBytes(nameStart, static_cast<int>(p - nameStart));
        p = skipSpace(p);
        if (*p != '=')
            return syntax("missing '='");
        p = skipSpace(p + 1);
        if (!isQuote(*p))
            return syntax("missing start delimiter");
        const char quote = *p++;
        const char* valueStart = p;
        // Stops at either kind of quote, so href="it's" ends at the apostrophe and is reported as
        // mismatched.
        while (*p && !isQuote(*p))
            ++p;
        if (!*p)
            return syntax("missing end delimiter");
        if (*p != quote)
            return syntax("mismatched start and end delimiters");
        Str value;
        value.assignBytes(valueStart, static_cast<int>(p - valueStart));
        ++p;
        if (*p && !isSpace(*p) && *p != '?')
            return syntax("whitespace required after an argument");
        if (pseudo == "href") {
            if (haveHref) {
                report(s, MT_ERROR, 77, Str("href"), Str());
                return;
            }
            haveHref = true;
            if (value.length() == 0) {
                report(s, MT_ERROR, 75, Str("href"), Str());
                return;
            }
            if (value[0] == '#') {
                report(s, MT_ERROR, 102, Str(), Str());
                return;
            }
            tree_->hooks().addStylesheetReference(s, value);
            s.addInfo(0, value);
        }
        if (*p == '?')
            ++p;
    }
    if (!haveHref)
        report(s, MT_ERROR, 75, Str("href"), Str());
}

// Adds a binding to the tree's current scope and counts it for the element about to start. A null
// or empty prefix stands for the default namespace. The two warnings come after the binding is in
// place and do not undo it.
void TreeBuilder::startNamespace(const char* prefix, const char* uri, std::uint32_t hidden)
{
    Situation& s = *situation_;
    if (s.isError())
        return;
    Tree& t = *tree_;
    const NameId p = prefix && *prefix ? t.cstrToId(prefix) : kNoNameId;
    NmSpace* binding = new (t.getArena()) NmSpace(t, p, t.cstrToId(uri), hidden, 0);
    binding->line = getCurrentLine();
    binding->column = getCurrentColumn();
    t.currentPrefixScope().appendBinding(binding);
    ++namespaceCounts_.last();
    if (std::strcmp(uri, kOldXsltNamespace) == 0) {
        report(s, MT_WARNING, 83, Str(uri), Str());
        return;
    }
    if (prefix && std::strcmp(prefix, "xsl") == 0 && std::strcmp(uri, kXsltNamespace) != 0)
        report(s, MT_WARNING, 84, Str(uri), Str());
}

// Takes off the newest binding without looking at its prefix, so ends must come in the reverse
// order of the starts.
void TreeBuilder::endNamespace()
{
    if (situation_->isError())
        return;
    tree_->currentPrefixScope().removeLastBinding();
    --namespaceCounts_.last();
}

// ---- external entities ----------------------------------------------------------------------

int TreeBuilder::externalEntityRef(XML_ParserHandle parser, const char* context, const char* base,
                                   const char* systemId, const char* publicId)
{
    Situation& s = *situation_;
    if (s.hasFlag(SITUATION_NO_ENTITIES))
        return 1;
    if (publicId && !s.hasFlag(SITUATION_READ_PUBLIC_ENTITIES))
        return 1;
    if (s.isError())
        return 0;
    // Ends the nesting of entities that refer to further entities, or to themselves.
    if (entityDepth_ + 1 > kMaxEntityDepth)
        return 0;
    // With the callback removed, nothing announced while the child is created can reach
    // startNamespace and be counted for an element.
    XML_SetNamespaceStartCallback(parser, nullptr);
    ParserHolder child{XML_CreateEntityParser(parser, context, nullptr)};
    XML_SetNamespaceStartCallback(parser, onStartNamespace);
    if (!child.parser)
        return 0;
    // The child was created while the parent had no such callback, so it has to be set here.
    XML_SetNamespaceStartCallback(child.parser, onStartNamespace);
    Str absolute;
    makeAbsoluteURI(s, systemId, base, absolute);
    if (!(absolute == systemId))
        XML_SetBaseUri(child.parser, absolute);
    else if (const char* parentBase = XML_GetBaseUri(parser))
        XML_SetBaseUri(child.parser, parentBase);
    DataLine* line = s.openExternalResource(absolute, ResourceKind::Entity, publicId, 0);
    if (!line)
        return 1;
    TreeBuilder* builder = nullptr;
    int result = 1;
    // Budgets and the limit handler go back to the parent on every way out.
    auto restore = [&]() {
        activeParser_ = parser_;
        writeBackBudgets(child.parser);
        if (s.hasLimitHandler())
            setParserLimitHandler(s, 1);
        else if (s.isParseRunning())
            setParserLimitHandler(s, 0);
    };
    try {
        builder = new TreeBuilder(s);
        builder->entityDepth_ = entityDepth_ + 1;
        // Elements at the top of the entity inherit xml:space and the forwards-compatible state
        // from the element that holds the reference.
        builder->xmlSpace_.append(xmlSpace_.count() ? xmlSpace_.last() : 0);
        builder->forwardsCompatible_.append(forwardsCompatible_.count() ? forwardsCompatible_.last() : -1);
        builder->activeParser_ = child.parser;
        // From here on, the child's callbacks go to the new builder instead of this one.
        XML_SetClientData(child.parser, builder);
        if (tree_->startModule(s, absolute, 36, 1) == 0) {
            activeParser_ = child.parser;
            result = builder->feed(s, tree_, line, child.parser);
            tree_->endModule();
        }
        line->close(s);
        delete line;
        // Cleared so that the handler below does not delete it again if restore() throws.
        line = nullptr;
        restore();
    } catch (...) {
        delete line;
        restore();
        delete builder;
        throw;
    }
    delete builder;
    // feed() answers 0 for success, while the parser expects a nonzero value to go on.
    return result == 0 ? 1 : 0;
}

// ---- parser callbacks ---------------------------------------------------------------------------

void TreeBuilder::onStartElement(void* self, const char* prefix, const char* local, const char** attributes)
{
    builderOf(self)->startElement(prefix, local, attributes);
}

void TreeBuilder::onEndElement(void* self, const char*, const char*) { builderOf(self)->endElement(); }

void TreeBuilder::onCharacters(void* self, const char* text, std::int32_t length)
{
    builderOf(self)->characters(text, length);
}

void TreeBuilder::onComment(void* self, const char* text) { builderOf(self)->comment(text); }

void TreeBuilder::onProcessingInstruction(void* self, const char* target, const char* data)
{
    builderOf(self)->processingInstruction(target, data);
}

void TreeBuilder::onStartNamespace(void* self, const char* prefix, const char* uri)
{
    // A null uri comes from a declaration that removes the default namespace; it is bound as an
    // empty string.
    builderOf(self)->startNamespace(prefix, uri ? uri : "", 0);
}

void TreeBuilder::onEndNamespace(void* self, const char*) { builderOf(self)->endNamespace(); }

void TreeBuilder::onEntityDecl(void* self, const char* name, int, const char*, int, const char* base,
                               const char* systemId, const char*, const char* notation)
{
    TreeBuilder* b = builderOf(self);
    // Only unparsed entities carry a notation; other declarations are left to the parser.
    if (!notation || !systemId || b->situation_->isError())
        return;
    Str absolute;
    makeAbsoluteURI(*b->situation_, systemId, base, absolute);
    b->tree_->addUnparsedEntity(Str(name), absolute);
}

std::int32_t TreeBuilder::onExternalEntity(XML_ParserHandle parser, const char* context, const char* base,
                                           const char* systemId, const char* publicId)
{
    // The builder is taken from the parser that met the reference, so an entity inside an entity
    // is handled by the inner builder and its depth adds up.
    return builderOf(XML_GetClientData(parser))->externalEntityRef(parser, context, base, systemId, publicId);
}

std::uint64_t TreeBuilder::onLimit(void* self, XML_LimitKind kind)
{
    try {
        // An exception from the limit procedure is turned into the answer 0 here and does not
        // travel through the parser.
        return builderOf(self)->situation_->limitReached(static_cast<int>(kind));
    } catch (...) {
        return 0;
    }
}

std::int32_t TreeBuilder::onDTDToken(void* self, std::int32_t tokenCode, std::int32_t role, const char* text)
{
    try {
        TreeBuilder* b = builderOf(self);
        if (IdIndex::isDeclarationRole(role) && b->tree_) {
            // The index is made at the first declaration token, so a document without such
            // declarations gets none. The situation receives the token afterwards, whether the
            // index used it or not.
            if (!b->tree_->idIndex())
                b->tree_->setIdIndex(new IdIndex);
            b->tree_->idIndex()->declarationToken(role, text);
        }
        return b->situation_->dispatchDTDToken(tokenCode, role, text);
    } catch (...) {
        return 0;
    }
}
