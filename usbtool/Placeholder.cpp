// The code-page tables and converters live in this folder.
namespace usbtool_placeholder { int unused = 0; }
