// What a new user met at the edges of the window: the progress bar at rest, the
// terminal family on the ribbon, the colour schemes, Qt's own texts in the chosen language, and the
// real-time grid keeping the newest record in view.
#include "ui/TermListFixture.h"
#include "ui/widgets/ProgressBar.h"
#include "ui/widgets/RealTimeGrid.h"
#include "ui/window/MainWindowLink.h"
#include "ui/Screenshot.h"
#include "platform/gui/MessageBox.h"
#include "core/gui/ColorScheme.h"
#include "core/Language.h"
#include "platform/LangFormat.h"
#include "terminal/WindowLink.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace {

struct WindowEdges : TermListFixture {
    // The window in a shipped language, chosen through its own picker.
    bool UseLanguage(const char* language)
    {
        if (!folder.UseShippedLanguage(language)) return false;
        auto* languages = Find<QComboBox>(*w, "C_Language");
        languages->addItem(language, language);
        languages->setCurrentIndex(languages->count() - 1);
        return true;
    }
};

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

// A download moves the progress per batch; PB_ (and its repaint) follows a few times a
// second: the first move shows at once, the ones soon after are held, and the last one
// shows when the run ends. Nothing here lets the pace's timer run.
TEST_F(WindowEdges, TheProgressBarMovesAtItsPaceAndEndsWhereTheRunGotTo)
{
    QProgressBar* bar = w->findChild<QProgressBar*>("PB_");
    WindowLink& link = w->Link();
    link.SetBusy(true);
    link.SetProgressMax(1000);
    QList<int> shown;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) { shown << value; });
    for (int batch = 0; batch < 40; ++batch) link.SetProgressPosition(link.ProgressPosition() + 25);
    EXPECT_EQ(link.ProgressPosition(), 1000);   // the routines read back what they set
    EXPECT_EQ(shown, QList<int>{25});
    link.SetBusy(false);
    EXPECT_EQ(shown, (QList<int>{25, 1000}));
    EXPECT_EQ(bar->value(), 1000);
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

// Mean lightness (0 black … 255 white) of what the window shows where the part is.
int Lightness(QWidget* window, QWidget* part)
{
    const QImage image = window->grab(QRect(part->mapTo(window, QPoint()), part->size())).toImage();
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += QColor(image.pixel(x, y)).lightness();
    return int(sum / std::max<qint64>(1, qint64(image.width()) * image.height()));
}

// The scheme recolours the ribbon, its tabs and the status bar: Black is dark, Blue and
// Silver light; Panel3 and the stop button's text take the scheme's colours.
TEST_F(WindowEdges, ColourSchemeRecoloursRibbonTabsAndPanels)
{
    w->resize(1366, 768);
    w->show();
    QCoreApplication::processEvents();
    QWidget* ribbon = w->findChild<QTabWidget*>("dxRibbon1");
    QWidget* tabs = w->findChild<QTabWidget*>("dxRibbon1")->tabBar();
    QWidget* status = w->findChild<QWidget*>("SB_");
    ASSERT_TRUE(ribbon && tabs && status);
    const std::pair<const char*, QColor> schemes[] = {
        {"S_blue", QColor(0xC2, 0xD9, 0xFB)}, {"S_Black", QColor(0x33, 0x32, 0x34)}, {"S_Silver", QColor(0xB5, 0xBA, 0xBE)}};
    for (const auto& [button, panel3] : schemes) {
        w->findChild<QAction*>(button)->trigger();
        QCoreApplication::processEvents();
        const bool dark = QString(button) == "S_Black";
        for (QWidget* part : {ribbon, tabs, status}) {
            const int light = Lightness(w.get(), part);
            if (dark) EXPECT_LT(light, 100) << button << " " << part->objectName().toStdString();
            else EXPECT_GT(light, 150) << button << " " << part->objectName().toStdString();
        }
        EXPECT_EQ(Find<QWidget>(*w, "Panel3")->grab().toImage().pixelColor(2, 2), panel3) << button;
        Snapshot(*w, button);
        EXPECT_EQ(Find<QToolButton>(*w, "SP_Stop")->palette().color(QPalette::ButtonText),
                  ActiveColorScheme().GroupHeaderFont) << button;
    }
}

