// Helper for the tests of the program's start and end: Horvane's program block in a
// process of its own, on a program folder of the test's choosing.
//   horvane-probe FOLDER [--close-on-usr1] [--export FORMAT FILE] [--delete-staff N [--kill-after-commit K]]
//                 [--held-clock] [--real-boxes] [--idle] [--hold-check] | --code-page | --store-terminal | --stalled-name
// Runs the program's start-up as main does (TManagerStartup) on FOLDER (its settings
// file, its schema.sql for a new database), adds the terminal 1 (serial 12345, TCP on
// 127.0.0.1 and the settings' port) and downloads all its records from the message loop.
// With --close-on-usr1, SIGUSR1 asks the window to close, as the user's click on its
// close box does. With --export, it stores 1000 records of 7 March 2011 instead, queries
// them and exports them in FORMAT (0 text, 1 CSV, 2 Excel) to FILE; once the rows of the
// first event pump are written it prints "exporting" and waits for a stop signal. With
// --delete-staff N, it deletes N persons instead of downloading (each with a terminal
// assignment, a record and a template file), all selected in the staff grid, and sends
// itself SIGTERM once N / 10 of them are gone; with --kill-after-commit K it kills
// itself (SIGKILL) instead, once the K-th group of persons is committed and before that
// group's template files are taken. It then runs until the window closes. With
// --store-terminal it ends once the terminal is stored in place of any stored before,
// printing "stored" (exit code 4: it could not be stored). With --set-database FILE it
// sets the SQLite database FILE through the database command, as the user's choice in
// its dialog, and ends. With --stalled-name the terminal's address is a name whose name
// server never answers, not even when the program ends; the connect time passes (on a
// test clock) once the look-up is held, and the window closes as soon as the download
// has ended. Prints "code page N", each message box as "box: <text>" (answered
// OK) and, at the end, the memo's lines. With --code-page it ends once the code page is printed.
// With --held-clock the program runs on a test clock that nothing moves: a terminal that
// falls silent holds its exchange for ever, as far as the time-outs go. With --stuck-voice
// speech is on with a voice whose sound device never answers; once it holds the speech
// thread, the window closes. With --real-boxes no one answers a box: each is shown for
// real and printed as "shown: <text>" once it stands open. With --idle the program neither
// adds a terminal nor downloads: it prints "idle" once its message loop runs, and then
// runs until it is ended. With --hold-check the whole-file check of a start after an
// unclean end prints "checking" and reads nothing until the program's end is asked for.
// The rest waits for the start-up's database steps, which run once the window shows.
#include "core/TemplateOwnerTable.h"
#include "terminal/formats/TemplateFolder.h"
#include "ui/window/BusyGuard.h"
#include "ui/window/ManagerStartup.h"
#include "ui/window/MainControllers.h"
#include "ui/widgets/TerminalList.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/WholeFileCheck.h"
#include "core/gui/VoiceThread.h"
#include "fakes/StandInResolver.h"
#include "fakes/TestClock.h"
#include "platform/EventPump.h"
#include "platform/TextCodec.h"
#include "platform/gui/MessageBox.h"
#include "terminal/formats/TemplateFile.h"
#include "ui/window/StaffView.h"
#include "ui/dialogs/settings/UnitDBConnect.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <csignal>
#include <future>
#include <cstdio>
#include <optional>

