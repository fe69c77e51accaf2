// A recording harness for parser tests: parses a document (whole or in
// chunks) with every callback logging into one string of events.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "xmlparser/xmlparse.h"

// Runs a document through a parser and returns the error, its position and a text log of the
// events. Recorder::parse creates the parser, installs the callbacks with the Recorder as client
// data, lets setUp adjust it, feeds the chunks and collects the result. Callbacks reach the log
// through self, which first writes out buffered text so that entries stay in document order. An
// external entity is looked up in entities and fed to a child parser from within the callback.
struct ParseRun {
    XML_ErrorCode error = XML_ErrorCode::none;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::string log;
};

class Recorder {
public:
    // External entities answered from memory by system id.
    std::map<std::string, std::string> entities;
    std::string log;
    bool logDtdTokens = false;
    // Returned for each DTD token, whether or not tokens are logged.
    int dtdTokenAnswer = 1;
    std::int32_t chunk = 0;  // 0: the whole document in one chunk
    // Offsets (ascending) where the document's chunks end before the chunk
    // steps go on; entities are fed by chunk only.
    std::vector<std::size_t> cuts;
    // False: the document gets no final call and is left unfinished.
    bool finish = true;
    // Runs after the callbacks and modes are set and before the first chunk, so it can override
    // them.
    std::function<void(XML_ParserHandle)> setUp;
    // Joins consecutive character data into one [text] entry, so that logs do
    // not depend on chunk sizes.
    bool coalesce = true;

    // Clears only the log, so one Recorder can parse several documents with the same entities and
    // options. When no parser can be created, the result is noMemory with an empty log.
    ParseRun parse(const std::string& doc) {
        log.clear();
        XML_ParserHandle parser = XML_CreateNamespaceParser(nullptr, '`');
        if (!parser) {
            ParseRun failed;
            failed.error = XML_ErrorCode::noMemory;
            return failed;
        }
        install(parser);
        XML_SetNameTriplets(parser, 1);
        XML_SetParameterEntityMode(parser, XML_ParameterEntityMode::always);
        if (setUp)
            setUp(parser);
        bool ok = feed(parser, doc, cuts, finish);
        ParseRun run;
        if (!ok) {
            // Error and position must be read before the parser is destroyed; after a successful
            // run they keep their defaults of none and 0.
            run.error = XML_GetLastError(parser);
            run.line = XML_GetLineNumber(parser);
            run.column = XML_GetColumnNumber(parser);
        }
        XML_DestroyParser(parser);
        // Text at the very end has no later event to write it out, so this must come before the
        // log is copied.
        flush();
        run.log = log;
        return run;
    }

private:
    void install(XML_ParserHandle parser) {
        XML_SetClientData(parser, this);
        XML_SetElementCallbacks(parser, onStart, onEnd);
        XML_SetCharacterDataCallback(parser, onCharacters);
        XML_SetCommentCallback(parser, onComment);
        XML_SetProcessingInstructionCallback(parser, onPi);
        XML_SetNamespaceDeclCallbacks(parser, onNsStart, onNsEnd);
        XML_SetExternalEntityCallback(parser, onExternal);
        XML_SetEntityDeclCallback(parser, onEntityDecl);
        XML_SetDTDTokenCallback(parser, onDtdToken);
    }

    // Feeds up to each cut, then in steps, then makes an empty final call unless last is false.
    // With 10 bytes, a cut at 3 and chunk 4, the pieces are 3, 4 and 3 bytes. An empty document
    // gets only the final call.
    bool feed(XML_ParserHandle parser, const std::string& doc,
              const std::vector<std::size_t>& at = {}, bool last = true) {
        std::size_t step = chunk > 0 ? static_cast<std::size_t>(chunk) : doc.size();
        std::size_t i = 0;
        auto give = [&](std::size_t n) {
            bool ok = XML_ParseChunk(parser, doc.data() + i, static_cast<std::int32_t>(n), 0) ==
                      XML_ParseStatus::success;
            i += n;
            return ok;
        };
        // Cuts at or before the current offset, or past the end, are skipped, so a repeated cut
        // produces no empty chunk.
        for (std::size_t cut : at)
            if (cut > i && cut <= doc.size() && !give(cut - i))
                return false;
        while (i < doc.size())
            if (!give(doc.size() - i < step ? doc.size() - i : step))
                return false;
        return !last || XML_ParseChunk(parser, nullptr, 0, 1) == XML_ParseStatus::success;
    }

