// The record download commands of the main window against the simulated terminal:
// per-row lines, marks, progress, the path chosen by model and firmware, the stop.
#include "ui/DownloadFixture.h"
#include "ui/Screenshot.h"
#include "ui/dialogs/settings/UnitDBConnect.h"
#include "ui/window/MainSettings.h"

namespace {

const QString kMsg61 = U8("读取考勤记录...");

TEST_F(DownloadFixture, ReadAllRecordsStoresEveryRecordAndMarksTheRowOnline)
{
    sim.GenerateRecords(30);
    AddSim("7", "Gate");
    Reload();
    ChangeRow(0, [](TTerminalRow& r) { r.Online = false; });
    w->Records().S_ReadRecClick();

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, U8("本操作将处理所有选择的机器：\n7[Gate]\n确定要继续吗？"));
    EXPECT_EQ(boxes.boxes[0].flags, 0x21u);
    EXPECT_EQ(StoredRecords(), 30);
    EXPECT_EQ(Scalar("Select count(distinct Sensorid) from Checkinout where Sensorid='7'").toInt(), 1);
    EXPECT_EQ(MemoTexts(), QStringList({"7[Gate]" + kMsg61, U8("7[Gate]读取考勤记录完成，记录总数：30 ，读取成功：30 ")}));
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("读取考勤记录完成"));   // shown, not logged
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
    EXPECT_EQ(Find<QProgressBar>(*w, "PB_")->maximum(), 30);   // set by the download, not by the handler
    EXPECT_EQ(Find<QProgressBar>(*w, "PB_")->value(), 30);
    EXPECT_EQ(RecordReads(), QList<int>({BatchFirst}));
    EXPECT_EQ(sim.NewRecordCount(), 0);
    EXPECT_EQ(Rows().Row(0).Model, "H7");
    ExpectIdle();
}

TEST_F(DownloadFixture, ModelAndFirmwareChooseBetweenNewRecordsAndAFullRead)
{
    struct Case {
        const char* model;
        const char* firmware;
        bool repaired;
        QList<int> newCommandReads;
    } cases[] = {
        {"H7", "SIM 2.70", false, {BatchFirstNew}},      // feature 11: always the new records
        {"KM718", "SIM 2.80", false, {BatchFirstNew}},   // new clock format
        {"KM718", "SIM 2.70", true, {BatchFirstNew}},    // old format, repaired before
        {"KM718", "SIM 2.70", false, {BatchFirst}},      // old format, not repaired: everything
    };
    AddSim("1", "A");
    Reload();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.firmware + (c.repaired ? " repaired" : ""));
        Exec("Delete from T_UpdateClient");
        if (c.repaired) Exec("Insert into T_UpdateClient (Clientid) values ('1')");
        sim.SetModel(c.model);
        QByteArray params = sim.ParamsBlock();
        params.replace(0, 8, c.firmware);
        sim.SetParamsBlock(params);
        sim.GenerateRecords(3);
        ChangeRow(0, [](TTerminalRow& r) {
            r.Model.clear();
            r.Firmware.clear();
        });
        sim.ClearRequests();
        w->Records().S_ReadNewRecClick();
        EXPECT_EQ(RecordReads(), c.newCommandReads);
        EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
    }
    ExpectIdle();
}

TEST_F(DownloadFixture, TerminalsThatFailBeforeTheirDownloadAreCountedAndMarkedOffline)
{
    sim.GenerateRecords(5);
    AddSim("1", "Far", false);
    AddSim("2", "Closes");
    AddSim("3", "NoParams");
    AddSim("4", "Good");
    Reload();
    // The second terminal ends the connection at its first request, answering nothing.
    sim.Script(TSimFault::CloseAfter(0), CmdGetModel);
    sim.Script(TSimFault::Silent(), CmdGetParams);
    w->Records().S_ReadNewRecClick();

    EXPECT_EQ(MemoTexts(), QStringList({"1[Far]" + kMsg61, CannotReachLine("1[Far]"), "2[Closes]" + kMsg61,
                                        U8("2[Closes]获取终端型号失败"),
                                        U8("2[Closes]与机器的连接中断：127.0.0.1:%1（终端关闭了连接）").arg(SysParam.NETPort),
                                        "3[NoParams]" + kMsg61, U8("3[NoParams]获取终端参数失败"), "4[Good]" + kMsg61,
                                        U8("4[Good]读取考勤记录完成，记录总数：5 ，读取成功：5 ")}));
    for (int row : {0, 1, 2}) EXPECT_EQ(Mark(row), std::make_pair(QString("0"), int(RowImageOffline))) << row;
    EXPECT_EQ(Mark(3), std::make_pair(QString("1"), int(RowImageOnline)));
    EXPECT_EQ(StoredRecords(), 5);
    ExpectIdle();
}

