// The terminal parameter dialog against the simulated terminal on loopback: the read,
// the cache fallback, the write over the checked terminals and the cache it leaves,
// the validators and the controls of each terminal family.
#include "ui/DownloadFixture.h"
#include "ui/window/MainWindowLink.h"
#include "ui/Screenshot.h"
#include "ui/dialogs/terminal/UnitSet.h"

#include "core/MachineInfoCache.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QValidator>

namespace {

struct SetFixture : DownloadFixture {
    std::unique_ptr<TFrmSet> dlg;

    // The dialog over the first checked row, its OK running the window's batch.
    TFrmSet& Open(int family)
    {
        SysParam.DeviceType = family;
        dlg = std::make_unique<TFrmSet>(w->Link(), Rows().FirstChecked(),
                                        [this](const TBatchRoutine& routine) { w->Terminals().BatchSetParams(routine); });
        dlg->show();
        return *dlg;
    }
};

TEST_F(SetFixture, ShowsTheParametersOfTheFirstCheckedTerminal)
{
    AddSim("1", "Near");
    Reload();
    // Sleep 255, volume 4, dd/mm/yy and 12 hours; precise, area 77 in fixed mode, work
    // code on, smart update and bell on, lock 9 s, alarm FF FF FF, repeat 30, byte 12 = 40.
    sim.SetParamsBlock(QByteArray("SIM 2.80", 8) + QByteArray::fromHex("FFFFFFFF04FF21FF0005"));
    sim.SetAdvancedBlock(QByteArray::fromHex("024D0201000101" "09FFFFFF1E28"));
    TFrmSet& d = Open(3);
    EXPECT_EQ(d.E_Sleep->text(), "255");   // shown as read, clamped only when written
    EXPECT_EQ(d.E_vol->text(), "4");
    EXPECT_EQ(d.E_DTFormat->currentIndex(), 2);
    EXPECT_EQ(d.E_TTFormat->currentIndex(), 1);
    EXPECT_EQ(d.E_ver->currentIndex(), 2);
    EXPECT_EQ(d.E_wghead->text(), "77");
    EXPECT_EQ(d.E_Wiegand->currentIndex(), 2);
    EXPECT_TRUE(d.E_wghead->isEnabled());
    EXPECT_EQ(d.E_Workcode->currentIndex(), 1);
    EXPECT_EQ(d.E_Update->currentIndex(), 1);
    EXPECT_EQ(d.E_Ring->currentIndex(), 1);
    EXPECT_EQ(d.E_Locktime->text(), "9");
    EXPECT_EQ(d.E_Record->text(), "16777215");
    EXPECT_EQ(d.E_Space->text(), "30");
    EXPECT_EQ(d.EdtMagnetic->text(), "40");
    EXPECT_EQ(d.L_bdfs2->text(), "");   // only families 5 and 6
    EXPECT_EQ(d.E_pass->text(), "");
    EXPECT_TRUE(MemoTexts().isEmpty());
    EXPECT_FALSE(PortBusy);

    // A choice of the user decides the area code's field.
    d.E_Wiegand->setCurrentIndex(0);
    d.E_WiegandChange();
    EXPECT_FALSE(d.E_wghead->isEnabled());
}

TEST_F(SetFixture, AnUnreachableTerminalGivesTheCachedValues)
{
    AddSim("1", "Far", false);
    Reload();
    {
        TFrmSet& d = Open(3);   // no cache file: its defaults
        EXPECT_EQ(MemoTexts(), QStringList({CannotReachLine("1[Far]")}));
        EXPECT_EQ(Mark(0), std::make_pair(QString("0"), int(RowImageOffline)));
        EXPECT_FALSE(PortBusy);
        EXPECT_EQ(d.E_Sleep->text(), "10");
        EXPECT_EQ(d.E_vol->text(), "3");
        EXPECT_EQ(d.E_ver->currentIndex(), 1);
        EXPECT_EQ(d.E_Record->text(), "1000");
        EXPECT_EQ(d.E_Space->text(), "5");
        EXPECT_EQ(d.E_Wiegand->currentIndex(), 0);
        EXPECT_EQ(d.E_Update->currentIndex(), 1);
        EXPECT_EQ(d.E_Locktime->text(), "5");
        EXPECT_EQ(d.E_wghead->text(), "");
        EXPECT_FALSE(d.E_wghead->isEnabled());
        EXPECT_EQ(d.EdtMagnetic->text(), "");
    }
    folder.write("MachineInfo.dat", "[KMParam]\nCommPassword=0042\nSleepTime=300\nDTFormat=7\nWiegandMode=2\n"
                                    "WiegandHead=12\n");
    TFrmSet& d = Open(5);
    EXPECT_EQ(d.E_pass->text(), "0042");
    EXPECT_EQ(d.E_Sleep->text(), "300");
    EXPECT_EQ(d.E_DTFormat->currentIndex(), -1);   // outside the items
    EXPECT_EQ(d.E_wghead->text(), "12");
    EXPECT_TRUE(d.E_wghead->isEnabled());
    EXPECT_EQ(d.L_bdfs2->text(), "249");
}

TEST_F(SetFixture, WritesEveryCheckedTerminalAndCachesWhatATerminalTook)
{
    AddSim("1", "Far", false);
    AddSim("2", "Near");
    Reload();
    TFrmSet& d = Open(3);   // the first checked is unreachable: cached defaults
    d.E_Sleep->setText("20");
    d.E_wghead->setText("254");
    d.S_OK->click();
    EXPECT_TRUE(d.isHidden());
    EXPECT_TRUE(d.S_OK->isEnabled());
    EXPECT_EQ(MemoTexts(), QStringList({CannotReachLine("1[Far]"), U8("设置考勤机参数..."), CannotReachLine("1[Far]"),
                                        U8("2[Near]设置考勤机参数成功")}));
    EXPECT_EQ(quint8(sim.LastSetParams().at(3)), 20);
    EXPECT_EQ(quint8(sim.ParamsBlock().at(11)), 20);   // reads back changed
    const TKMParam cached = LoadKMParam();
    EXPECT_EQ(cached.SleepTime, "20");
    EXPECT_EQ(cached.WiegandHead, "254");

    // A batch that no terminal took leaves the cache as it was.
    d.E_Sleep->setText("30");
    Rows().SetChecked(1, false);
    d.S_OK->click();
    EXPECT_EQ(LoadKMParam().SleepTime, "20");
}

TEST_F(SetFixture, ACacheThatCannotBeWrittenIsReportedAndTheWriteStands)
{
    AddSim("1", "Near");
    Reload();
    QDir(folder.path()).mkdir("MachineInfo.dat");   // nothing can be put in its place
    TFrmSet& d = Open(3);
    d.S_OK->click();
    const QStringList memo = MemoTexts();
    ASSERT_EQ(memo.size(), 3);
    EXPECT_TRUE(memo[1].startsWith(U8("1[Near]保存参数缓存文件"))) << memo[1].toStdString();
    EXPECT_EQ(memo[2], U8("1[Near]设置考勤机参数成功"));
    EXPECT_EQ(Mark(0), std::make_pair(QString("1"), int(RowImageOnline)));
}

TEST_F(SetFixture, ValidatorLimits)
{
    AddSim("1", "Far", false);
    Reload();
    TFrmSet& d = Open(3);
    const struct {
        QLineEdit* edit;
        QString text;
        bool accepted;
    } cases[] = {
        // The byte fields keep three digits as typed; OK checks their range.
        {d.E_wghead, "254", true},    {d.E_wghead, "300", true},     {d.E_wghead, "1000", false},
        {d.EdtMagnetic, "0", true},   {d.EdtMagnetic, "255", true},  {d.L_bdfs2, "254", true},
        {d.L_bdfs2, "256", false},    {d.E_Sleep, "999", true},      {d.E_Sleep, "1000", false},
        {d.E_vol, "9", true},         {d.E_vol, "10", false},        {d.E_pass, "000000", true},
        {d.E_pass, "1234567", false}, {d.E_Record, "9999", true},    {d.E_Record, "12a", false},
        {d.E_Locktime, "-1", false},  {d.E_Space, "", true},
    };
    for (const auto& c : cases) {
        QString text = c.text;
        int pos = 0;
        const QValidator::State state = c.edit->validator()->validate(text, pos);
        EXPECT_EQ(state == QValidator::Acceptable, c.accepted) << c.edit->objectName().toStdString() << " "
                                                                << c.text.toStdString();
    }
}

TEST_F(SetFixture, AValueTheTerminalWouldRefuseIsRefusedOnOkAndTheDialogStaysOpen)
{
    AddSim("1", "Near");
    Reload();
    const QString range = U8("数值超出范围，请重新输入：");
    const QString card = U8("卡号只能是不大于 4294967295 的数字，或留空：");
    const struct {
        int family;
        const char* field;
        const char* text;
        QString box;   // empty: taken
    } cases[] = {
        {3, "EdtMagnetic", "300", range + U8("门磁报警时延(0-250)")},
        {3, "EdtMagnetic", "251", range + U8("门磁报警时延(0-250)")},
        {3, "EdtMagnetic", "250", {}},
        {3, "E_wghead", "255", range + U8("固定韦根区号(0-254)")},
        {3, "E_wghead", "254", {}},
        {9, "Edit1", "12a", card + "12a"},
        {9, "Edit2", "4294967296", card + "4294967296"},
        {9, "Edit2", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        TFrmSet& d = Open(c.family);
        d.E_Wiegand->setCurrentIndex(2);   // the area code's field is in use
        d.E_WiegandChange();
        auto* field = d.findChild<QLineEdit*>(c.field);
        field->setText(c.text);
        boxes.boxes.clear();
        sim.ClearRequests();
        d.S_OK->click();
        if (c.box.isEmpty()) {
            EXPECT_TRUE(d.isHidden());
            continue;
        }
        ASSERT_EQ(boxes.boxes.size(), 1u);   // the notice, and no confirmation after it
        EXPECT_EQ(boxes.boxes[0].text, c.box);
        EXPECT_FALSE(d.isHidden());
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(sim.RequestCount(), 0);
    }
}

TEST_F(SetFixture, ValuesBeyondTheirLabelsOrItemsGoBackAsReadAndOnlyTypedOnesAreChecked)
{
    AddSim("1", "Near");
    Reload();
    // Sleep 253, volume 9, date format 3 and time format 5 (0x35); precision 5, area FF in
    // fixed mode, lock 20 s, alarm 65535, repeat 251 and a door-sensor delay of 253: every
    // one beyond its label or its list's items.
    const QByteArray params = QByteArray("SIM 2.80", 8) + QByteArray::fromHex("FFFFFFFD09FF35FF0005");
    const QByteArray advanced = QByteArray::fromHex("05FF020100010114" "00FFFF" "FBFD");
    enum TBlock { Basic, Advanced };
    const struct {
        const char* field;   // typed (a list: the item chosen) before OK; none: every value as read
        const char* text;
        QString box;         // empty: written
        TBlock block;        // of the written blocks
        int at;
        int sent;
    } cases[] = {
        {nullptr, nullptr, {}, Advanced, 12, 0xFD},
        {"E_Sleep", "252", {}, Basic, 3, 250},   // typed: clamped to its label
        {"E_Space", "", {}, Advanced, 11, 0xFF},  // emptied: left to the terminal
        {"E_ver", "2", {}, Advanced, 0, 0x02},
        {"E_DTFormat", "1", {}, Basic, 6, 0x15},  // the time format stays as read
        {"E_TTFormat", "0", {}, Basic, 6, 0x30},
        {"EdtMagnetic", "252", U8("数值超出范围，请重新输入：门磁报警时延(0-250)"), Basic, 0, 0},
        {"E_wghead", "300", U8("数值超出范围，请重新输入：固定韦根区号(0-254)"), Basic, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field ? c.field : "as read");
        sim.SetParamsBlock(params);
        sim.SetAdvancedBlock(advanced);
        TFrmSet& d = Open(3);
        EXPECT_EQ(d.EdtMagnetic->text(), "253");
        EXPECT_EQ(d.E_wghead->text(), "255");
        for (QComboBox* list : {d.E_DTFormat, d.E_TTFormat, d.E_ver}) EXPECT_EQ(list->currentIndex(), -1);
        if (auto* list = c.field ? d.findChild<QComboBox*>(c.field) : nullptr)
            list->setCurrentIndex(QString(c.text).toInt());
        else if (auto* field = c.field ? d.findChild<QLineEdit*>(c.field) : nullptr)
            field->setText(c.text);
        boxes.boxes.clear();
        d.S_OK->click();
        if (!c.box.isEmpty()) {
            ASSERT_EQ(boxes.boxes.size(), 1u);   // the notice, and no confirmation after it
            EXPECT_EQ(boxes.boxes[0].text, c.box);
            EXPECT_FALSE(d.isHidden());
            continue;
        }
        EXPECT_TRUE(d.isHidden());
        const QByteArray sent = c.block == Basic ? sim.LastSetParams() : sim.LastSetAdvanced();
        ASSERT_GT(sent.size(), c.at);
        EXPECT_EQ(quint8(sent.at(c.at)), c.sent);
        if (!c.field) {
            // Nothing typed: the terminal holds what it held, and the cache what it was given.
            EXPECT_EQ(sim.AdvancedBlock().toHex(), advanced.toHex());
            EXPECT_EQ(sim.ParamsBlock().mid(11, 4).toHex(), "fd09ff35");
            const TKMParam cached = LoadKMParam();
            EXPECT_EQ(cached.VerPrecision, 5);
            EXPECT_EQ(std::make_pair(cached.DTFormat, cached.TTFormat), std::make_pair(3, 5));
        }
    }
}

// The lists show their longest item whole, in both languages (the picture shows a
// terminal holding values beyond their labels, in the fixed-area Wiegand mode).
TEST_F(SetFixture, ListsFitTheirItems)
{
    AddSim("1", "Near");
    Reload();
    sim.SetParamsBlock(QByteArray("SIM 2.80", 8) + QByteArray::fromHex("FFFFFFFD09FF21FF0005"));
    sim.SetAdvancedBlock(QByteArray::fromHex("02FF020100010114" "00FFFF" "FBFD"));
    for (const char* language : {"Chinese", "English"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(folder.UseShippedLanguage(language));
        TFrmSet& d = Open(3);
        Snapshot(d, language[0] == 'C' ? "terminal-params-as-read" : "terminal-params-as-read-english");
        for (QComboBox* list : d.findChildren<QComboBox*>()) {
            QStyleOptionComboBox option;
            option.initFrom(list);
            option.editable = false;
            const int room =
                list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list).width();
            for (int i = 0; i < list->count(); ++i)
                EXPECT_GE(room, list->fontMetrics().horizontalAdvance(list->itemText(i)))
                    << list->objectName().toStdString() << ": " << list->itemText(i).toStdString();
        }
    }
}

TEST_F(SetFixture, DefaultsButton)
{
    AddSim("1", "Far", false);
    Reload();
    TFrmSet& d = Open(6);
    d.E_pass->setText("123");
    d.Edit1->setText("77");
    d.S_default->click();
    EXPECT_EQ(d.E_pass->text(), "");
    EXPECT_EQ(d.E_Space->text(), "0");
    EXPECT_EQ(d.E_Wiegand->currentIndex(), 1);
    EXPECT_EQ(d.L_bdfs2->text(), "252");
    EXPECT_EQ(d.EdtMagnetic->text(), "0");
    EXPECT_EQ(d.Edit1->text(), "77");
    EXPECT_EQ(d.Label11->text(), U8("继电器设置"));   // family 6's relay
}

TEST(SetFamilies, ControlsOfEachFamily)
{
    TAppFolder folder;
    const int saved = SysParam.DeviceType;
    struct Fake : WindowLink {
        void AddInfoLine(const QString&) override {}
        void SetStatusText(const QString&) override {}
        void SetProgressMax(double) override {}
        double ProgressMax() const override { return 0; }
        void SetProgressPosition(double) override {}
        double ProgressPosition() const override { return 0; }
        bool Busy() const override { return false; }
        void SetBusy(bool) override {}
        bool MonitoringOn() const override { return false; }
        QString CurClientNumberText() const override { return {}; }
        int RowCount() const override { return 0; }
        TTerminalRow Row(int) const override { return {}; }
        void SetRow(int, const TTerminalRow&) override {}
        void ShowStoredRecords(const std::vector<TMonitoredRecord>&, bool) override {}
    } form;
    // Per family: the controls disabled, and those shown beyond the usual ones.
    const struct {
        int family;
        QStringList disabled;
        QStringList shown;   // of E_pass, L_bdfs2, EdtMagnetic
    } cases[] = {
        {0, {"E_Ring", "E_Wiegand", "E_wghead", "E_Locktime", "Label11"}, {"EdtMagnetic"}},
        {2, {"E_Wiegand", "E_wghead"}, {"EdtMagnetic"}},
        {3, {}, {"EdtMagnetic"}},
        {4, {"E_Update"}, {"EdtMagnetic"}},
        {5, {}, {"E_pass", "L_bdfs2"}},
        {6, {"E_Update"}, {"E_pass", "L_bdfs2"}},
        {7, {"E_Ring", "E_Update"}, {"EdtMagnetic"}},
        {8, {"E_vol", "E_DTFormat", "E_TTFormat", "E_ver", "E_Record", "E_Space", "E_Update", "E_Ring"},
         {"E_pass", "EdtMagnetic"}},
        {9, {"E_vol", "E_DTFormat", "E_TTFormat", "E_ver", "E_Record", "E_Space", "E_Update", "E_Ring", "E_Sleep",
             "E_pass"},
         {"E_pass", "EdtMagnetic"}},
        {12, {}, {"EdtMagnetic"}},
    };
    const QStringList usual{"E_Sleep", "E_vol", "E_DTFormat", "E_TTFormat", "E_ver", "E_Record", "E_Space",
                            "E_Update", "E_Ring", "E_Wiegand", "E_wghead", "E_Locktime", "E_pass"};
    for (const auto& c : cases) {
        SysParam.DeviceType = c.family;
        TFrmSet d(form, -1, {});
        d.ApplyDeviceType();
        for (const QString& name : usual)
            EXPECT_EQ(d.findChild<QWidget*>(name)->isEnabled(), !c.disabled.contains(name))
                << "family " << c.family << " " << name.toStdString();
        for (const char* name : {"E_pass", "L_bdfs2", "EdtMagnetic"})
            EXPECT_EQ(!d.findChild<QWidget*>(name)->isHidden(), c.shown.contains(name))
                << "family " << c.family << " " << name;
        const bool cards = c.family == 9;
        EXPECT_EQ(d.Edit1->isEnabled(), cards) << c.family;
        EXPECT_EQ(d.Edit2->isEnabled(), cards) << c.family;
        EXPECT_TRUE(d.E_Workcode->isHidden());
    }
    SysParam.DeviceType = saved;
}

}   // namespace

namespace {

TEST_F(SetFixture, TheRibbonCommandOpensTheDialogOverTheFirstCheckedTerminal)
{
    AddSim("1", "Off");
    AddSim("2", "Near");
    Reload();
    Rows().SetChecked(0, false);
    EXPECT_TRUE(w->Terminals().S_Set->isEnabled());
    QString shownSleep;
    SetDialogExecHook([&](QDialog& dialog) {
        auto& d = dynamic_cast<TFrmSet&>(dialog);
        d.show();
        shownSleep = d.E_Sleep->text();
        Snapshot(d, "set-read");
        d.E_Sleep->setText("42");
        d.S_OK->click();
        return int(d.result());
    });
    w->Terminals().S_SetClick();
    EXPECT_EQ(shownSleep, "5");   // the simulated terminal's own value
    EXPECT_EQ(MemoTexts(), QStringList({U8("设置考勤机参数..."), U8("2[Near]设置考勤机参数成功")}));
    EXPECT_EQ(quint8(sim.ParamsBlock().at(11)), 42);

    // Opened again, the dialog reads the changed value back from the terminal.
    Rows().SetChecked(0, false);
    TFrmSet& again = Open(3);
    EXPECT_EQ(again.E_Sleep->text(), "42");
    Snapshot(again, "set-readback");
}

}   // namespace
