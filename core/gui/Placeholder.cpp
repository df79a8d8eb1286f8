// The code-page tables and converters live in this folder.
namespace core_gui_placeholder { int unused = 0; }