TEST_F(DownloadFixture, StopDuringADownloadKeepsTheRowOnlineAndEndsWithMsg110)
{
    sim.GenerateRecords(100);
    AddSim("1", "A");
    AddSim("2", "B");
    Reload();
    // The stop comes while the second batch is on its way.
    StopAtTheSecondBatch([&] { w->Records().S_ReadNewRecClick(); });

    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
    EXPECT_LT(StoredRecords(), 100);
    EXPECT_EQ(MemoTexts().first(), "1[A]" + kMsg61);
    EXPECT_EQ(MemoTexts().last(), U8("结束当前操作"));
    EXPECT_FALSE(MemoTexts().contains("2[B]" + kMsg61));
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("结束当前操作"));
    EXPECT_EQ(sim.NewRecordCount(), 100);   // nothing un-marked: the download did not end
    ExpectIdle();
}

// The stop comes while the last batch is on its way, with automatic deletion on: the wait
// for it ends at once, the batch before stays stored, nothing on the terminal is deleted
// or marked, and the memo never tells that the download completed or settled.
TEST_F(DownloadFixture, AStopAsTheLastBatchComesSettlesNothing)
{
    SysParam.AutoDelRec = true;
    sim.GenerateRecords(50);
    AddSim("1", "A");
    Reload();
    StopAtTheSecondBatch([&] { w->Records().S_ReadNewRecClick(); });

    const QStringList memo = MemoTexts();
    EXPECT_EQ(memo.first(), "1[A]" + kMsg61);
    EXPECT_EQ(memo.last(), U8("结束当前操作"));
    EXPECT_TRUE(memo.filter(U8("读取考勤记录完成")).isEmpty()) << memo.join('\n').toStdString();
    EXPECT_EQ(StoredRecords(), 25);
    for (const TSimRequest& r : sim.Requests()) EXPECT_NE(r.command, CmdClearRecords);
    EXPECT_EQ(sim.NewRecordCount(), 50);
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
    ExpectIdle();
}

// A terminal whose batch pointer is off by one (each batch begins with the last record
// of the batch before), with automatic deletion on: the download reads its four batches,
// keeps each record once, marks read the first batch, which came whole before the first
// repeat, says why it failed and deletes nothing. Once it answers in order, the next
// download reads the rest and settles it.
TEST_F(DownloadFixture, ATerminalOffByOneRecordKeepsEveryRecordItHolds)
{
    SysParam.AutoDelRec = true;
    sim.GenerateRecords(100);
    sim.SetRecordSlide(1);
    AddSim("7", "Gate");
    Reload();
    w->Records().S_ReadNewRecClick();

    EXPECT_EQ(MemoTexts(), QStringList({"7[Gate]" + kMsg61, U8("7[Gate]读取考勤记录失败"),
                                        U8("7[Gate]读取考勤记录不完整，终端声明：100 ，收到：100 ，本次保存：97 ，数据库中原有：0"),
                                        U8("7[Gate]终端重复发送的记录：3 条，每条只保存了一次；第一条重复记录之前的 25 "
                                           "条记录已标记为已读，其余记录仍为新记录，下次读取时再次读取")}));
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("操作未能全部完成，请查看信息栏"));
    EXPECT_EQ(StoredRecords(), 97);
    EXPECT_EQ(sim.RecordCount(), 100);
    EXPECT_EQ(sim.NewRecordCount(), 75);
    EXPECT_EQ(RecordReadRequests(), 4);
    ExpectIdle();
    Snapshot(*w, "download-sliding-terminal");

    sim.SetRecordSlide(0);
    w->Records().S_ReadNewRecClick();
    EXPECT_EQ(StoredRecords(), 100);
    EXPECT_EQ(sim.RecordCount(), 0);
    ExpectIdle();
}

// A terminal that refuses the mark: the memo never says that records were marked read,
// it says that they stay new, and the run ends with its failure text, after a read that
// met a repeat as after a whole read (which then reads the same records again).
TEST_F(DownloadFixture, AMarkTheTerminalRefusedIsNeverToldAsDone)
{
    const QString refused = U8("7[Gate]将考勤记录标记为已读失败，这些记录仍为新记录，下次读取时再次读取");
    sim.GenerateRecords(100);
    AddSim("7", "Gate");
    Reload();
    const struct { const char* what; int slide; QStringList memo; } cases[] = {
        {"a read off by one record", 1,
         {U8("7[Gate]读取考勤记录失败"), U8("7[Gate]读取考勤记录不完整，终端声明：100 ，收到：100 ，本次保存：97 ，数据库中原有：0"),
          U8("7[Gate]终端重复发送的记录：3 条，每条只保存了一次"), refused}},
        {"a whole read", 0, {U8("7[Gate]读取考勤记录完成，记录总数：100 ，读取成功：100 "), refused}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Find<QPlainTextEdit>(*w, "cx_info")->clear();
        sim.SetRecordSlide(c.slide);
        // The terminal refuses the mark and keeps its records new.
        sim.SetHandler(CmdClearRecords, [](const QByteArray&, quint8& returnCode) {
            returnCode = 1;
            return QByteArray();
        });
        w->Records().S_ReadNewRecClick();
        sim.SetHandler(CmdClearRecords, nullptr);
        EXPECT_EQ(MemoTexts(), QStringList{"7[Gate]" + kMsg61} + c.memo);
        EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("操作未能全部完成，请查看信息栏"));
        EXPECT_EQ(sim.NewRecordCount(), 100);
        ExpectIdle();
    }
    EXPECT_EQ(StoredRecords(), 100);
}

