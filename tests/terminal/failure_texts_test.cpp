// Every failure of a file or a device reads the same way, in the language of the
// program's texts: what failed, the file, and the system's reason in that language's
// brackets. Each case makes the failure for real and reads the text the user is shown.
#include "TerminalDataFixture.h"
#include "terminal/CommandRoutine.h"
#include "terminal/Photos.h"
#include "core/Language.h"
#include "core/RecordExport.h"
#include "core/UnitDM.h"
#include "fakes/FakeScsiDevice.h"
#include "platform/ScsiDevice.h"
#include "platform/SystemReason.h"
#include <QDir>
#include <cerrno>
#include <functional>

namespace {

// The shipped language file of a language, chosen as the program's texts.
struct TShippedLanguage {
    const char* file;
    const char* name;
    const char* locale;
};
const TShippedLanguage Languages[] = {{"Chinese.ini", "Chinese", "zh_CN"}, {"English.ini", "English", "en"}};

class TChosenLanguage {
public:
    explicit TChosenLanguage(const TShippedLanguage& language) : saved_(CurrentLanguageName)
    {
        const QString target = AppPath + language.file;
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QStringLiteral(HORVANE_TEST_DATA "/../../resources/") + language.file, target));
        CurrentLanguageName = language.name;
        SetSystemReasonLanguage(language.locale);
    }
    ~TChosenLanguage()
    {
        CurrentLanguageName = saved_;
        SetSystemReasonLanguage({});
    }

private:
    QString saved_;
};

struct NoRows : TRecordSource {
    bool Next(TRecordRow*) override { return false; }
};

} // namespace

class FailureTexts : public TerminalDataTest {};

TEST_F(FailureTexts, NameTheFileAndTheSystemsReasonInTheLanguageOfTheTexts)
{
    photos.Generate(1);
    const TSimPhoto photo = photos.Photos().at(0);
    const TPhotoKey photoKey{photo.userId, photo.seconds};
    const QString trace = CommLogPath(clock.now().date());
    const QString exportFile = AppPath + "records.txt";
    const QString workbook = AppPath + "records.xlsx";
    const QString noSerialPort = AppPath + "ttyNone";
    FakeScsiBus bus;
    bus.addDrive("/dev/sg1")->refuseOpen = true;

    // The memo's last line without its stamp and terminal (the log's line names none).
    const auto lastLine = [&] {
        if (form.memo.isEmpty()) return QString();
        const QString line = form.memo.last().mid(form.memo.last().indexOf(QLatin1Char(']')) + 1);
        return line.startsWith(Name) ? line.mid(Name.size()) : line;
    };
    const auto cannotReach = [&](int linkMode, const QString& address) {
        DisconnectTerminal();
        CurMachine.LinkMode = linkMode;
        CurMachine.Address = address;
        EXPECT_FALSE(ConnectTerminal());
        LogCannotReach(form, Name);
        return lastLine();
    };
    const auto exportFailure = [&](const QString& file, TExportFormat format) {
        TExportOptions options;
        options.Format = format;
        NoRows rows;
        const TExportResult result = ExportRecords(file, options, rows, {});
        EXPECT_FALSE(result.Ok);
        return ExportFailureText(file, format, result);
    };

    struct Case {
        const char* name;
        std::function<void()> prepare;   // makes the failure happen
        std::function<QString()> told;   // what the user is shown
        const char* what[2];             // Chinese, English
        QString file;
        int reason;
    };
    const Case cases[] = {
        {"communication log",
         [&] {
             QFile::remove(trace);
             QDir().mkpath(trace);
         },
         [&] {
             TReplyFrame reply;
             RunCommand(form, CmdGetModel, {}, TerminalId, reply);
             return lastLine();
         },
         {"通讯日志无法写入：", "The communication log cannot be written: "}, trace, EISDIR},
        {"photo", [&] { QDir().mkpath(PhotoFilePath(photoKey)); },
         [&] {
             QString box;
             EXPECT_FALSE(ReadPhoto(form, Name, photoKey, TerminalId, &box));
             EXPECT_EQ(box, lastLine()) << "the box says what the memo says";
             return box;
         },
         {"图像未能保存：", "The photo could not be saved: "}, PhotoFilePath(photoKey), EISDIR},
        {"text export", [&] { QDir().mkpath(exportFile); },
         [&] { return exportFailure(exportFile, TExportFormat::Text); },
         {"记录未能导出：", "The records could not be exported: "}, exportFile, EISDIR},
        {"workbook", [&] { QDir().mkpath(workbook); },
         [&] { return exportFailure(workbook, TExportFormat::Excel); },
         {"工作簿未能写入：", "The workbook could not be written: "}, workbook, EISDIR},
        {"serial port", [] {}, [&] { return cannotReach(lmRs485, noSerialPort); },
         {"连接不到机器：", "Cannot reach the terminal: "}, noSerialPort, ENOENT},
        {"driverless USB drive", [&] { setScsiBus(&bus); },
         [&] {
             const QString text = cannotReach(lmUsbDriverless, {});
             setScsiBus(nullptr);
             return text;
         },
         {"连接不到机器：", "Cannot reach the terminal: "}, "/dev/sg1", EACCES},
    };
    for (int l = 0; l < 2; ++l) {
        const TChosenLanguage language(Languages[l]);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + Languages[l].name);
            c.prepare();
            const QString expected = QString::fromUtf8(c.what[l]) + WithSystemReason(c.file, SystemReason(c.reason));
            EXPECT_EQ(c.told(), expected);
            // The brackets of the language around the reason.
            EXPECT_TRUE(expected.endsWith(l == 0 ? QString::fromUtf8("）") : QStringLiteral(")")));
            // Put right again, for the next language.
            QDir(c.file).removeRecursively();
        }
        // A trace written again is told again when it fails next.
        TReplyFrame reply;
        DisconnectTerminal();
        CurMachine.LinkMode = lmNetwork;
        CurMachine.Address = "127.0.0.1";
        ASSERT_TRUE(ConnectTerminal());
        ASSERT_TRUE(RunCommand(form, CmdGetModel, {}, TerminalId, reply));
    }
}

