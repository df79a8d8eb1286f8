// Every failure of a file or a device reads the same way, in the language of the
// program's texts: what failed, the file, and the system's reason in that language's
// brackets. Each case makes the failure for real and reads the text the user is shown.
#include "TerminalDataFixture.h"
#include "terminal/CommandRoutine.h"
#include "terminal/ModelFeatures.h"
#include "terminal/PeerServer.h"
#include "terminal/Photos.h"
#include "core/Language.h"
#include "core/RecordExport.h"
#include "core/UnitDM.h"
#include "fakes/FakeScsiDevice.h"
#include "fakes/StandInResolver.h"
#include "fakes/TestClock.h"
#include "platform/ScsiDevice.h"
#include "platform/SystemReason.h"
#include <QDir>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <array>
#include <functional>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A port whose listener takes no more connections: its queue is full, so the system
// drops a new connect's request and the connect waits for an answer that never comes.
class TFullBacklog {
public:
    TFullBacklog()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // The one connection the queue holds.
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_filler < 0 || ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), length) != 0) m_port = 0;
    }
    ~TFullBacklog()
    {
        for (int fd : {m_filler, m_listener})
            if (fd >= 0) ::close(fd);
    }
    TFullBacklog(const TFullBacklog&) = delete;
    TFullBacklog& operator=(const TFullBacklog&) = delete;
    bool Made() const { return m_port != 0; }
    quint16 Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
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
    const TFullBacklog full;
    ASSERT_TRUE(full.Made());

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
        {"network terminal, refused", [] {}, [&] { return cannotReach(lmNetwork, "127.0.0.2"); },
         {"连接不到机器：", "Cannot reach the terminal: "}, "127.0.0.2:" + QString::number(SysParam.NETPort),
         ECONNREFUSED},
        // No system routes a TCP connect to a multicast group.
        {"network terminal, no route", [] {}, [&] { return cannotReach(lmNetwork, "224.0.0.1"); },
         {"连接不到机器：", "Cannot reach the terminal: "}, "224.0.0.1:" + QString::number(SysParam.NETPort),
         ENETUNREACH},
        {"network terminal, timed out", [] {},
         [&] {
             const quint16 saved = quint16(SysParam.NETPort);
             SysParam.NETPort = full.Port();
             // The connect time passes as soon as the connect waits.
             QTimer::singleShot(0, [] { AdvanceTestTick(TLinkTimeouts().ConnectMs); });
             const QString text = cannotReach(lmNetwork, "127.0.0.1");
             SysParam.NETPort = saved;
             return text;
         },
         {"连接不到机器：", "Cannot reach the terminal: "}, "127.0.0.1:" + QString::number(full.Port()), ETIMEDOUT},
        {"driverless USB drive", [&] { setScsiBus(&bus); },
         [&] {
             const QString text = cannotReach(lmUsbDriverless, {});
             setScsiBus(nullptr);
             return text;
         },
         {"连接不到机器：", "Cannot reach the terminal: "}, "/dev/sg1", EACCES},
    };
    // The network's reasons are the program's own words, so that they are in the language
    // of its texts whatever messages the system has.
    const std::map<int, std::array<const char*, 2>> networkWords{
        {ECONNREFUSED, {"拒绝连接", "Connection refused"}},
        {ENETUNREACH, {"网络不可达", "Network is unreachable"}},
        {ETIMEDOUT, {"连接超时", "Connection timed out"}},
    };
    for (int l = 0; l < 2; ++l) {
        const TChosenLanguage language(Languages[l]);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + Languages[l].name);
            c.prepare();
            const auto words = networkWords.find(c.reason);
            const QString reason = words != networkWords.end() ? QString::fromUtf8(words->second[size_t(l)]) : SystemReason(c.reason);
            const QString expected = QString::fromUtf8(c.what[l]) + WithSystemReason(c.file, reason);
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