// Three hundred terminals: the confirmation of a batch names them in the list's order
// (by machine number), and the box a user sees fits the screen, with the line that says
// what it is about, the question and the buttons in view, in both languages. Its default
// stays the command's: Cancel before clearing the records, OK before deleting terminals.
TEST_F(WindowEdges, AConfirmationOfThreeHundredTerminalsNamesThemInOrderAndFitsTheScreen)
{
    QStringList numbers;
    for (int i = 1; i <= 300; ++i) numbers << QString::number(i);
    numbers.sort();   // stored in text order, as the column sorts them
    ASSERT_TRUE(DM->Database().transaction());
    for (const QString& n : numbers) AddTerminal(n, "T" + n, n.toInt(), 1, "127.0.0.1");
    ASSERT_TRUE(DM->Database().commit());
    Reload();
    QString list = "\n";
    for (int i = 1; i <= 300; ++i) list += QString("%1[T%1]\n").arg(i);
    boxes.answers = {IDCANCEL};
    w->Terminals().S_DelRecClick();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("本操作将处理所有选择的机器：%1确定要继续吗？").arg(list));
    EXPECT_EQ(boxes.boxes[0].flags, 0x121u);

    // The real boxes, answered here once looked at.
    SetMessageBoxHook({});
    w->resize(w->screen()->availableGeometry().size());
    w->show();
    for (const char* language : {"Chinese", "English"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(UseLanguage(language));
        const QString question = FormatLangText(Msg("Msg00", ""), {list}).split('\n').last();
        ASSERT_FALSE(question.isEmpty());
        struct {
            const char* name;
            std::function<void()> command;
            QDialogButtonBox::StandardButton defaultButton;
        } commands[] = {
            {"clear-records", [&] { w->Terminals().S_DelRecClick(); }, QDialogButtonBox::Cancel},
            {"delete-terminals", [&] { w->Terminals().S_DelCClick(); }, QDialogButtonBox::Ok},
        };
        for (const auto& c : commands) {
            SCOPED_TRACE(c.name);
            int shown = 0;
            SetMessageBoxShownHook([&](QDialog& box) {
                ++shown;
                // Cancelled once looked at, also after a failed check.
                struct Cancel {
                    QDialog& box;
                    ~Cancel() { QTimer::singleShot(0, &box, &QDialog::reject); }
                } cancel{box};
                const QRect area = box.screen()->availableGeometry();
                EXPECT_TRUE(area.contains(box.frameGeometry())) << box.width() << "x" << box.height();
                auto inView = [&](const QWidget* part) {
                    return part && part->isVisible() && area.contains(QRect(part->mapToGlobal(QPoint(0, 0)), part->size()));
                };
                auto* label = box.findChild<QLabel*>("qt_msgbox_question");
                ASSERT_TRUE(inView(label));
                EXPECT_EQ(label->text(), question);
                auto* buttons = box.findChild<QDialogButtonBox*>();
                ASSERT_NE(buttons, nullptr);
                ASSERT_EQ(buttons->buttons().size(), 2);
                for (QAbstractButton* b : buttons->buttons()) EXPECT_TRUE(inView(b)) << b->text().toStdString();
                auto* defaultButton = buttons->button(c.defaultButton);
                ASSERT_NE(defaultButton, nullptr);
                EXPECT_TRUE(defaultButton->isDefault());
                SnapshotScreen(box, qPrintable(QString("confirm-300-%1-%2").arg(c.name, language)));
            });
            c.command();
            EXPECT_EQ(shown, 1);
        }
    }
    SetMessageBoxShownHook({});
    boxes.Install();
    // Both were cancelled: nothing was deleted.
    EXPECT_EQ(Rows().Count(), 300);
    EXPECT_EQ(Scalar("Select count(*) from FingerClient").toInt(), 300);
}

TEST_F(WindowEdges, QtOwnTextsFollowTheLanguagesLocale)
{
    folder.write("Zh.ini", "[LanguageOptions]\nLocale=zh_CN\n");
    folder.write("En.ini", "[LanguageOptions]\nFontSize=9\n");
    CurrentLanguageName = "Zh";
    LoadLanguageOptions();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
    QMessageBox box;
    SetupAppMessageBox(box, QString::fromUtf8("确定要删除选中的考勤机吗？"), QString::fromUtf8("请确认..."), MbConfirm);
    ASSERT_NE(box.button(QMessageBox::Cancel), nullptr);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("取消"));
    Snapshot(box, "messagebox-zh");
    CurrentLanguageName = "En";
    LoadLanguageOptions();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}

// The closing text of a failed batch, download or backup is read whole in the status
// bar at the window's default size (the screen's width), in both languages.
TEST_F(WindowEdges, TheFailureTextShowsWholeInTheStatusBarAtTheDefaultSize)
{
    w->show();
    QLabel* status = Find<QLabel>(*w, "SB_Text");
    for (const char* language : {"Chinese", "English"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(UseLanguage(language));
        const QString text = Msg("MsgBatchFailed", "");
        w->Link().SetStatusText(text);
        QCoreApplication::processEvents();
        EXPECT_EQ(status->text(), text);
        EXPECT_LE(status->fontMetrics().horizontalAdvance(text), status->contentsRect().width()) << w->width();
        EXPECT_LE(status->sizeHint().width(), status->width());
        Snapshot(*w, language[0] == 'C' ? "status-batch-failed" : "status-batch-failed-english");
    }
}

// A memo line longer than the memo is wide wraps within it, so that it is read whole at
// the window's default size, in English too.
TEST_F(WindowEdges, ALongMemoLineIsReadWholeAtTheDefaultSize)
{
    w->show();
    ASSERT_TRUE(UseLanguage("English"));
    const QString text = FormatLangText(Msg("MsgRecordsCameTwice", ""), {"1"});
    ASSERT_FALSE(text.isEmpty());
    w->Link().AddInfoLine(StampedLine("7[Gate]", text));
    QCoreApplication::processEvents();
    auto* memo = Find<QPlainTextEdit>(*w, "cx_info");
    const QTextBlock block = memo->document()->lastBlock();
    ASSERT_TRUE(block.text().endsWith(text));
    const QTextLayout* layout = block.layout();
    ASSERT_GT(layout->lineCount(), 1) << memo->viewport()->width();
    for (int i = 0; i < layout->lineCount(); ++i)
        EXPECT_LE(layout->lineAt(i).naturalTextWidth(), memo->viewport()->width()) << i;
    Snapshot(*w, "memo-long-line-english");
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