// The connection string's faults are told in the program's language.
TEST_F(FailureTexts, ConnectionStringFaultsInTheLanguageOfTheTexts)
{
    struct Case {
        const char* connection;
        const char* told[2];
    };
    const Case cases[] = {
        {"", {"数据库连接字符串是空的。", "The connection string is empty."}},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=Att2003.mdb",
         {"本程序不能打开 Access 数据库（提供程序 Microsoft.Jet.OLEDB.4.0），请使用 Provider=QSQLITE;Data Source=<文件>。",
          "Access databases (provider Microsoft.Jet.OLEDB.4.0) cannot be opened here; use Provider=QSQLITE;Data "
          "Source=<file>."}},
        {"Provider=QSQLITE", {"数据库连接字符串没有指明数据源（Data Source）。", "The connection string names no Data Source."}},
        {"Provider=QPSQL;Host=db",
         {"数据库连接字符串没有指明服务器上的数据库。", "The connection string names no database on the server."}},
        {"Provider=QPSQL;Host=db;Database=att;Port=99999",
         {"端口“99999”不是端口号（1 至 65535）。", "The port \"99999\" is not a port number (1 to 65535)."}},
        {"Provider=Oracle;Data Source=x",
         {"未知的数据库提供程序“Oracle”，请使用 Provider=QSQLITE 或 Provider=QPSQL。",
          "Unknown database provider \"Oracle\"; use Provider=QSQLITE or Provider=QPSQL."}},
    };
    for (int l = 0; l < 2; ++l) {
        const TChosenLanguage language(Languages[l]);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.connection) + " in " + Languages[l].name);
            QString error;
            EXPECT_FALSE(ParseConnectionString(QString::fromUtf8(c.connection), nullptr, &error));
            EXPECT_EQ(error, QString::fromUtf8(c.told[l]));
        }
    }
}
