// The situation's place operations that read vertices: they live with the
// vertex classes, which the situation only knows by name.
#include "engine/base/situation.h"
#include "engine/tree/tree.h"

void Situation::setCurrentVertex(Vertex* vertex)
{
    currentVertex_ = vertex;
    if (vertex) {
        currentLine_ = vertex->line;
        currentColumn_ = vertex->column;
    }
}

void Situation::setCurrentVertexAndFile(Vertex* vertex)
{
    setCurrentVertex(vertex);
    if (!vertex)
        return;
    if (const SubtreeInfo* module = vertex->getModule())
        currentFile_ = module->baseURI;
    else
        currentFile_ = "XPath query";
}
