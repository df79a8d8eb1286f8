/*
 * Construction stores the code page that LocaleAnsiCodePage reports in AnsiCodePage.
 */
#include "core/ProgramStart.h"
#include "platform/TextCodec.h"

TProgramStart::TProgramStart()
{
    AnsiCodePage = LocaleAnsiCodePage();
}
