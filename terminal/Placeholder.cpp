// The code-page tables and converters live in this folder.
namespace terminal_placeholder { int unused = 0; }
