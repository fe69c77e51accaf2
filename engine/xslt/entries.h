// The engine's entry functions: the twelve transform entries, each a row of
// one table (what it loads, how it runs, whether it closes the output) read
// by one skeleton; and compile, parse-ahead, parameters, freeing the data
// lines and registering an encoding handler.
#pragma once

#include <cstdint>

#include "engine/base/situation.h"
#include "engine/tree/clist.h"

class DataLine;
class Processor;
class Tree;
struct SAXHandler;

enum class EntryLoad { SourceThenCompiled, ParsedThenCompiled, StylesheetLine, Compiled, StylesheetAndSource,
                       SourceWithPI };
enum class EntryRun { ToDataLine, WithSourceKeep, WithSourceGiven, ToSAX, FromNodeToSAX };

// What an entry was given; unused fields stay null.
struct EntryArgs {
    Tree* compiled = nullptr;
    Tree* parsed = nullptr;
    DataLine* stylesheetLine = nullptr;
    DataLine* sourceLine = nullptr;
    DataLine* outputLine = nullptr;
    const SAXHandler* handler = nullptr;
    void* userData = nullptr;
    std::uintptr_t domNode = 0;
};

struct EntryRow {
    const char* name;
    EntryLoad load;
    EntryRun run;
    bool close;     // the entry closes the output line, whatever happened
    bool domStart;  // the run starts at the host node
};

enum TransformEntry : int {
    ENTRY_WITH_CS,
    ENTRY_PS_WITH_CS,
    ENTRY_PS_WITH_STREAM,
    ENTRY_DOM_WITH_CS,
    ENTRY_EXT_DOM_WITH_CS_TO_STREAM,
    ENTRY_EXT_WITH_CS,
    ENTRY_EXT,
    ENTRY_DOM_WITH_CS_TO_STREAM,
    ENTRY_DOM_WITH_STREAM_TO_STREAM,
    ENTRY_DOM_WITH_STREAM,
    ENTRY_TRANSFORM,
    ENTRY_WITH_PI,
    ENTRY_COUNT
};

extern const EntryRow kTransformEntries[ENTRY_COUNT];

// One transform job by its row; answers the situation's error code (1 when
// a step failed without one).
std::uint32_t runEntry(const EntryRow& row, Situation& situation, Processor& processor, const EntryArgs& args);

// The host value of a DOM node as a node handle (mask bit of the situation).
NodeHandle encodeHostNode(std::uintptr_t host, int maskBit);

std::uint32_t engineTransformWithCS(Situation& s, Processor& p, Tree* compiled, DataLine& source, DataLine& out);
std::uint32_t engineTransformPSWithCS(Situation& s, Processor& p, Tree* compiled, Tree* parsed, DataLine& out);
std::uint32_t engineTransformPSWithStream(Situation& s, Processor& p, DataLine& stylesheet, Tree* parsed,
                                          DataLine& out);
std::uint32_t engineTransformDOMWithCS(Situation& s, Processor& p, Tree* compiled, const SAXHandler* handler,
                                       void* userData, std::uintptr_t domNode);
std::uint32_t engineTransformExtDOMWithCSToStream(Situation& s, Processor& p, Tree* compiled, DataLine& out,
                                                  std::uintptr_t domNode);
std::uint32_t engineTransformExtWithCS(Situation& s, Processor& p, DataLine& source, Tree* compiled,
                                       const SAXHandler* handler, void* userData);
std::uint32_t engineTransformExt(Situation& s, Processor& p, DataLine& source, DataLine& stylesheet,
                                 const SAXHandler* handler, void* userData);
std::uint32_t engineTransformDOMWithCSToStream(Situation& s, Processor& p, Tree* compiled, DataLine& out,
                                               std::uintptr_t domNode);
std::uint32_t engineTransformDOMWithStreamToStream(Situation& s, Processor& p, DataLine& stylesheet, DataLine& out,
                                                   std::uintptr_t domNode);
std::uint32_t engineTransformDOMWithStream(Situation& s, Processor& p, DataLine& stylesheet,
                                           const SAXHandler* handler, void* userData, std::uintptr_t domNode);
std::uint32_t engineTransform(Situation& s, Processor& p, DataLine& stylesheet, DataLine& source, DataLine& out);
std::uint32_t engineTransformWithPI(Situation& s, Processor& p, DataLine& source, DataLine& out);

// The tree read stays in the processor's data lines until they are freed.
std::uint32_t engineCompileStylesheet(Situation& s, Processor& p, DataLine& stylesheet, Tree*& out);
// As compiling, for a document, collecting its xml-stylesheet references.
std::uint32_t engineParseSource(Situation& s, Processor& p, DataLine& source, Tree*& out);
std::uint32_t engineAddParam(Situation& s, Processor& p, const char* name, const char* value);
std::uint32_t engineFreeDataLines(Processor& p);
int engineRegisterEncodingHandler(Processor& p, EncOpenProc open, EncConvertProc convert, EncCloseProc close,
                                  const char* name, int flag, void* userData);

// The stylesheet of the source's xml-stylesheet references: error 106 when
// there are none. 0, or 1.
int engineLoadPIStylesheet(Situation& situation, Processor& processor, DataLine& source);
