// The records tab: the query into the grid, the export command's checks, its
// lock and stop, and the verification column.
#include "ui/window/MainQuery.h"
#include "ui/widgets/RecordGridModel.h"
#include "ui/widgets/RibbonBar.h"
#include "ui/window/MainControllers.h"
#include "ui/GuiTestSupport.h"

#include "core/UnitDM.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QRegularExpression>
#include <QLineEdit>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

namespace {


// Builds the records tab from loose widgets on one owner, over a fresh SQLite file with three
// records. It also swaps the static save-file dialog for one that records the filter it is shown
// and returns chosenName.
struct RecordsTab : ::testing::Test {
    TAppFolder folder;
    TMessageBoxRecorder boxes;
    QWidget owner;
    TMainQueryWidgets w;
    std::unique_ptr<TMainQuery> tab;
    std::vector<bool> locks;
    // Keeps the static hook so that the destructor can put it back; otherwise the lambda, which
    // captures this fixture, would outlive it.
    TMainQuery::SaveFileNameFn savedDialog = TMainQuery::SaveFileName;
    QString chosenName;
    QString shownFilter;

    RecordsTab()
    {
        w.Owner = &owner;
        w.E_From = new QDateEdit(QDate(2011, 3, 7), &owner);
        w.E_To = new QDateEdit(QDate(2011, 3, 7), &owner);
        w.S_Search = new QAction(&owner);
        w.E_Format = new QComboBox(&owner);
        w.E_Format->addItems({"txt", "csv", "xlsx"});
        w.E_Field = new TCheckComboBox(&owner);
        for (const char* n : {"编号", "姓名", "日期/时间", "机器号", "机器名称", "状态", "状态名称", "部门", "职务"})
            w.E_Field->AddCheckItem(U(n), false);
        // The value is a bit set over the items: 45 = 1 + 4 + 8 + 32 ticks items 0, 2, 3 and 5.
        // The export test checks the CSV header against these four fields.
        w.E_Field->SetValue(45);
        w.E_DTFormat = new QComboBox(&owner);
        w.E_DTFormat->setEditable(true);
        w.E_DTFormat->setEditText("yyyy-mm-dd hh:mm:ss");
        w.E_ULength = new QLineEdit("6", &owner);
        w.E_Space = new QComboBox(&owner);
        w.E_Space->addItems({",", ";", "_", "/", "-", "Tab", "Space"});
        // Index 5 in the list is "Tab".
        w.E_Space->setCurrentIndex(5);
        w.E_SLength = new QLineEdit("1", &owner);
        w.S_Export = new QAction(&owner);
        w.cxGrid3 = new QTableView(&owner);
        w.PB_ = new QProgressBar(&owner);
        w.SP_Stop = new QToolButton(&owner);

        const QString file = folder.file("Att2003.db");
        DM->SchemaFile = ResourceSchemaFile();
        EXPECT_TRUE(DM->Open("Provider=QSQLITE;Data Source=" + file));
        // UpgradeDatabase returns its errors as a list, so an empty list means the schema is
        // complete.
        EXPECT_EQ(UpgradeDatabase(*DM), QStringList());
        QSqlQuery q(DM->Database());
        for (const char* sql : {
                 "INSERT INTO Checkinout (Userid, CheckTime, CheckType, Sensorid, AttFlag) VALUES ('8', '2011-03-07 09:00:00', 'I', '1', 9)",
                 "INSERT INTO Checkinout (Userid, CheckTime, CheckType, Sensorid, AttFlag) VALUES ('10', '2011-03-07 10:00:00', 'O', '1', 3)",
                 "INSERT INTO Checkinout (Userid, CheckTime, CheckType, Sensorid, AttFlag) VALUES ('7', '2011-03-08 00:00:00', 'I', '1', 1)"})
            EXPECT_TRUE(q.exec(sql));
        Busy = false;
        AnsiCodePage = 936;
        // The tab reads Busy through the first callback. The second callback records each lock and
        // unlock, so the tests can check that an export locks exactly once and then unlocks.
        tab = std::make_unique<TMainQuery>(w, [] { return Busy; }, [this](bool locked) { locks.push_back(locked); });
        TMainQuery::SaveFileName = [this](QWidget*, const QString& filter) {
            shownFilter = filter;
            return chosenName;
        };
    }
    ~RecordsTab() override
    {
        TMainQuery::SaveFileName = savedDialog;
        // The tab is destroyed before the database closes, since its query reads rows from that
        // database.
        tab.reset();
        DM->Close();
        Busy = false;
    }
    QByteArray Read(const QString& name)
    {
        QFile f(folder.file(name));
        // A missing file reads as an empty array, so comparisons fail instead of throwing.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(RecordsTab, QueryFillsTheGridAndDecidesTheExportCommand)
{
    EXPECT_FALSE(w.S_Export->isEnabled());
    w.S_Search->trigger();
    QAbstractItemModel* m = w.cxGrid3->model();
    ASSERT_EQ(m->rowCount(), 3);
    // The grid has 13 columns, of which column 11 is hidden. The ids sort as text, so "10" comes
    // before "7", and "8" comes last.
    ASSERT_EQ(m->columnCount(), 13);
    EXPECT_EQ(m->index(0, 0).data().toString(), "10");   // text order
    EXPECT_EQ(m->index(1, 0).data().toString(), "7");
    EXPECT_EQ(m->index(2, 2).data().toString(), "2011-03-07 09:00:00");
    // The row for user 8 carries flag 9, which shows as a two-part verification text. User 10
    // carries flag 3, which shows nothing.
    EXPECT_EQ(m->index(2, 12).data().toString(), U("卡+指纹1"));
    EXPECT_EQ(m->index(0, 12).data().toString(), "");    // flag 3 shows nothing
    EXPECT_TRUE(w.cxGrid3->isColumnHidden(11));
    EXPECT_TRUE(w.S_Export->isEnabled());

    w.E_From->setDate(QDate(2012, 1, 1));
    w.E_To->setDate(QDate(2012, 1, 1));
    w.S_Search->trigger();
    EXPECT_EQ(m->rowCount(), 0);
    // An empty result disables Export, just as a filled result enabled it.
    EXPECT_FALSE(w.S_Export->isEnabled());

    w.E_From->setDate(QDate(2011, 3, 7));
    w.E_To->setDate(QDate(2011, 3, 7));
    w.S_Search->trigger();
    tab->CloseQuery();   // another tab took the view: nothing left to export
    EXPECT_EQ(m->rowCount(), 0);
    EXPECT_FALSE(w.S_Export->isEnabled());
}

// Rows whose page cannot be read are no blank records: the query ends with the reason.
TEST_F(RecordsTab, APageThatCannotBeReadEndsTheQueryWithTheReason)
{
    w.S_Search->trigger();
    QAbstractItemModel* m = w.cxGrid3->model();
    ASSERT_EQ(m->rowCount(), 3);
    ASSERT_TRUE(QSqlQuery(DM->Database()).exec("DROP VIEW V_Record"));
    // After the view is gone, rows that are not yet held in memory read as invalid data rather
    // than as blank records. The failure is reported only once the event loop runs, which then
    // empties the grid and shows a single box.
    EXPECT_FALSE(m->index(0, 0).data().isValid());
    EXPECT_FALSE(m->index(2, 2).data().isValid());
    QCoreApplication::processEvents();
    EXPECT_EQ(m->rowCount(), 0);
    EXPECT_FALSE(w.S_Export->isEnabled());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, U("记录无法读取：no such table: V_Record"));
}

// The grid has no type-to-search: a search through the rows would page every one of
// them in from the database for each key. A key (a letter, or the space that also
// selects) reads no row more at 1,000 records than at 100,000.
TEST_F(RecordsTab, ATypedKeyReadsNoMoreRowsOnALargerQuery)
{
    w.E_From->setDate(QDate(2020, 1, 1));
    w.E_To->setDate(QDate(2020, 1, 3));
    std::vector<int> read;
    for (int records : {1000, 100000}) {
        SCOPED_TRACE(records);
        QSqlQuery q(DM->Database());
        // Clears the previous round's 2020 rows, so that each round holds exactly the record count
        // it inserts.
        ASSERT_TRUE(q.exec("Delete from Checkinout where CheckTime like '2020-%'"));
        // The recursive CTE inserts the given number of rows, spread over 500 user ids and one
        // second apart from 2020-01-01 on. 100,000 seconds still falls within the three-day query
        // range.
        ASSERT_TRUE(q.exec(QString("With recursive n(i) as (select 0 union all select i + 1 from n where i < %1) "
                                   "Insert into Checkinout (Userid, CheckTime, CheckType, Sensorid) "
                                   "select i % 500 + 1, datetime('2020-01-01', '+' || i || ' seconds'), 'I', '1' from n")
                               .arg(records - 1)));
        w.S_Search->trigger();
        ASSERT_EQ(w.cxGrid3->model()->rowCount(), records);
        // Gives the view a current cell, so that the keys go to the grid's own key handling.
        w.cxGrid3->setCurrentIndex(w.cxGrid3->model()->index(0, 1));
        const qint64 before = tab->Query.RowsRead();
        for (const auto& [key, text] : {std::pair{Qt::Key_Z, "z"}, std::pair{Qt::Key_Space, " "}}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(w.cxGrid3, &press);
        }
        // Counts only the rows that the two keys caused to be read, excluding those read by the
        // query and the first page.
        read.push_back(int(tab->Query.RowsRead() - before));
    }
    // Equal counts at both sizes show that the keys do not scan the rows. The bound shows that
    // they read at most one page.
    EXPECT_EQ(read[0], read[1]);
    EXPECT_LE(read[1], TRecordQuery::PageSize);
}

TEST_F(RecordsTab, FormatDecidesTheSeparatorControls)
{
    EXPECT_TRUE(w.E_Space->isEnabled());
    // Format index 1 (csv) disables the separator choice and its length. Going back to txt enables
    // them again.
    w.E_Format->setCurrentIndex(1);
    EXPECT_FALSE(w.E_Space->isEnabled());
    EXPECT_FALSE(w.E_SLength->isEnabled());
    w.E_Format->setCurrentIndex(0);
    EXPECT_TRUE(w.E_SLength->isEnabled());
}

TEST_F(RecordsTab, ExportWritesTheFileWithItsExtensionAndTellsWhere)
{
    w.S_Search->trigger();
    w.E_Format->setCurrentIndex(1);
    // The name is given with an upper-case extension, but the file is read back as out.csv: the
    // extension is written in the format's own lower-case form.
    chosenName = folder.file("out.CSV");
    w.S_Export->trigger();
    EXPECT_EQ(shownFilter, U("CSV文件 (*.csv)"));
    const QByteArray csv = Read("out.csv");
    EXPECT_TRUE(csv.startsWith(EncodeText(U("编号,日期/时间,机器号,状态\r\n"), "GBK")));
    // Four line ends are the header plus the three records. User 8 appears as 000008 because the
    // user-id length is 6.
    EXPECT_EQ(csv.count("\r\n"), 4);
    EXPECT_TRUE(csv.contains("000008,2011-03-07 09:00:00,1,I\r\n"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, U("记录已成功导出到“ %1 ”").arg(folder.file("out.csv")));
    // The export locks once and unlocks once. It leaves Busy clear, the stop button disabled and
    // the progress bar at the row count.
    EXPECT_EQ(locks, std::vector<bool>({true, false}));
    EXPECT_FALSE(Busy);
    EXPECT_FALSE(w.SP_Stop->isEnabled());
    EXPECT_EQ(w.PB_->value(), 3);

    // The file exists: Cancel leaves it as it was.
    boxes.boxes.clear();
    // Cancel is answered to the overwrite question. The date format is changed first, so a rewrite
    // would have changed the bytes that the last check compares.
    boxes.answers = {IDCANCEL};
    w.E_DTFormat->setEditText("yyyymmddhhmmss");
    w.S_Export->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, U("此文件夹中已包含一个名为\" out.csv \"的文件,\n是否替换现有文件?"));
    EXPECT_EQ(boxes.boxes[0].flags, 0x21u);
    EXPECT_EQ(Read("out.csv"), csv);
}

TEST_F(RecordsTab, ExportRefusesWhileBusyAndWithoutFields)
{
    w.S_Search->trigger();
    chosenName = folder.file("out.txt");
    Busy = true;
    // While Busy, the export does nothing: it takes no lock and writes no file. The test shows no
    // box either, since the later check expects exactly one.
    w.S_Export->trigger();
    Busy = false;
    EXPECT_TRUE(locks.empty());
    EXPECT_FALSE(QFile::exists(folder.file("out.txt")));

    // Zero ticks no fields, which gets its own refusal box.
    w.E_Field->SetValue(0);
    w.S_Export->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, U("请选择导出的字段！"));
    EXPECT_FALSE(QFile::exists(folder.file("out.txt")));
}

TEST_F(RecordsTab, ExportRefusesANameWithAWildcard)
{
    w.S_Search->trigger();
    for (const char* name : {"*.txt", "*", "out?.csv", "a*b"}) {
        SCOPED_TRACE(name);
        boxes.boxes.clear();
        chosenName = folder.file(name);
        // A name with * or ? is refused by its own box before the lock. The directory check
        // confirms that no such file was created.
        w.S_Export->trigger();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, U("文件名不能含有 * 或 ?：%1").arg(name));
        EXPECT_TRUE(locks.empty());
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).filter(QRegularExpression("[*?]")).isEmpty());
    }
}

