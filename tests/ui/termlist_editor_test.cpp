// The terminal editor: the save of each link mode, the duplicate rules of add and
// modify, the link modes of each family, the address restore and refused saves.
#include "ui/TermListFixture.h"
#include "ui/dialogs/terminal/UnitNew.h"

#include "platform/SerialPort.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

namespace {

const QString kMsg86 = QString::fromUtf8("机器编号或机器序号已经存在！");

// Builds on TermListFixture with two helpers: Edit drives the terminal editor once through its
// launcher, and Row reads one terminal's saved columns back from the database.
struct EditorFixture : TermListFixture {
    // Opens the editor through its launcher and lets fill() set it up and press OK.
    template <typename Fill>
    int Edit(bool modify, Fill fill)
    {
        // Stays -1 if the hook never runs, so a launcher that opens no dialog shows up as neither
        // accepted nor rejected.
        int result = -1;
        // The hook gets the dialog the launcher executes: fill sets the fields, S_OKClick runs the
        // save, and the dialog's result becomes the exec value the launcher sees.
        SetDialogExecHook([&](QDialog& d) {
            fill(*FrmNew);
            FrmNew->S_OKClick();
            // Read inside the hook, while the editor still exists, so tests can check which field
            // a refused save focused; it is empty when no widget has focus.
            focus = FrmNew->focusWidget() ? FrmNew->focusWidget()->objectName() : QString();
            result = d.result();
            return result;
        });
        // Before a modify, the tests uncheck the other list rows so that the terminal being edited
        // is the one left checked.
        modify ? w->Terminals().S_ModifyCClick() : w->Terminals().S_AddCClick();
        return result;
    }
    QString focus;   // the editor's focus after OK
    QStringList Row(const QString& number)
    {
        // Reads the nine columns in a fixed order that the expected lists below follow.
        QSqlQuery q(DM->Database());
        q.prepare("Select ClientNumber, Clientid, ClientName, RecStatus, FloorID, MachineType, Linkmode, IPAddress, "
                  "Baudrate from FingerClient where ClientNumber=?");
        q.addBindValue(number);
        QStringList out;
        // A failed query or an unknown number gives an empty list, which no expected list matches.
        // NULL columns become the text "NULL".
        if (q.exec() && q.next())
            for (int i = 0; i < 9; ++i) out << (q.isNull(i) ? "NULL" : q.value(i).toString());
        return out;
    }
};

TEST_F(EditorFixture, SaveOfEachRadioWritesItsColumnsAndAddsACheckedOfflineRow)
{
    // The radio is a pointer to a member, so each case checks a different button on a fresh
    // editor. mode, address and baud are the expected database columns; listBaud is the baud the
    // list shows.
    struct Case { QRadioButton* TFrmNew::*radio; QString mode, address, baud, listBaud; };
    const Case cases[] = {
        {&TFrmNew::RB1, "0", "NULL", "5", "5"},
        {&TFrmNew::RB2, "1", "192.168.1.5", "NULL", "5"},   // the network writes no baud rate
        {&TFrmNew::RB3, "2", "3", "1", "1"},               // COM3
        {&TFrmNew::RB4, "3", "NULL", "5", "5"},
        {&TFrmNew::RB5, "4", "NULL", "5", "5"},
    };
    // n is the terminal number, the expected row count and the base of serial 100+n, so every add
    // is unique and the list grows by one each pass.
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        const QString id = QString::number(n);
        const int result = Edit(false, [&](TFrmNew& f) {
            f.E_ID->setText(id);
            f.E_SID->setText(QString::number(100 + n));
            f.E_Name->setText("T" + id);
            f.E_Group->setCurrentIndex(2);
            f.E_ZT->setCurrentIndex(1);
            f.E_IP->setText("192.168.1.5");
            f.E_Com2->setCurrentIndex(2);
            (f.*c.radio)->setChecked(true);
        });
        EXPECT_EQ(result, QDialog::Accepted) << n;
        // Traced for n=3 (RB3): {"3","103","T3","1","2","2011","2","3","1"}. Combo index 1 of E_ZT
        // is saved as RecStatus "1", and index 2 of E_Group as FloorID "2".
        EXPECT_EQ(Row(id), QStringList({id, QString::number(100 + n), "T" + id, "1", "2", "2011", c.mode, c.address, c.baud}))
            << n;
        ASSERT_EQ(Rows().Count(), n);
        const TTerminalRow row = Rows().Row(n - 1);
        EXPECT_EQ(row.Caption(), id + "[T" + id + "]");
        // The list shows a NULL address as empty text.
        const QString listAddress = c.address == "NULL" ? "" : c.address;
        EXPECT_EQ(Fields(row),
                  QStringList({id, "T" + id, QString::number(100 + n), c.mode, listAddress, "0", c.listBaud, "1", "2", "",
                               "", ""}))
            << n;
        // Each new row is checked and shown offline.
        EXPECT_TRUE(row.Checked);
        EXPECT_EQ(row.Image, RowImageOffline);
    }
    // None of the five saves raises a message box.
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EditorFixture, AddRefusesAnExistingNumberOrSerialAndFocusesTheNumber)
{
    // Terminal 1 with serial 3 (the third argument), loaded into the list by Reload.
    AddTerminal("1", "A", 3, 1, "x");
    Reload();
    // One pair reuses number 1 with a fresh serial, and the other a fresh number 3 with the taken
    // serial 3; both must be refused.
    for (const auto& [id, serial] : {std::pair{"1", "50"}, std::pair{"3", "3"}}) {
        boxes.boxes.clear();
        // Structured bindings cannot be captured by a lambda before C++20, hence the
        // init-captures.
        const int result = Edit(false, [&, id = id, serial = serial](TFrmNew& f) {
            f.E_ID->setText(id);
            f.E_SID->setText(serial);
            f.E_Name->setText("New");
            // Focus starts on the name, so the check on focus below shows that the refusal moved
            // it.
            f.E_Name->setFocus();
        });
        EXPECT_NE(result, QDialog::Accepted);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, kMsg86);
        EXPECT_EQ(boxes.boxes[0].flags, 0x20u);
        // On add, focus goes to the number even when only the serial is taken.
        EXPECT_EQ(focus, "E_ID");
    }
    EXPECT_EQ(Scalar("Select count(*) from FingerClient").toInt(), 1);
    EXPECT_EQ(Rows().Count(), 1);
}