    std::string pendingText;
    // Kept apart from pendingText so that a callback with length 0 still leaves a [] entry.
    bool hasText = false;

    void flush() {
        if (hasText)
            log += "[" + pendingText + "]";
        pendingText.clear();
        hasText = false;
    }
    // Fetching the Recorder also ends the current run of text, so a callback that uses this must
    // be about to log something other than characters.
    static Recorder* self(void* arg) {
        auto* r = static_cast<Recorder*>(arg);
        r->flush();
        return r;
    }
    static std::string str(const char* s) { return s ? s : "-"; }

    // atts alternates names and values and ends with a null name. An element a without prefix and
    // with x='1' is logged as <-|a x=1>.
    static void onStart(void* arg, const XML_Char* prefix, const XML_Char* local,
                        const XML_Char** atts) {
        std::string& out = self(arg)->log;
        out += "<" + str(prefix) + "|" + local;
        for (; *atts; atts += 2)
            out += " " + std::string(atts[0]) + "=" + atts[1];
        out += ">";
    }
    static void onEnd(void* arg, const XML_Char* prefix, const XML_Char* local) {
        self(arg)->log += "</" + str(prefix) + "|" + local + ">";
    }
    // Casts arg directly, since self would flush and split the run. Pieces "ab" and "c" become
    // [abc], or [ab][c] when coalesce is off.
    static void onCharacters(void* arg, const XML_Char* text, std::int32_t length) {
        auto* r = static_cast<Recorder*>(arg);
        if (!r->coalesce)
            r->flush();
        r->pendingText.append(text, static_cast<std::size_t>(length));
        r->hasText = true;
    }
    static void onComment(void* arg, const XML_Char* text) {
        self(arg)->log += "{!" + std::string(text) + "}";
    }
    static void onPi(void* arg, const XML_Char* target, const XML_Char* data) {
        self(arg)->log += "{?" + std::string(target) + "|" + data + "}";
    }
    static void onNsStart(void* arg, const XML_Char* prefix, const XML_Char* uri) {
        self(arg)->log += "(ns " + str(prefix) + "=" + str(uri) + ")";
    }
    static void onNsEnd(void* arg, const XML_Char* prefix) {
        self(arg)->log += "(/ns " + str(prefix) + ")";
    }
    // A non-null value is text of the given length; otherwise the system id is logged. A parameter
    // entity p with value v gives (decl %p=v).
    static void onEntityDecl(void* arg, const XML_Char* name, int isParam, const XML_Char* value,
                             int length, const XML_Char*, const XML_Char* systemId,
                             const XML_Char*, const XML_Char* notation) {
        self(arg)->log += "(decl " + std::string(isParam ? "%" : "") + name + "=" +
                          (value ? std::string(value, static_cast<std::size_t>(length)) : str(systemId)) +
                          (notation ? " ndata " + std::string(notation) : "") + ")";
    }
    static std::int32_t onDtdToken(void* arg, std::int32_t code, std::int32_t role,
                                   const XML_Char* text) {
        Recorder* r = self(arg);
        if (r->logDtdTokens)
            r->log += "(" + std::to_string(code) + "," + std::to_string(role) + "," + text + ")";
        return r->dtdTokenAnswer;
    }
    // The first argument is the parser, so the Recorder comes from its client data. An unknown
    // system id answers 1 and parsing goes on; a child that cannot be created or fails answers 0,
    // which stops the parent. Cuts and finish do not apply to the child, which always gets its
    // final call.
    static std::int32_t onExternal(XML_ParserHandle parser, const XML_Char* context,
                                   const XML_Char*, const XML_Char* systemId, const XML_Char*) {
        auto* r = self(XML_GetClientData(parser));
        r->log += "(ext " + std::string(systemId) + ")";
        auto found = r->entities.find(systemId);
        if (found == r->entities.end())
            return 1;  // nothing read
        XML_ParserHandle child = XML_CreateEntityParser(parser, context, nullptr);
        if (!child)
            return 0;
        bool ok = r->feed(child, found->second);
        XML_DestroyParser(child);
        return ok ? 1 : 0;
    }
};
