#include "core/SysParam.h"
#include "platform/SystemReason.h"
#include "core/Language.h"
#include "core/Pwdcry.h"
#include "core/UnitDM.h"
#include "platform/DateText.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"
#include "platform/LangFormat.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

TSysParam SysParam;
QString AdminPwd;
std::int32_t DelayTime = 200;
QString DBConnStr;
TFontSet FontSet;
QString MsgCaption1;
QString MsgCaption2;
QString AppPath;
QString ScannerLibraryName = QStringLiteral("libQvkScanner.so");

// Whether the AdminPwd that the start-up read was an older scrambled value, which the
// first login replaces by its verifier.
static bool g_adminPwdScrambled = false;

static const QString System = QStringLiteral("System");
static const QString SysControl = QStringLiteral("SYSCONTROL");

QString SettingsFilePath() { return ResolveFileNameCase(AppPath, QStringLiteral("RODedir.dat")); }

void MakeSettingsFilePrivate()
{
    MakeFilePrivate(SettingsFilePath());
}

QString DefaultDBConnStr(const QString& appPath)
{
    return QStringLiteral("Provider=QSQLITE;Data Source=") + appPath + QStringLiteral("Att2003.db");
}

// The stored AdminPwd as it is held in memory: a verifier. An older scrambled
// value is decoded once; if it decodes to nothing there is no password.
static QString adminPwdFromStored(const QString& stored)
{
    if (stored.isEmpty() || IsPasswordVerifier(stored))
        return stored;
    const QString plain = DecryptPwd(stored);
    return plain.isEmpty() ? QString() : MakePasswordVerifier(plain);
}

TWindowSettings LoadSettingsValues(const QSize& screen)
{
    // Read once: every value written later is one the program holds already, and a
    // large file must not be read again for each key.
    const IniSnapshot ini(SettingsFilePath());
    TWindowSettings w;

    const QString style = ini.readString(System, QStringLiteral("Style"), QStringLiteral("Blue"));
    w.Style = style == QLatin1String("Black") || style == QLatin1String("Silver") ? style : QStringLiteral("Blue");
    w.Language = ini.readString(System, QStringLiteral("Language"), QStringLiteral("Chinese"));
    SysParam.Enable1N = ini.readBool(System, QStringLiteral("Enable1N"), false);

    // Cut to the screen only from above, as the window was placed at 0,0.
    const qint64 width = ini.readInteger(System, QStringLiteral("FormWidth"), screen.width());
    const qint64 height = ini.readInteger(System, QStringLiteral("FormHeight"), screen.height() - 30);
    w.FormWidth = int(qMin<qint64>(width, screen.width()));
    w.FormHeight = int(qMin<qint64>(height, screen.height() - 30));

    if (!ListLanguages().contains(w.Language)) {
        FontSet = {QStringLiteral("宋体"), 9, 1};
        SysParam.PageCode = 0;
        MsgCaption1 = QStringLiteral("系统提示");
        MsgCaption2 = QStringLiteral("请确认...");
    }

    const QString storedPwd = ini.readString(SysControl, QStringLiteral("AdminPwd"), QString());
    g_adminPwdScrambled = !storedPwd.isEmpty() && !IsPasswordVerifier(storedPwd);
    AdminPwd = adminPwdFromStored(storedPwd);
    DelayTime = std::int32_t(ini.readInteger(SysControl, QStringLiteral("DelayTime"), 200));
    SysParam.AutoDisconnect = ini.readBool(SysControl, QStringLiteral("AutoDisconnect"), false);
    SysParam.EnableTTS = ini.readBool(SysControl, QStringLiteral("EnableTTS"), false);
    SysParam.AutoDelRec = ini.readBool(SysControl, QStringLiteral("AutoDelRec"), false);

    // A negative serial time-out would wait for ever: it reads as the default.
    const qint64 com = ini.readInteger(SysControl, QStringLiteral("COM_RespTimeout"), 2);
    SysParam.COM_RespTimeout = com < 0 ? 2 : com == 0 ? 1 : std::uint32_t(com);
    // Held unsigned: a negative value is above 20 and becomes 20.
    const auto net = std::uint32_t(ini.readInteger(SysControl, QStringLiteral("NET_RespTimeout"), 5));
    SysParam.NET_RespTimeout = net > 20 ? 20 : net == 0 ? 1 : net;

    const qint64 port = ini.readInteger(SysControl, QStringLiteral("NETPort"), 5010);
    SysParam.NETPort = port >= 1 && port <= 65535 ? std::int32_t(port) : 5010;
    SysParam.DeviceType = std::int32_t(ini.readInteger(System, QStringLiteral("DeviceType"), 0));
    ScannerLibraryName = ini.readString(System, QStringLiteral("ScannerLibrary"), QStringLiteral("libQvkScanner.so"));

    DBConnStr = ini.readString(SysControl, QStringLiteral("DBConnection"), QString());
    if (DBConnStr.isEmpty())
        DBConnStr = DefaultDBConnStr(AppPath);
    // A server password written into the file by hand moves to the password file.
    else if (TConnectionParams p; ParseConnectionString(DBConnStr, &p) && p.IsServer() && !p.Password.isEmpty())
        SaveDBConnection(DBConnStr);
    return w;
}