TEST_F(EditorFixture, MissingEntriesAreRefused)
{
    // Only the name is cleared; the other fields keep what the editor starts with.
    const int result = Edit(false, [](TFrmNew& f) { f.E_Name->clear(); });
    EXPECT_NE(result, QDialog::Accepted);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("终端信息输入不完整！"));
    EXPECT_EQ(Scalar("Select count(*) from FingerClient").toInt(), 0);
}

TEST_F(EditorFixture, ModifyKeepsItsOwnSerialRefusesAnothersAndTouchesOnlyItsRow)
{
    AddTerminal("1", "A", 11, 1, "10.0.0.1", 0, 0);
    AddTerminal("2", "B", 22, 2, "4", 1, 1);
    Reload();
    // With row 1 unchecked, the modify edits terminal 1.
    Rows().SetChecked(1, false);
    // Gives row 0 a model and the online state, so the save can be shown to keep these cached
    // values.
    ChangeRow(0, [](TTerminalRow& r) {
        r.Model = "H7";
        r.Image = RowImageOnline;
        r.Online = true;
    });

    // Same serial, new name and RS485: saved; number, mark and caches kept.
    EXPECT_EQ(Edit(true, [](TFrmNew& f) {
        f.E_Name->setText("Gate");
        f.RB3->setChecked(true);
        f.E_Com2->setCurrentIndex(1);
    }), QDialog::Accepted);
    // RB3 with E_Com2 index 1 saves link mode "2" and address "2", one above the index.
    EXPECT_EQ(Row("1"), QStringList({"1", "11", "Gate", "0", "0", "2011", "2", "2", "1"}));
    EXPECT_EQ(Rows().Row(0).Caption(), "1[Gate]");
    EXPECT_EQ(Rows().Row(0).Address, "2");
    EXPECT_EQ(Rows().Row(0).BaudRate, 1);
    EXPECT_EQ(Rows().Row(0).Model, "H7");
    EXPECT_TRUE(Rows().Row(0).Online);
    EXPECT_EQ(Rows().Image(0), RowImageOnline);

    // The serial of terminal 2: refused, focus on the serial, nothing written.
    EXPECT_NE(Edit(true, [&](TFrmNew& f) {
        f.E_SID->setText("22");
        f.E_Name->setFocus();
    }), QDialog::Accepted);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kMsg86);
    // Unlike add, a refused modify focuses the serial.
    EXPECT_EQ(focus, "E_SID");
    EXPECT_EQ(Row("1")[1], "11");
    EXPECT_EQ(Row("2"), QStringList({"2", "22", "B", "1", "1", "0", "2", "4", "5"}));
}