// Each format run to its end, stopped (as the stop button does) after the rows of the
// first pump, or failed by the database at its last row: only a complete export stands
// under the chosen name. Otherwise the earlier file there stays as it was, nothing is
// left beside it, and the box says what happened with the rows written.
TEST_F(RecordsTab, OnlyACompleteExportReplacesTheChosenFile)
{
    QSqlQuery q(DM->Database());
    ASSERT_TRUE(DM->Database().transaction());
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(q.exec(QString("INSERT INTO Checkinout (Userid, CheckTime, CheckType, Sensorid) "
                                   "VALUES ('%1', '2011-03-07 12:%2:%3', 'I', '1')")
                               .arg(1000 + i).arg(i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'))));
    // Last in time and in storage, so that every other row comes before it.
    ASSERT_TRUE(q.exec("INSERT INTO Checkinout (Userid, CheckTime, CheckType, Sensorid) "
                       "VALUES ('99999', '2011-03-08 00:00:00', 'I', '1')"));
    // The total is the three fixture rows, plus 600 rows at 12:mm:ss, plus the one row on the next
    // day.
    ASSERT_TRUE(DM->Database().commit());
    const int total = 604;
    ASSERT_TRUE(q.exec("SELECT sql FROM sqlite_master WHERE name = 'V_Record'") && q.next());
    const QString viewSql = q.value(0).toString();
    // The view fails with "integer overflow" when it reaches that row.
    auto failAtTheLastRow = [&](bool fail) {
        QSqlQuery v(DM->Database());
        if (fail) {
            // Keeps the original view under the name V_Whole, then puts a V_Record over it that
            // errors only on the row of user 99999. The else branch removes both views and puts
            // the original V_Record back.
            ASSERT_TRUE(v.exec(QString(viewSql).replace("V_Record", "V_Whole")));
            ASSERT_TRUE(v.exec("DROP VIEW V_Record"));
            ASSERT_TRUE(v.exec("CREATE VIEW V_Record AS SELECT * FROM V_Whole WHERE "
                               "CASE WHEN Userid = '99999' THEN abs(-9223372036854775807 - 1) ELSE 1 END"));
        } else {
            ASSERT_TRUE(v.exec("DROP VIEW V_Record"));
            ASSERT_TRUE(v.exec("DROP VIEW V_Whole"));
            ASSERT_TRUE(v.exec(viewSql));
        }
    };
    int stopAt = -1;   // the progress at which the user's stop arrives
    // When progress reaches stopAt, Busy is cleared, as the stop button would do. A stopAt of -1
    // never stops.
    QObject::connect(w.PB_, &QProgressBar::valueChanged, [&](int value) {
        if (stopAt >= 0 && value >= stopAt) Busy = false;
    });

    enum Ending { Complete, Stopped, Failed };
    struct Case { int format; Ending ending; };
    const Case cases[] = {{0, Complete}, {0, Stopped}, {0, Failed}, {1, Complete}, {1, Stopped},
                          {1, Failed},   {2, Complete}, {2, Stopped}, {2, Failed}};
    w.S_Search->trigger();
    ASSERT_EQ(w.cxGrid3->model()->rowCount(), total);
    for (const Case& c : cases) {
        // The name joins the ending's number and the format's extension, so {1, Stopped} gives
        // out1.csv. A file from an earlier export is left under that name first.
        const QString name = QString("out%1.%2").arg(int(c.ending)).arg(QStringList{"txt", "csv", "xlsx"}[c.format]);
        SCOPED_TRACE(name.toStdString());
        const QString file = folder.file(name);
        QFile earlier(file);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export");
        earlier.close();
        // Hidden files are listed too, so any temporary file left beside the target would fail the
        // comparison after the export.
        const QStringList before = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        w.E_Format->setCurrentIndex(c.format);
        chosenName = file;
        stopAt = c.ending == Stopped ? TMainQuery::RowsPerPump : -1;
        boxes.boxes.clear();
        if (c.ending == Failed) failAtTheLastRow(true);
        w.S_Export->trigger();
        if (c.ending == Failed) failAtTheLastRow(false);

        ASSERT_EQ(boxes.boxes.size(), 2u);   // the question about the earlier file, then the result
        const QString told = boxes.boxes[1].text;
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), before);
        EXPECT_FALSE(Busy);
        switch (c.ending) {
        case Complete:
            EXPECT_EQ(told, U("记录已成功导出到“ %1 ”").arg(file));
            EXPECT_EQ(w.PB_->value(), total);
            // An xlsx file is a ZIP archive, which starts with "PK". Text exports have one line
            // end per row, and CSV adds one for its header.
            if (c.format == 2) EXPECT_EQ(Read(name).left(2), "PK");
            else EXPECT_EQ(Read(name).count("\r\n"), total + c.format);   // CSV: and its header
            break;
        case Stopped:
            EXPECT_EQ(told, U("导出已在写出 256 条记录后停止，文件“ %1 ”未写入。").arg(file));
            EXPECT_EQ(w.PB_->value(), 256);
            EXPECT_EQ(Read(name), "earlier export");
            break;
        case Failed:
            EXPECT_EQ(told, (c.format == 2 ? U("工作簿未能写入：%1") : U("记录未能导出：%1")).arg("integer overflow"));
            // Progress stops at total - 1 because the failing row is the last one read.
            EXPECT_EQ(w.PB_->value(), total - 1);
            EXPECT_EQ(Read(name), "earlier export");
            break;
        }
    }
}

TEST(ExportFields, OpeningTheListTicksNothingAClickInItTicksOne)
{
    QWidget owner;
    auto* box = new TCheckComboBox(&owner);
    for (const char* n : {"a", "b", "c"}) box->AddCheckItem(n, false);
    // 5 ticks items a and c (bits 0 and 2). Clicking a then unticks it, which leaves 4.
    box->SetValue(5);
    owner.show();
    box->showPopup();
    QWidget* list = box->view()->viewport();
    const QPoint first = box->view()->visualRect(box->model()->index(0, 0)).center();
    auto mouse = [&](QEvent::Type type) {
        QMouseEvent e(type, QPointF(first), QPointF(list->mapToGlobal(first)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &e);
    };
    // The list opens under the pointer: the opening click ends over its first item.
    mouse(QEvent::MouseButtonRelease);
    EXPECT_EQ(box->Value(), 5);
    EXPECT_TRUE(box->view()->isVisible());
    mouse(QEvent::MouseButtonPress);
    mouse(QEvent::MouseButtonRelease);
    EXPECT_EQ(box->Value(), 4);
    EXPECT_TRUE(box->view()->isVisible());   // open for the next tick
}

TEST(RecordGrid, VerificationTextByFlag)
{
    const QStringList names = {"F1", "F2", "P", "C"};
    const std::vector<std::pair<int, const char*>> cases = {
        {1, "F1"}, {2, "F2"}, {4, "P"}, {8, "C"}, {5, "P+F1"}, {6, "P+F2"}, {9, "C+F1"}, {10, "C+F2"}, {12, "C+P"},
        {0, ""}, {3, ""}, {7, ""}, {16, ""}};
    // The bits 1, 2, 4 and 8 pick F1, F2, P and C from the names. The text puts the higher bit
    // first, so 5 gives "P+F1" and 12 gives "C+P". Both fingers (3 or 7), no bit (0) and the
    // unknown bit 16 all give an empty text.
    for (auto [flag, text] : cases) EXPECT_EQ(VerificationText(flag, names), text) << flag;
}