// A terminal that connects in and is not there is told by the port it should have
// connected to: it has not connected, or the program's server could not listen there.
TEST_F(FailureTexts, AConnectInTerminalNotThereNamesThePortAndWhy)
{
    PeerServer server(form);
    const quint16 taken = quint16(SysParam.NETPort);   // the simulated terminal listens there
    struct Case {
        const char* name;
        bool listens;
        QString told[2];
    };
    const auto cases = [&] {
        return std::vector<Case>{
            {"not connected", true,
             {QString::fromUtf8("连接不到机器：本机端口 %1（终端未连入）"),
              "Cannot reach the terminal: port %1 of this PC (the terminal has not connected)"}},
            {"port taken", false,
             {QString::fromUtf8("连接不到机器：本机端口 %1（地址已在使用）"),
              "Cannot reach the terminal: port %1 of this PC (Address already in use)"}},
        };
    };
    for (int l = 0; l < 2; ++l) {
        const TChosenLanguage language(Languages[l]);
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + " in " + Languages[l].name);
            ASSERT_EQ(server.Start(c.listens ? 0 : taken, QHostAddress::LocalHost), c.listens);
            const quint16 port = c.listens ? server.Port() : taken;
            DisconnectTerminal();
            CurMachine.LinkMode = lmNetworkClient;
            EXPECT_FALSE(ConnectTerminal());
            form.memo.clear();
            LogCannotReach(form, Name);
            ASSERT_EQ(form.memo.size(), 1);
            EXPECT_TRUE(form.memo.last().endsWith(Name + c.told[l].arg(port))) << form.memo.last().toStdString();
            server.Stop();
        }
    }
}

// A network terminal's name that is not looked up within the connect time is the name's
// fault, told in the program's words; one the name server does not know, in the
// resolver's. A terminal that takes the connection and ends it at once is told by its
// address and port, after the failure of the step that found it.
TEST_F(FailureTexts, ANameThatDoesNotAnswerAndATerminalThatClosesAreToldWhy)
{
    TStandInResolver names;
    names.Unknown("gone-terminal");
    SimTerminal closing(TerminalId);
    SimTcpServer closes(closing);
    closes.CloseOnAccept(true);
    ASSERT_TRUE(closes.Listen());
    const QString port = QString::number(SysParam.NETPort);
    const auto cannotReach = [&](const QString& address) {
        DisconnectTerminal();
        CurMachine.Address = address;
        EXPECT_FALSE(ConnectTerminal());
        form.memo.clear();
        LogCannotReach(form, Name);
        return form.memo;
    };
    struct Case {
        const char* name;
        std::function<QStringList()> told;
        QStringList lines[2];   // Chinese, English, after the stamp and the terminal
    };
    const auto cases = [&] {
        const QString closed = "127.0.0.1:" + QString::number(closes.Port());
        return std::vector<Case>{
            {"name not looked up in time",
             [&] {
                 names.OnNextHeld([] { AdvanceTestTick(TLinkTimeouts().ConnectMs); });
                 return cannotReach("slow-terminal");
             },
             {{QString::fromUtf8("连接不到机器：slow-terminal:%1（主机名未能及时解析）").arg(port)},
              {QString("Cannot reach the terminal: slow-terminal:%1 (the name could not be looked up in time)").arg(port)}}},
            {"unknown name", [&] { return cannotReach("gone-terminal"); },
             {{QString::fromUtf8("连接不到机器：gone-terminal:%1（未知的名称或服务）").arg(port)},
              {QString("Cannot reach the terminal: gone-terminal:%1 (Name or service not known)").arg(port)}}},
            {"closed at once",
             [&] {
                 DisconnectTerminal();
                 CurMachine.Address = "127.0.0.1";
                 const quint16 saved = quint16(SysParam.NETPort);
                 SysParam.NETPort = closes.Port();
                 EXPECT_TRUE(ConnectTerminal());
                 SysParam.NETPort = saved;
                 form.memo.clear();
                 EXPECT_FALSE(GetTerminalModel(form, Name, TerminalId));
                 LogLinkLoss(form, Name);
                 // Told once, however often asked.
                 DisconnectTerminal();
                 LogLinkLoss(form, Name);
                 return form.memo;
             },
             {{QString::fromUtf8("获取终端型号失败"), QString::fromUtf8("与机器的连接中断：%1（终端关闭了连接）").arg(closed)},
              {"Reading the terminal model failed",
               QString("The connection to the terminal broke off: %1 (the terminal closed the connection)").arg(closed)}}},
        };
    };
    for (int l = 0; l < 2; ++l) {
        const TChosenLanguage language(Languages[l]);
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + " in " + Languages[l].name);
            const QStringList memo = c.told();
            ASSERT_EQ(memo.size(), c.lines[l].size()) << memo.join('\n').toStdString();
            for (int i = 0; i < memo.size(); ++i)
                EXPECT_TRUE(memo[i].endsWith(Name + c.lines[l][i])) << memo[i].toStdString();
        }
    }
    EXPECT_EQ(names.Held(), 2);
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
