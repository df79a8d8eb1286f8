// Record query and export over a generated database of a million records: the
// time until the grid shows the first rows, and each export format's rows per
// second with the memory the export takes, and the longest pause of the event loop
// during each export (the window's export pumps it every few hundred rows). Optional
// argument: the record count.
#include "BenchPause.h"
#include "BenchRecords.h"
#include "core/RecordExport.h"
#include "core/RecordQuery.h"
#include "core/UnitDM.h"
#include "ui/window/MainQuery.h"
#include "ui/widgets/RecordGridModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

// Resident and peak resident memory of the process, in MB.
static double StatusMb(const char* key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(strlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    TDM dm;
    if (!OpenBenchDatabase(dm, dir)) return 1;
    QElapsedTimer t;
    t.start();
    if (!GenerateRecords(dm, count)) {
        std::printf("generation failed\n");
        return 1;
    }
    std::printf("generated %d records in %.1f s\n", count, t.elapsed() / 1000.0);

    TRecordQuery query(dm.Database());
    QTableView grid;
    TRecordGridModel model(&query);
    grid.setModel(&model);
    grid.resize(1200, 700);
    grid.show();
    for (int round = 0; round < 3; ++round) {
        const double before = StatusMb("VmRSS:");
        t.restart();
        query.Open(QDate(2020, 1, 1), QDate(2030, 12, 31));
        model.Reload();
        grid.grab();   // paints the first screen of rows
        const double shown = t.elapsed() / 1000.0;
        grid.scrollToBottom();
        grid.grab();
        std::printf("query: %d rows shown in the grid in %.3f s (last screen %.3f s), memory +%.0f MB "
                    "[target <= 1 s]\n", query.Count(), shown, t.elapsed() / 1000.0 - shown,
                    StatusMb("VmRSS:") - before);
    }

    {
        // What reading the rows alone costs, apart from the writers.
        TRecordQuery::Cursor rows;
        query.OpenCursor(&rows);
        t.restart();
        qint64 n = 0;
        for (TRecordRow row; rows.Next(&row);) ++n;
        std::printf("read: %lld rows of V_Record in %.2f s = %.0f rows/s\n", n, t.elapsed() / 1000.0,
                    n / (t.elapsed() / 1000.0));
    }

    TExportOptions options;
    for (const char* n : {"编号", "姓名", "日期/时间", "机器号", "机器名称", "状态", "状态名称", "部门", "职务"})
        options.FieldNames << QString::fromUtf8(n);
    options.Fields = 1 + 2 + 4 + 8 + 16 + 32 + 128;
    struct Run { TExportFormat format; const char* name; const char* target; const char* pauseTarget; };
    for (const Run& run : {Run{TExportFormat::Text, "text", "", ""}, Run{TExportFormat::Csv, "csv", "[target <= 3 s]", ""},
                           Run{TExportFormat::Excel, "xlsx", "[target <= 15 s, flat memory]", "[target <= 200 ms]"}}) {
        options.Format = run.format;
        TRecordQuery::Cursor rows;
        query.OpenCursor(&rows);
        const double start = StatusMb("VmRSS:");
        double peak = start, atTenth = 0;
        const QString file = dir.filePath(QStringLiteral("export") + ExportExtension(run.format));
        TPauseMeter pauses;
        t.restart();
        const TExportResult r = ExportRecords(file, options, rows, [&](qint64 written) {
            if (written % 4096 == 0) {
                const double rss = StatusMb("VmRSS:");
                peak = std::max(peak, rss);
                if (written / 4096 == count / 10 / 4096) atTenth = peak;
            }
            // The window's export pumps the event loop as often.
            if (written % TMainQuery::RowsPerPump == 0) QCoreApplication::processEvents();
            return true;
        });
        const double s = t.elapsed() / 1000.0;
        const qint64 longestPause = pauses.Longest();
        std::printf("%-4s: %lld rows in %.2f s = %.0f rows/s, %s, %.0f MB file; memory at start %.0f MB, "
                    "peak after 10%% of the rows %.0f MB, peak %.0f MB %s\n",
                    run.name, r.Rows, s, r.Rows / s, r.Ok ? "ok" : qPrintable(r.Error),
                    QFileInfo(file).size() / 1048576.0, start, atTenth, peak, run.target);
        std::printf("%s longest pause: %lld ms %s\n", run.name, longestPause, run.pauseTarget);
        QFile::remove(file);
    }
    std::printf("process peak memory (VmHWM) %.0f MB\n", StatusMb("VmHWM:"));
    return 0;
}