TEST_F(EditorFixture, ModifyOfATerminalDeletedMeanwhileWritesNothing)
{
    AddTerminal("1", "A", 11, 1, "x");
    AddTerminal("2", "B", 22, 1, "x");
    Reload();
    Rows().SetChecked(1, false);
    // Terminal 1 leaves the database but stays in the list, still checked.
    Exec("Delete from FingerClient where ClientNumber='1'");
    // Terminal 2 takes serial 11: the editor must not write over it.
    Exec("Update FingerClient set Clientid=33 where ClientNumber='2'");
    // The first try asks for the serial that terminal 2 now holds; the second keeps the editor's
    // own serial. Both are refused, one message box each.
    EXPECT_NE(Edit(true, [](TFrmNew& f) { f.E_SID->setText("33"); f.E_Name->setText("Z"); }), QDialog::Accepted);
    EXPECT_NE(Edit(true, [](TFrmNew& f) { f.E_Name->setText("Z"); }), QDialog::Accepted);
    EXPECT_EQ(boxes.boxes.size(), 2u);
    // Terminal 2 is unchanged apart from the serial set above.
    EXPECT_EQ(Row("2"), QStringList({"2", "33", "B", "0", "0", "0", "1", "x", "5"}));
    EXPECT_EQ(Scalar("Select count(*) from FingerClient").toInt(), 1);
    EXPECT_EQ(Rows().Row(1).Caption(), "2[B]");
}

TEST_F(EditorFixture, SaveTheDatabaseRefusesKeepsTheDialogOpenAndTheListUntouched)
{
    // Every insert fails with 'disk full', so the save's error path runs, and its message box must
    // carry that database text.
    Exec("Create trigger NoInsert before insert on FingerClient begin select raise(abort, 'disk full'); end");
    const int result = Edit(false, [](TFrmNew& f) {
        f.E_ID->setText("7");
        f.E_SID->setText("7");
        f.E_Name->setText("T");
    });
    EXPECT_NE(result, QDialog::Accepted);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains("disk full"));
    EXPECT_EQ(Rows().Count(), 0);
}

