// Keys typed into the record grid: the grid of the records tab over 1,000 and over
// 1,000,000 records (sizes can be given), its query until the first screen is shown,
// then one key and five keys typed into a clicked cell, each until the grid answers
// again. A key that no row matches is the worst case of a search through the rows.
// Usage: bench_record_grid [small=1000] [large=1000000]
#include "BenchRecords.h"
#include "core/RecordQuery.h"
#include "core/UnitDM.h"
#include "ui/widgets/RecordGridModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

struct TFigures {
    double query = 0, oneKey = 0, fiveKeys = 0;
};

void TypeKey(QWidget* grid, char c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
    QCoreApplication::sendEvent(grid, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
    QCoreApplication::sendEvent(grid, &release);
}

bool Run(int count, TFigures* figures)
{
    QTemporaryDir dir;
    TDM dm;
    if (!OpenBenchDatabase(dm, dir)) return false;
    if (!GenerateRecords(dm, count)) {
        std::printf("generation failed\n");
        return false;
    }
    TRecordQuery query(dm.Database());
    TRecordGridModel model(&query);
    QTableView grid;
    grid.setModel(&model);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid.resize(1200, 700);
    grid.show();
    QElapsedTimer t;
    t.start();
    query.Open(QDate(2020, 1, 1), QDate(2030, 12, 31));
    model.Reload();
    grid.grab();
    figures->query = t.elapsed() / 1000.0;
    grid.setCurrentIndex(model.index(0, 1));
    t.restart();
    TypeKey(&grid, 'z');
    grid.grab();
    figures->oneKey = t.elapsed() / 1000.0;
    // Typed as one word: the keys follow each other within the search's interval.
    t.restart();
    for (char c : {'q', 'w', 'x', 'y', 'z'}) TypeKey(&grid, c);
    grid.grab();
    figures->fiveKeys = t.elapsed() / 1000.0;
    std::printf("%8d records: query and first screen %.3f s, one key %.3f s, five keys %.3f s\n", count,
                figures->query, figures->oneKey, figures->fiveKeys);
    std::fflush(stdout);
    return true;
}

double Ratio(double large, double small) { return small > 0 ? large / small : 0; }

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int small = argc > 1 ? atoi(argv[1]) : 1000;
    const int large = argc > 2 ? atoi(argv[2]) : 1000000;
    TFigures a, b;
    if (!Run(small, &a) || !Run(large, &b)) return 1;
    std::printf("ratio %d/%d records: query %.1f, one key %.1f, five keys %.1f  [a key answers at once: ratio ~1]\n",
                large, small, Ratio(b.query, a.query), Ratio(b.oneKey, a.oneKey), Ratio(b.fiveKeys, a.fiveKeys));
    return 0;
}
