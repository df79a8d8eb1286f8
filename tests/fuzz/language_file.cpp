// A language file as both programs read it: the main program's lookups and language
// options, the USB tool's lookups.
#include "FuzzInput.h"
#include "core/Language.h"
#include "core/SysParam.h"
#include "platform/TextCodec.h"
#include "usbtool/UsbLanguage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    AppPath = FuzzFolder();
    FuzzInput in(data, size);
    AnsiCodePage = (in.Byte() & 1) ? 950 : 936;
    const QString key = QString::fromUtf8(in.Bytes(in.Byte() % 8));
    const QByteArray bytes = in.Rest();
    FuzzFile("Fuzz.ini", bytes);
    FuzzFile("EB8222_U.chs", bytes);
    CurrentLanguageName = "Fuzz";
    LoadLanguageOptions();   // the language change: the file is read again
    const QString text = ReadLangString("Resource", key, "default");
    FUZZ_CHECK(!text.isEmpty() && text.size() <= 511);
    FUZZ_CHECK(!Msg("Msg1", "default").isEmpty());
    (void)MessageText("Msg2", "default");
    usbtool::FLanguage = 1;
    FUZZ_CHECK(!usbtool::ReadLanguageText("Message", key, "default").isEmpty());
    return 0;
}
