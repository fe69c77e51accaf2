// The base data line: a name and neutral channel operations.
#include "engine/base/dataline.h"

DataLine::~DataLine() = default;

int DataLine::close(Situation&) { return 1; }
int DataLine::save(Situation&, const char*, int) { return 1; }
int DataLine::get(Situation&, char*, int) { return 0; }
