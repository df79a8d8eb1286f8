// Temporary definitions until the settings, language and scrambler units land.
#include "core/SysParam.h"
#include "core/Language.h"
#include "core/Pwdcry.h"

// Defines the shared settings globals and gives each settings, language and password function a
// fixed answer: languages yield the given default, and passwords pass through unchanged and
// compare as plain text.
TSysParam SysParam;
QString AdminPwd;
std::int32_t DelayTime = 200;
QString DBConnStr;
TFontSet FontSet;
QString MsgCaption1;
QString MsgCaption2;
QString AppPath;
int AnsiCodePage = 936;
QString CurrentLanguageName;

QString SettingsFilePath() { return AppPath + "RODedir.dat"; }
TWindowSettings LoadSettingsValues(const QSize& screen)
{
    TWindowSettings w;
    w.FormWidth = screen.width();
    // A 1080-pixel-high screen gives a FormHeight of 1050; DBConnStr is set here too, pointing at
    // Att2003.db under AppPath.
    w.FormHeight = screen.height() - 30;
    DBConnStr = "Provider=QSQLITE;Data Source=" + AppPath + "Att2003.db";
    return w;
}
bool CreateDataFolders(QString*) { return true; }
QString ReadLangString(const QString&, const QString&, const QString& def) { return def; }
QStringList ListLanguages() { return {}; }
QString EncryptPwd(const QString& plain) { return plain; }
QString DecryptPwd(const QString& scrambled) { return scrambled; }
QString MakePasswordVerifier(const QString& password) { return password; }
bool CheckPassword(const QString& stored, const QString& password) { return stored == password; }
