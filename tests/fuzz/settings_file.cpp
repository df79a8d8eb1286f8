// The settings file RODedir.dat as the program reads it at start-up.
#include "FuzzInput.h"
#include "core/SysParam.h"
#include "platform/TextCodec.h"
#include "fakes/FastPasswords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An old scrambled password becomes a verifier: with the program's rounds that
    // costs seconds a run, and the hash is not what is fuzzed here.
    (void)FastPasswordHashing;
    AppPath = FuzzFolder();
    FuzzInput in(data, size);
    AnsiCodePage = (in.Byte() & 1) ? 950 : 936;
    FuzzFile("RODedir.dat", in.Rest());
    const TWindowSettings w = LoadSettingsValues(QSize(1024, 768));
    // The window is never made larger than the screen, whatever the file says.
    FUZZ_CHECK(w.FormWidth <= 1024 && w.FormHeight <= 768 - 30);
    return 0;
}
