// Helper for the tests of the tool's start and end: EB8222_U's program block in a
// process of its own, on a program folder of the test's choosing.
//   usbtool-probe FOLDER [STICK_FILE... [--signal-at N]]
// Runs the tool's start-up as main does (TUsbToolStartup), then imports each STICK_FILE
// with the start button of its kind's row and closes the window; before each file after
// the first it prints "imported" and waits for a line on its input. With --signal-at N the
// process sends itself SIGTERM once the gauge reaches N, and the signal ends it. Without
// a file it prints "started" and waits for a signal. Prints "code page N", each message
// box as "box: <text>" and, at the end, the import memo's lines.
#include "usbtool/UsbToolStartup.h"
#include "core/SysParam.h"
#include "platform/TextCodec.h"
#include "platform/gui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) return 2;
    AppPath = QDir(args[1]).absolutePath() + "/";
    SetMessageBoxHook([](const QString& text, const QString&, unsigned) {
        std::printf("box: %s\n", qPrintable(text));
        std::fflush(stdout);
        return int(IDOK);
    });
    usbtool::TUsbToolStartup program;
    std::printf("code page %d\n", AnsiCodePage);
    std::fflush(stdout);
    if (!program.Start()) return 3;
    usbtool::TFrmMain& form = program.Form();
    if (args.size() < 3) {
        std::printf("started\n");
        std::fflush(stdout);
    } else {
        QStringList files = args.mid(2);
        const int option = int(files.indexOf("--signal-at"));
        const int signalAt = option >= 0 && option + 1 < files.size() ? files[option + 1].toInt() : -1;
        if (option >= 0) files = files.mid(0, option);
        if (signalAt >= 0)
            QObject::connect(form.Gauge1, &QProgressBar::valueChanged, [signalAt](int value) {
                static bool sent = false;
                if (value < signalAt || sent) return;
                sent = true;
                std::raise(SIGTERM);
            });
        QTimer::singleShot(0, [&form, files, signalAt] {
            for (const QString& file : files) {
                if (file != files.first()) {
                    std::printf("imported\n");
                    std::fflush(stdout);
                    char line[16];
                    if (!std::fgets(line, sizeof line, stdin)) break;
                }
                const QString suffix = QFileInfo(file).suffix().toUpper();
                QLineEdit* edit = suffix == "KQ" ? form.Edit1 : suffix == "ZW" ? form.Edit3 : form.Edit2;
                QPushButton* start = suffix == "KQ" ? form.Button1 : suffix == "ZW" ? form.Button3 : form.Button2;
                edit->setText(QDir::toNativeSeparators(file));
                start->click();
            }
            if (signalAt < 0) form.close();
        });
    }
    const int code = app.exec();
    std::printf("%s\n", qPrintable(form.Memo1->toPlainText()));
    return code;
}