// A database file that a step of the start finds damaged (one page overwritten) is told
// once in a box, naming it; the download then stores nothing and settles nothing, so
// every record stays on the terminal for the file that replaces it.
TEST_F(DownloadFixture, ADatabaseFoundDamagedTakesNoRecordOffTheTerminal)
{
    SysParam.AutoDelRec = true;
    sim.GenerateRecords(5);
    AddSim("7", "Gate");
    const QString file = DM->Database().databaseName();
    const qint64 page = Scalar("select rootpage from sqlite_master where name='BasePara'").toLongLong();
    const qint64 pageSize = Scalar("PRAGMA page_size").toLongLong();
    w.reset();
    DM->Close();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek((page - 1) * pageSize));
        ASSERT_EQ(f.write(QByteArray(int(pageSize), '\x5A')), pageSize);
    }
    QCoreApplication::processEvents();
    boxes.boxes.clear();
    w = std::make_unique<TFrmMain>();
    w->FormCreate(folder.path());
    SysParam.NETPort = server.Port();   // the start read the settings file again
    SysParam.AutoDelRec = true;
    DelayTime = 0;
    QCoreApplication::processEvents();
    const QString notice =
        U8("数据库文件已损坏：") + file + U8("。在用备份替换它之前，本软件不再向其中写入任何数据，也不从考勤机取走记录。");
    const auto shown = [&] {
        QStringList texts;
        for (const TRecordedBox& box : boxes.boxes) texts << box.text;
        return texts;
    };
    EXPECT_EQ(shown(), QStringList{notice});
    EXPECT_TRUE(!boxes.boxes.empty() && boxes.boxes[0].flags == 0x30u);
    boxes.boxes.clear();

    w->Records().S_ReadNewRecClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.boxes.size(), 1u);   // the run's confirmation only: the damage was told
    EXPECT_EQ(StoredRecords(), 0);
    for (const TSimRequest& r : sim.Requests()) EXPECT_NE(r.command, CmdClearRecords);
    EXPECT_EQ(sim.NewRecordCount(), 5);
    EXPECT_TRUE(MemoTexts().contains("7[Gate]" + notice)) << MemoTexts().join('\n').toStdString();
    EXPECT_EQ(Find<QLabel>(*w, "SB_Text")->text(), U8("操作未能全部完成，请查看信息栏"));
    ExpectIdle();
}

// A backup put in the place of a file found damaged (copied over it while the program
// runs, the damaged file's log and index left beside it) is taken by the next command,
// and by the database dialog's OK on the same file, without a new start: the download
// then stores and settles.
TEST_F(DownloadFixture, ABackupPutInPlaceOfADamagedFileIsTakenWithoutANewStart)
{
    AddSim("7", "Gate");
    const QString file = DM->Database().databaseName();
    const QString backup = folder.file("backup.db");
    const qint64 page = Scalar("select rootpage from sqlite_master where name='BasePara'").toLongLong();
    const qint64 pageSize = Scalar("PRAGMA page_size").toLongLong();
    w.reset();
    DM->Close();
    ASSERT_TRUE(QFile::copy(file, backup));
    const auto copy = [&](const QString& from, const QString& to) {
        QFile source(from), target(to);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly) && target.open(QIODevice::ReadWrite | QIODevice::Truncate));
        ASSERT_EQ(target.write(source.readAll()), source.size());
    };
    const struct {
        const char* how;
        std::function<void()> take;
    } cases[] = {
        {"the next command", [] {}},
        {"the database dialog's OK",
         [&] {
             SetPromptDataSourceHook([](const QString& current) { return current; });
             w->Settings().S_DBClick();
             SetPromptDataSourceHook({});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        w.reset();
        DM->Close();
        copy(backup, file);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.seek((page - 1) * pageSize));
            ASSERT_EQ(f.write(QByteArray(int(pageSize), '\x5A')), pageSize);
        }
        w = std::make_unique<TFrmMain>();
        w->FormCreate(folder.path());
        SysParam.NETPort = server.Port();
        SysParam.AutoDelRec = true;
        DelayTime = 0;
        Reload();
        QCoreApplication::processEvents();
        sim.GenerateRecords(5);
        w->Records().S_ReadNewRecClick();
        EXPECT_TRUE(DM->Damaged());
        EXPECT_EQ(sim.NewRecordCount(), 5);

        copy(backup, file);
        c.take();
        boxes.boxes.clear();
        w->Records().S_ReadNewRecClick();
        QCoreApplication::processEvents();
        EXPECT_FALSE(DM->Damaged());
        EXPECT_EQ(StoredRecords(), 5) << MemoTexts().join('\n').toStdString();
        EXPECT_EQ(sim.NewRecordCount(), 0);
        EXPECT_EQ(boxes.boxes.size(), 1u);   // the run's confirmation only
        ExpectIdle();
    }
}

} // namespace
