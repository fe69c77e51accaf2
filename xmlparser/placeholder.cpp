// Keeps the parser library non-empty until its first sources land.
namespace kyr_xmlparser_placeholder {}
