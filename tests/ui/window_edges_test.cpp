// What a new user met at the edges of the window: the progress bar at rest, the
// terminal family on the ribbon, Qt's own texts in the chosen language, and the
// real-time grid keeping the newest record in view.
#include "ui/TermListFixture.h"
#include "ui/ProgressBar.h"
#include "ui/RealTimeGrid.h"

#include <QAction>
#include <QProgressBar>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

namespace {

using WindowEdges = TermListFixture;

TEST_F(WindowEdges, ProgressBarOverNothingIsAnEmptyBarNotABusyOne)
{
    w->resize(1366, 768);
    w->show();
    QProgressBar* bar = w->findChild<QProgressBar*>("PB_");
    ASSERT_TRUE(qobject_cast<TProgressBar*>(bar));
    bar->setRange(0, 1);
    bar->setValue(0);
    const QImage empty = bar->grab().toImage();
    bar->setRange(0, 0);   // a batch over no terminal or no record
    EXPECT_EQ(bar->grab().toImage(), empty);
}

// The large ribbon button of a command shows exactly when the command does.
TEST_F(WindowEdges, FamilyProfileHidesTheRibbonButtonsOfItsCommands)
{
    const QStringList ribbon{"S_SetRing", "S_SetGroup", "S_Status", "S_DownFP"};
    const std::pair<int, QStringList> families[] = {
        {0, {"S_SetRing", "S_SetGroup", "S_Status"}}, {1, {"S_SetRing", "S_SetGroup", "S_Status"}},
        {2, {"S_SetGroup", "S_Status"}},              {3, {"S_Status"}},
        {4, {"S_DownFP", "S_Status"}},                {5, {"S_SetGroup"}},
        {6, {}},                                      {7, {"S_SetRing", "S_SetGroup", "S_DownFP", "S_Status"}},
        {8, {"S_SetRing", "S_Status"}},               {9, {"S_SetRing", "S_Status"}},
    };
    QHash<QString, QToolButton*> buttons;
    for (QToolButton* b : w->findChild<QTabWidget*>("dxRibbon1")->findChildren<QToolButton*>())
        if (b->defaultAction()) buttons[b->defaultAction()->objectName()] = b;
    for (const auto& [family, hidden] : families) {
        SysParam.DeviceType = family;
        w->ApplyDeviceTypeProfile();
        for (const QString& name : ribbon) {
            ASSERT_TRUE(buttons.contains(name)) << name.toStdString();
            EXPECT_EQ(buttons[name]->isHidden(), hidden.contains(name)) << "family " << family << " " << name.toStdString();
        }
    }
}

TEST_F(WindowEdges, QtOwnTextsFollowTheLanguagesLocale)
{
    folder.write("Zh.ini", "[LanguageOptions]\nLocale=zh_CN\n");
    folder.write("En.ini", "[LanguageOptions]\nFontSize=9\n");
    CurrentLanguageName = "Zh";
    LoadLanguageOptions();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
    CurrentLanguageName = "En";
    LoadLanguageOptions();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

TEST(RealTimeGrid, NewestRowStaysInViewUnlessTheUserScrolledAway)
{
    QTableView grid;
    auto* model = new QStandardItemModel(0, 1, &grid);
    grid.setModel(model);
    grid.resize(300, 200);
    FollowNewestRows(&grid);
    grid.show();
    auto add = [&] { model->appendRow(new QStandardItem(QString::number(model->rowCount()))); };
    for (int i = 0; i < 50; ++i) add();
    QCoreApplication::processEvents();
    const QRect lastRow = grid.visualRect(model->index(model->rowCount() - 1, 0));
    EXPECT_TRUE(grid.viewport()->rect().contains(lastRow)) << "row " << lastRow.top();

    grid.verticalScrollBar()->setValue(0);   // the user looks at the first records
    add();
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
}

} // namespace
