// Helper for the tests of the program's start and end: Horvane's program block in a
// process of its own, on a program folder of the test's choosing.
//   horvane-probe FOLDER [--close-on-usr1 | --code-page]
// Runs the program's start-up as main does (TManagerStartup) on FOLDER (its settings
// file, its schema.sql for a new database), adds the terminal 1 (serial 12345, TCP on
// 127.0.0.1 and the settings' port) and downloads all its records from the message loop.
// With --close-on-usr1, SIGUSR1 asks the window to close, as the user's click on its
// close box does. It then runs until the window closes. Prints "code page N", each message box as "box: <text>" (answered
// OK) and, at the end, the memo's lines. With --code-page it ends once the code page is printed.
#include "ui/window/ManagerStartup.h"
#include "ui/window/MainControllers.h"
#include "ui/widgets/TerminalList.h"
#include "core/UnitDM.h"
#include "platform/TextCodec.h"
#include "platform/gui/MessageBox.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {
volatile std::sig_atomic_t closeAsked = 0;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) return 2;
    SetMessageBoxHook([](const QString& text, const QString&, unsigned) {
        std::printf("box: %s\n", qPrintable(text));
        std::fflush(stdout);
        return int(IDOK);
    });
    TManagerStartup program;
    std::printf("code page %d\n", AnsiCodePage);
    std::fflush(stdout);
    if (args.contains("--code-page")) return 0;
    if (!program.Start(args[1])) return 3;
    TFrmMain& w = program.Form();
    QSqlQuery add(DM->Database());
    if (!add.exec("Insert into FingerClient (ClientNumber, ClientName, Clientid, Linkmode, IPAddress) "
                  "values ('1', 'Gate', 12345, 1, '127.0.0.1')"))
        return 4;
    w.Rows().Clear();
    w.Terminals().LoadTerminalList();
    QTimer::singleShot(0, &w, [&w] { w.Records().S_ReadRecClick(); });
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
    std::printf("%s\n", qPrintable(w.findChild<QPlainTextEdit*>("cx_info")->toPlainText()));
    return 0;
}
