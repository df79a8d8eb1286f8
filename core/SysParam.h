#pragma once
// The settings record and its companion globals, read once from RODedir.dat at
// start-up and written back by the writers that change them, each save in one rewrite.
#include <QDateTime>
#include <QString>
#include <QSize>
#include <cstdint>

struct TSysParam {
    bool AutoDisconnect = false;
    std::uint32_t COM_RespTimeout = 2;   // seconds
    std::uint32_t NET_RespTimeout = 5;   // seconds
    bool EnableTTS = false;
    bool AutoDelRec = false;
    std::int32_t NETPort = 5010;
    std::int32_t PageCode = 0;
    bool Enable1N = false;
    bool TemplatesLoaded = false;
    std::int32_t DeviceType = 0;
};

struct TFontSet {
    QString FontName;
    std::int32_t FontSize = 0;
    std::int32_t FontCharSet = 0;
};

extern TSysParam SysParam;
// The administrator password's verifier (see Pwdcry.h: check with CheckPassword);
// the password itself is never held. Empty = no login.
extern QString AdminPwd;
extern std::int32_t DelayTime; // ms before every RS485 request
extern QString DBConnStr;
extern TFontSet FontSet;
extern QString MsgCaption1;    // caption of notice boxes
extern QString MsgCaption2;    // caption of confirmation boxes
extern QString AppPath;        // program folder with a trailing separator
// [System] ScannerLibrary as the start-up read it: the scanner library's file
// ("libQvkScanner.so" when the key is missing, empty = no scanner).
extern QString ScannerLibraryName;

// The values of RODedir.dat that the main window applies to itself.
struct TWindowSettings {
    QString Style = "Blue";        // "Black", "Silver" or "Blue" (exact match of the key, else Blue)
    QString Language = "Chinese";  // the saved name, to be matched exactly against the combo's items
    int FormWidth = 0;
    int FormHeight = 0;
};

QString SettingsFilePath();    // AppPath + "RODedir.dat" (or the file under another case)
// Closes the settings file to other users (it holds the administrator's verifier), also
// one written before the program first ran, which it would otherwise rewrite only later.
void MakeSettingsFilePrivate();
// "Provider=QSQLITE;Data Source=" + appPath + "Att2003.db".
QString DefaultDBConnStr(const QString& appPath);
// Reads the settings file, once, into SysParam and the companion globals and returns
// what the window applies (skin, language, size already cut to the screen).
// When the saved language has no language file, the fallback font, code page 0
// and the two message captions are set here; selecting a language replaces them.
TWindowSettings LoadSettingsValues(const QSize& screen);
// Makes Template, Log and AttPic under AppPath when nothing of that name exists.
// Returns false when a folder cannot be made, with the language file's words, the folder
// and the system's reason in *error, and the advice to get write access when the program
// folder refused the write.
bool CreateDataFolders(QString* error = nullptr);

// Writers. Each writes its keys in one rewrite of the file that keeps every other
// key; false when the file cannot be written (nothing of the save is then written),
// with the message naming the file in *error.

// The box's text for a save that failed: the language file's words around the file and
// the reason that *error holds.
QString SettingsSaveFailedText(const QString& error);

// The communication-settings dialog: the six keys from SysParam.
bool SaveCommSettings(QString* error = nullptr);
// The database command: DBConnection.
bool SaveDBConnection(const QString& connStr, QString* error = nullptr);
// The password dialog: writes the new password's verifier (an empty password
// clears it: no login) and only then sets AdminPwd.
bool SaveAdminPassword(const QString& newPassword, QString* error = nullptr);

// After a successful login: an older scrambled AdminPwd, which can be turned back
// into the password, is replaced in the file by the verifier held in memory.
bool ReplaceScrambledAdminPwd(QString* error = nullptr);

// What the main window writes when it closes.
struct TExitSettings {
    QDateTime LastRunTime;
    QString Language;      // text of the language combo (empty when none selected)
    int FormWidth = 0;
    int FormHeight = 0;
    QString Style;         // "Blue", "Black" or "Silver"
    bool ViewAtTop = true; // terminal list docked at the top ("alTop") or left ("alLeft")
    int ViewLength = 0;
};
bool SaveExitSettings(const TExitSettings& s, QString* error = nullptr);
