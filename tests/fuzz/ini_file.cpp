// The INI reader that settings and language files go through: one file parsed by both
// readers (read afresh and snapshot), which must agree, and the integer rule.
#include "FuzzInput.h"
#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const int codePage = (in.Byte() & 1) ? 950 : 936;
    // The section and key asked for: a short line of the input itself, so that the
    // fuzzer can make them match.
    const QString section = QString::fromUtf8(in.Bytes(in.Byte() % 8));
    const QString key = QString::fromUtf8(in.Bytes(in.Byte() % 8));
    const QString path = FuzzFile("fuzz.ini", in.Rest());
    const IniFile ini(path, codePage);
    const IniSnapshot snapshot(path, codePage);
    const QString value = ini.readString(section, key, "<none>");
    FUZZ_CHECK(value.size() <= 2047 || value == "<none>");
    FUZZ_CHECK(snapshot.readString(section, key, "<none>") == value);
    (void)ini.readInteger(section, key, -1);
    (void)ini.readBool(section, key, false);
    (void)ini.keyExists(section, key);
    for (const char* s : {"System", "Resource", "Message", "LanguageOptions"})
        (void)snapshot.readString(s, key);
    qint64 number = 0;
    if (ParseProfileInteger(value, &number)) FUZZ_CHECK(number >= -2147483648LL && number <= 4294967295LL);
    return 0;
}