TEST_F(EditorFixture, LinkModesOfEachFamily)
{
    // Example, type 6 "1110111": RB1 to RB3 enabled, RB4 disabled, then RB5, E_IP and E_Com2
    // enabled.
    struct Case { int type; QString enabled; };   // RB1..RB5, E_IP, E_Com2 as 1/0
    const Case cases[] = {{0, "0001000"}, {1, "0101110"}, {2, "0101110"}, {5, "0101110"}, {3, "0111111"},
                          {4, "0111111"}, {7, "0111111"}, {6, "1110111"}, {8, "0111011"}, {9, "1111111"},
                          {42, "1111111"}};
    for (const Case& c : cases) {
        SysParam.DeviceType = c.type;
        // The editor is built directly, without the launcher, so SetupLinkModes is called by hand.
        TFrmNew f;
        f.SetupLinkModes();
        QString got;
        for (QWidget* x : std::initializer_list<QWidget*>{f.RB1, f.RB2, f.RB3, f.RB4, f.RB5, f.E_IP, f.E_Com2})
            got += x->isEnabled() ? '1' : '0';
        EXPECT_EQ(got.toStdString(), c.enabled.toStdString()) << c.type;
        EXPECT_EQ(f.RB1->text(), c.type == 6 ? "COM" : QString::fromUtf8("USB(有驱)")) << c.type;
    }
    // Family 6: the design's radio stays checked though disabled, and is what is saved.
    SysParam.DeviceType = 6;
    // RB4's link mode is 3, as in the first test, so the disabled radio still decides the saved
    // column.
    EXPECT_EQ(Edit(false, [](TFrmNew& f) {
        f.SetupLinkModes();
        EXPECT_TRUE(f.RB4->isChecked());
    }), QDialog::Accepted);
    EXPECT_EQ(Row("1")[6], "3");
}

TEST_F(EditorFixture, NetworkRadioRestoresASavedAddressButNotAPortNumber)
{
    // Terminal 2 uses link mode 2, so its address "3" is a port number, not a network address.
    AddTerminal("1", "A", 11, 1, "192.168.1.5");
    AddTerminal("2", "B", 22, 2, "3");
    TFrmNew f;
    f.E_ID->setText("1");
    // Clicking the network radio looks up the saved address of the number in E_ID.
    f.RB2->click();
    EXPECT_EQ(f.E_IP->text(), "192.168.1.5");
    f.E_IP->setText("kept");
    f.E_ID->setText("2");
    f.RB2->click();
    // The port number is not copied into E_IP; the typed text stays.
    EXPECT_EQ(f.E_IP->text(), "kept");
}

TEST_F(EditorFixture, PortChooserShowsTheDeviceBesideTheNumber)
{
    // Set before the editor is built, since the port chooser is filled when the editor is
    // constructed, and cleared afterwards.
    FixedSerialPortList ports({"/dev/ttyS0", "/dev/ttyUSB0"});
    setSerialPortList(&ports);
    TFrmNew f;
    setSerialPortList(nullptr);
    // Eight entries: the two listed devices add their names after two spaces, and the rest stay
    // bare.
    ASSERT_EQ(f.E_Com2->count(), 8);
    EXPECT_EQ(f.E_Com2->itemText(0), "COM1  (ttyS0)");
    EXPECT_EQ(f.E_Com2->itemText(1), "COM2  (ttyUSB0)");
    EXPECT_EQ(f.E_Com2->itemText(2), "COM3");
}

TEST_F(EditorFixture, ModifyKeepsAnRs485DevicePathThatIsNotPluggedIn)
{
    FixedSerialPortList ports({"/dev/ttyUSB0"});
    setSerialPortList(&ports);
    // Terminal 1's path is not in the port list; terminal 2's path is.
    AddTerminal("1", "A", 11, 2, "/dev/ttyUSB7");
    AddTerminal("2", "B", 22, 2, "/dev/ttyUSB0");
    Reload();
    Rows().SetChecked(1, false);
    EXPECT_EQ(Edit(true, [](TFrmNew& f) { f.E_Name->setText("Gate"); }), QDialog::Accepted);
    Rows().SetChecked(0, false);
    Rows().SetChecked(1, true);
    EXPECT_EQ(Edit(true, [](TFrmNew& f) { f.E_Name->setText("Hall"); }), QDialog::Accepted);
    setSerialPortList(nullptr);
    EXPECT_EQ(Row("1")[7], "/dev/ttyUSB7");   // unplugged adapter: kept, never COM1
    EXPECT_EQ(Row("2")[7], "1");              // a listed device is saved as its number
}

} // namespace
