// The code-page tables and converters live in this folder.
namespace codepage_placeholder { int unused = 0; }