bool CreateDataFolders(QString* error)
{
    for (const char* name : {"Template", "Log", "AttPic"}) {
        const QString path = AppPath + QLatin1String(name);
        if (QFileInfo::exists(path))
            continue;   // a file of that name blocks the folder, as it did before
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
            const int reason = errno;
            if (error) {
                *error = FormatLangText(MessageText("MsgFolderNotCreated", QString::fromUtf8("无法创建文件夹：%s（%s）")),
                                        {QDir::toNativeSeparators(path), SystemReason(reason)});
                // A program folder this user may not write wants write access, nothing else;
                // one on a read-only mount wants another place or the volume writable.
                if (reason == EROFS)
                    *error += QLatin1Char('\n') + MessageText("MsgProgramFolderReadOnlyVolume",
                                                            QString::fromUtf8("程序所在的卷以只读方式挂载。请把本软件安装到可写的位置，"
                                                                              "或把该卷重新挂载为可写后再试！"));
                else if (reason == EACCES || reason == EPERM)
                    *error += QLatin1Char('\n') + MessageText("MsgProgramFolderNotWritable",
                                                            QString::fromUtf8("请让运行本软件的用户获得对程序所在文件夹的写入权限后再试！"));
            }
            return false;
        }
    }
    return true;
}

namespace {

// Collects the keys of one save, which writes them in one rewrite of the file.
class SettingsWriter {
public:
    explicit SettingsWriter(QString* error) : m_error(error) {}
    SettingsWriter& put(const QString& section, const QString& key, const QString& value)
    {
        m_entries.append({section, key, value});
        return *this;
    }
    SettingsWriter& put(const QString& section, const QString& key, qint64 value)
    {
        return put(section, key, QString::number(value));
    }
    SettingsWriter& put(const QString& section, const QString& key, bool value)
    {
        return put(section, key, QString::fromLatin1(value ? "1" : "0"));
    }
    bool save()
    {
        IniFile ini(SettingsFilePath());
        if (ini.writeStrings(m_entries)) return true;
        if (m_error) *m_error = ini.errorString();
        return false;
    }

private:
    QList<IniEntry> m_entries;
    QString* m_error;
};

} // namespace

QString SettingsSaveFailedText(const QString& error)
{
    return FormatLangText(MessageText("MsgSettingsWriteFailed", QString::fromUtf8("保存设置失败：%s")), {error});
}

bool SaveCommSettings(QString* error)
{
    return SettingsWriter(error)
        .put(SysControl, QStringLiteral("COM_RespTimeout"), qint64(SysParam.COM_RespTimeout))
        .put(SysControl, QStringLiteral("NET_RespTimeout"), qint64(SysParam.NET_RespTimeout))
        .put(SysControl, QStringLiteral("AutoDisconnect"), SysParam.AutoDisconnect)
        .put(SysControl, QStringLiteral("EnableTTS"), SysParam.EnableTTS)
        .put(SysControl, QStringLiteral("NETPort"), qint64(SysParam.NETPort))
        .put(SysControl, QStringLiteral("AutoDelRec"), SysParam.AutoDelRec)
        .save();
}

bool SaveDBConnection(const QString& connStr, QString* error)
{
    // A server's password goes to its password file; the settings never hold it.
    return StoreServerPassword(connStr, error)
        && SettingsWriter(error).put(SysControl, QStringLiteral("DBConnection"), ConnectionStringWithoutPassword(connStr)).save();
}

bool SaveAdminPassword(const QString& newPassword, QString* error)
{
    const QString stored = newPassword.isEmpty() ? QString() : MakePasswordVerifier(newPassword);
    if (!SettingsWriter(error).put(SysControl, QStringLiteral("AdminPwd"), stored).save())
        return false;
    AdminPwd = stored;
    g_adminPwdScrambled = false;
    return true;
}

bool ReplaceScrambledAdminPwd(QString* error)
{
    if (!g_adminPwdScrambled || !IsPasswordVerifier(AdminPwd))
        return true;
    if (!SettingsWriter(error).put(SysControl, QStringLiteral("AdminPwd"), AdminPwd).save())
        return false;
    g_adminPwdScrambled = false;
    return true;
}

bool SaveExitSettings(const TExitSettings& s, QString* error)
{
    const bool chinese = s.Language.toUpper() == QLatin1String("CHINESE");
    return SettingsWriter(error)
        .put(System, QStringLiteral("LastRunTime"), DbDateTimeText(s.LastRunTime))
        .put(System, QStringLiteral("Language"), s.Language)
        .put(System, QStringLiteral("FormWidth"), qint64(s.FormWidth))
        .put(System, QStringLiteral("FormHeight"), qint64(s.FormHeight))
        .put(SysControl, QStringLiteral("Language"), QString::fromLatin1(chinese ? "1" : "2"))
        .put(System, QStringLiteral("Style"), s.Style)
        .put(System, QStringLiteral("ViewAlign"), QString::fromLatin1(s.ViewAtTop ? "alTop" : "alLeft"))
        .put(System, QStringLiteral("ViewLength"), qint64(s.ViewLength))
        .save();
}
