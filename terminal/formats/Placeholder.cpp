// The code-page tables and converters live in this folder.
namespace formats_placeholder { int unused = 0; }
