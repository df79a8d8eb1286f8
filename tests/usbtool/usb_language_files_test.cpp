// The USB tool's shipped language files against what the tool reads. Keys are found
// in the sources (literal keys of MessageText/ReadLanguageText, and key/default pairs
// handed on to a helper that looks them up) and by a run: the window is built and
// translated, and every lookup is recorded.
#include "UsbTestSupport.h"
#include "usbtool/UnitMain.h"
#include "core/Language.h"
#include "platform/IniFile.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <algorithm>
#include <map>

using namespace usbtool;

namespace {

using TKey = std::pair<QString, QString>;   // section, key
using TKeys = std::map<TKey, QString>;      // where it is read

TKeys SourceKeys()
{
    TKeys keys;
    static const QRegularExpression lookup(R"re(ReadLanguageText\(\s*"(\w+)"\s*,\s*"(\w+)")re");
    static const QRegularExpression message(R"re(MessageText\(\s*"(\w+)")re");
    // A message or file-filter key handed on to a helper with its built-in (Chinese)
    // text, e.g. RunImport(..., "Msg5", "开始…").
    static const QRegularExpression pair(R"re("((?:Msg|OpenDialog)\w*)"\s*,\s*(?:T\()?"[^"]*[^\x{0}-\x{7f}])re");
    QDirIterator it(QStringLiteral(HORVANE_TEST_DATA "/../../usbtool"), {"*.cpp"});
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        const QString where = QFileInfo(path).fileName();
        for (auto m = lookup.globalMatch(text); m.hasNext();) {
            const auto match = m.next();
            keys[{match.captured(1), match.captured(2)}] = where;
            text.replace(match.capturedStart(), match.capturedLength(), QString(match.capturedLength(), ' '));
        }
        for (const QRegularExpression* re : {&message, &pair})
            for (auto m = re->globalMatch(text); m.hasNext();) keys[{"Message", m.next().captured(1)}] = where;
    }
    return keys;
}

TEST(UsbLanguageFiles, HoldEveryKeyTheToolReads)
{
    TKeys keys = SourceKeys();
    // The scan sees keys handed on to a helper.
    ASSERT_GT(keys.count({"Message", "Msg5"}), 0u);
    ASSERT_GT(keys.count({"Message", "OpenDialogInRecordFilter3"}), 0u);
    {
        TUsbDatabase folder;
        TBoxRecorder boxes;
        SetLangLookupObserver([&](const QString& section, const QString& key, const QString& def) {
            // A text without a letter ("...", an empty caption of a hidden column) needs no translation.
            if (std::any_of(def.begin(), def.end(), [](QChar c) { return c.isLetter(); }))
                keys.emplace(TKey{section, key}, "the running window");
        });
        TFrmMain form(folder.dm);
        form.FormShow();
        SetLangLookupObserver({});
    }
    ASSERT_GT(keys.count({"FrmMain", "Button12.Caption"}), 0u);   // the run saw the translation
    for (const char* file : {"EB8222_U.chs", "EB8222_U.en"}) {
        const IniFile ini(UsbResourceFile(file));
        QStringList missing;
        for (const auto& [key, where] : keys)
            if (ini.readString(key.first, key.second, "\x01").trimmed() == "\x01")
                missing << "[" + key.first + "] " + key.second + " (" + where + ")";
        EXPECT_TRUE(missing.isEmpty()) << file << " lacks:\n" << missing.join('\n').toStdString();
    }
}

} // namespace