namespace {
volatile std::sig_atomic_t closeAsked = 0;

// Persons 1..count, each assigned to terminal 1, with a record and a template file.
bool SeedStaff(int count)
{
    QSqlDatabase db = DM->Database();
    if (!db.transaction()) return false;
    QSqlQuery q(db);
    for (int id = 1; id <= count; ++id) {
        const QString userid = QString::number(id);
        if (!q.exec(QString("Insert into Userinfo (Userid, Name) values ('%1', 'P%1')").arg(userid)) ||
            !q.exec(QString("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('%1', '1', 0)").arg(userid)) ||
            !q.exec(QString("Insert into Checkinout (Userid, CheckTime) values ('%1', '2024-01-01 08:00:00')").arg(userid)))
            return false;
        if (!TTemplateFolder(AppPath, TemplateOwnersOf(db)).Write(userid, 1, TFingerTemplate{})) return false;
    }
    return db.commit();
}

// Lists everybody in the staff grid, selects them all and deletes them as the user does.
void DeleteAllStaff(TFrmMain& w)
{
    TStaffView& view = *w.Staff().View;
    auto* tree = w.findChild<QTreeWidget*>("cxTreeView1");
    tree->setCurrentItem(tree->topLevelItem(0));
    view.cxTreeView1Click();
    view.S_AllU->trigger();
    view.S_DelU->trigger();
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) return 2;
    if (args.contains("--real-boxes")) {
        SetMessageBoxShownHook([](QDialog& box) {
            const auto* message = qobject_cast<QMessageBox*>(&box);
            std::printf("shown: %s\n", qPrintable(message ? message->text() : box.windowTitle()));
            std::fflush(stdout);
        });
    } else {
        SetMessageBoxHook([](const QString& text, const QString&, unsigned) {
            std::printf("box: %s\n", qPrintable(text));
            std::fflush(stdout);
            return int(IDOK);
        });
    }
    const bool stalledName = args.contains("--stalled-name");
    std::optional<TestClock> clock;
    if (stalledName || args.contains("--held-clock")) clock.emplace();
    if (args.contains("--hold-check")) {
        SetWholeFileCheckHook([] {
            std::printf("checking\n");
            std::fflush(stdout);
            while (!WaitsGivenUp()) QThread::msleep(5);
        });
    }
    TManagerStartup program;
    std::printf("code page %d\n", AnsiCodePage);
    std::fflush(stdout);
    if (args.contains("--code-page")) return 0;
    if (!program.Start(args[1])) return 3;
    TFrmMain& w = program.Form();
    const auto printMemo = [&w] { std::printf("%s\n", qPrintable(w.findChild<QPlainTextEdit*>("cx_info")->toPlainText())); };
    while (w.StartupResult() == TFrmMain::TStartup::OnceShown && !w.TerminateRequested())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (w.TerminateRequested()) {
        printMemo();
        return 0;
    }
    if (const qsizetype at = args.indexOf("--set-database"); at > 0 && at + 1 < args.size()) {
        const QString chosen = "Provider=QSQLITE;Data Source=" + args[at + 1];
        SetPromptDataSourceHook([chosen](const QString&) { return chosen; });
        w.Settings().S_DBClick();
        return 0;
    }
    const int exportAt = args.indexOf("--export");
    if (exportAt > 0 && exportAt + 2 < args.size()) {
        QSqlQuery add(DM->Database());
        DM->Database().transaction();
        for (int i = 0; i < 1000; ++i)
            if (!add.exec(QString("Insert into Checkinout (Userid, CheckTime, CheckType, Sensorid) "
                                  "values ('%1', '2011-03-07 12:%2:%3', 'I', '1')")
                              .arg(i).arg(i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'))))
                return 4;
        DM->Database().commit();
        const TMainQueryWidgets& q = w.Query().Widgets();
        q.E_From->setDate(QDate(2011, 3, 7));
        q.E_To->setDate(QDate(2011, 3, 7));
        q.E_Format->setCurrentIndex(args[exportAt + 1].toInt());
        const QString file = args[exportAt + 2];
        TMainQuery::SaveFileName = [file](QWidget*, const QString&) { return file; };
        QObject::connect(q.PB_, &QProgressBar::valueChanged, [](int value) {
            static bool told = false;
            if (told || value < TMainQuery::RowsPerPump) return;
            told = true;
            std::printf("exporting\n");
            std::fflush(stdout);
            // The stop signal's handler clears Busy, as it does for any running command.
            const QDeadlineTimer patience(30000);
            while (Busy && !patience.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        QTimer::singleShot(0, &w, [&w] {
            w.Query().S_SearchClick();
            w.Query().S_ExportClick();
        });
    } else if (args.contains("--idle")) {
        QTimer::singleShot(0, &w, [] {
            std::printf("idle\n");
            std::fflush(stdout);
        });
    } else {
        QSqlQuery add(DM->Database());
        // Run again on one folder, the terminal of the run before gives way.
        if (args.contains("--store-terminal") && !add.exec("Delete From FingerClient Where Clientid=12345")) return 4;
        if (!add.exec(QString("Insert into FingerClient (ClientNumber, ClientName, Clientid, Linkmode, IPAddress) "
                              "values ('1', 'Gate', 12345, 1, '%1')")
                          .arg(stalledName ? "gate-terminal" : "127.0.0.1")))
            return 4;
        if (args.contains("--store-terminal")) {
            std::printf("stored\n");
            return 0;
        }
        w.Rows().Clear();
        w.Terminals().LoadTerminalList();
        if (const qsizetype at = args.indexOf("--delete-staff"); at > 0 && at + 1 < args.size()) {
            const int persons = args[at + 1].toInt();
            if (persons <= 0 || !SeedStaff(persons)) return 5;
            QTimer::singleShot(0, &w, [&w] { DeleteAllStaff(w); });
            if (const qsizetype k = args.indexOf("--kill-after-commit"); k > 0 && k + 1 < args.size()) {
                const int group = args[k + 1].toInt();
                SetDeletionCommittedHook([group] {
                    static int committed = 0;
                    if (++committed == group) std::raise(SIGKILL);
                    return false;
                });
            } else {
                auto* signalAt = new QTimer(&w);
                QObject::connect(signalAt, &QTimer::timeout, &w, [&w, signalAt, persons] {
                    if (w.Progress()->value() < persons / 10) return;
                    signalAt->stop();
                    std::raise(SIGTERM);
                });
                signalAt->start(0);
            }
        } else if (stalledName) {
            // Never freed: the look-up it holds is still on its way when the program ends.
            auto* names = new TStandInResolver;
            names->OnNextHeld([] { AdvanceTestTick(TLinkTimeouts().ConnectMs); });
            QTimer::singleShot(0, &w, [&w] {
                w.Records().S_ReadRecClick();
                w.close();
            });
        } else {
            QTimer::singleShot(0, &w, [&w] { w.Records().S_ReadRecClick(); });
        }
    }
    if (args.contains("--stuck-voice")) {
        // Never freed: the speech thread waits on it when the program ends.
        auto* held = new std::promise<void>;
        auto* entered = new std::atomic<bool>(false);
        struct TStuckVoice : IVoice {
            std::promise<void>* held;
            std::atomic<bool>* entered;
            bool Start() override
            {
                *entered = true;
                held->get_future().wait();
                return false;
            }
            bool Speak(const QString&) override { return true; }
        };
        SetVoiceFactory([held, entered] {
            auto voice = std::make_unique<TStuckVoice>();
            voice->held = held;
            voice->entered = entered;
            return voice;
        });
        StartVoiceThread();
        SpeakText.Set("Ann");
        auto* poll = new QTimer(&w);
        QObject::connect(poll, &QTimer::timeout, &w, [&w, poll, entered] {
            if (!*entered) return;
            poll->stop();
            w.close();
        });
        poll->start(1);
    }
    if (args.contains("--close-on-usr1")) {
        std::signal(SIGUSR1, [](int) { closeAsked = 1; });
        auto* poll = new QTimer(&w);
        QObject::connect(poll, &QTimer::timeout, &w, [&w] {
            if (!closeAsked) return;
            closeAsked = 0;
            w.close();
        });
        poll->start(1);
    }
    app.exec();
    printMemo();
    return 0;
}
