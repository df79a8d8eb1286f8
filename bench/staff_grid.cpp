// The staff grid of the main window over 20,000 persons (half of them with two
// fingers' template files): the processor time of one reload of the grid (its query,
// the persons' terminals and fingers, the model), the median of a few rounds.
// Usage: bench_staff_grid [persons=20000] [--rounds 5]
#include "BenchFigures.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "terminal/formats/TemplateFile.h"
#include "ui/window/MainControllers.h"
#include "ui/widgets/StaffGrid.h"
#include "ui/window/StaffView.h"
#include "ui/window/UnitMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

bool Generate(int persons, const QString& appPath)
{
    QSqlQuery q(DM->Database());
    if (!DM->BeginTrans()) return false;
    q.exec("Delete from Dept");
    q.exec("Insert into Dept (Deptid, DeptName) values (1, 'Bench')");
    q.prepare("Insert into Userinfo (Userid, Name, Deptid, Duty, Cardnum) values (?, ?, 1, 'Engineer', ?)");
    for (int u = 1; u <= persons; ++u) {
        q.addBindValue(QString::number(u));
        q.addBindValue(QStringLiteral("Person %1").arg(u));
        q.addBindValue(QString::number(7000000 + u));
        if (!q.exec()) return false;
    }
    if (!DM->CommitTrans()) return false;
    QDir().mkpath(appPath + "Template");
    for (int u = 1; u <= persons; u += 2)
        for (int finger : {1, 2}) {
            QFile f(TemplateFilePath(appPath, quint64(u), finger));
            if (!f.open(QIODevice::WriteOnly)) return false;
            f.write(QByteArray(TemplateFileMinSize, 'x'));
        }
    return true;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("persons", "Number of persons (default 20000).");
    parser.addOptions({{"rounds", "Rounds; the median is printed.", "n", "5"}});
    parser.process(app);
    const int persons = parser.positionalArguments().isEmpty() ? 20000 : parser.positionalArguments()[0].toInt();
    const int rounds = std::max(1, parser.value("rounds").toInt());

    QTemporaryDir folder;
    QFile::copy(QStringLiteral(HORVANE_SOURCE_DIR "/resources/schema.sql"), folder.filePath("schema.sql"));
    TFrmMain window;
    if (!window.FormCreate(folder.path()) || !DM->IsOpen() || !Generate(persons, AppPath)) {
        std::fprintf(stderr, "the main window or its persons could not be made\n");
        return 1;
    }
    window.show();   // lists the staff once
    QCoreApplication::processEvents();
    TStaffView& view = *window.Staff().View;
    if (view.Model->rowCount() != persons) {
        std::fprintf(stderr, "the grid lists %d of %d persons\n", view.Model->rowCount(), persons);
        return 1;
    }
    std::vector<double> cpu;
    for (int round = 0; round < rounds; ++round) {
        const double start = ThreadCpuSeconds();
        view.Reload();
        cpu.push_back(ThreadCpuSeconds() - start);
    }
    std::sort(cpu.begin(), cpu.end());
    std::printf("staff grid reload, %d persons: %.3f s CPU  (median of %d; range %.3f-%.3f)  (target <= 0.1 s)\n",
                persons, cpu[cpu.size() / 2], rounds, cpu.front(), cpu.back());
    return 0;
}
