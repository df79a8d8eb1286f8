// The person editor: add and change, the refusals, the terminal family's verification
// mode, dates, the photo, the terminal assignments, and fingers enrolled on the fake
// scanner that reach the template folder only with the saved person.
#include "ui/GuiTestSupport.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/Screenshot.h"
#include "ui/dialogs/staff/UnitVerifyMode.h"
#include "ui/dialogs/staff/UnitEditUser.h"

#include "core/DeptTable.h"
#include "core/UnitDM.h"
#include "core/UserinfoTable.h"
#include "fakes/FakeScanner.h"
#include "fakes/TestClock.h"
#include "platform/EventPump.h"
#include "terminal/formats/TemplateFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>

namespace {
// Turns a UTF-8 literal into a QString, so the Chinese messages compare equal to the dialog's
// texts.
QString U8(const char* s) { return QString::fromUtf8(s); }

// Each test gets a new application folder with a SQLite database built from the resource schema,
// an empty Template folder, the fake scanner and a clock fixed at 2026-03-09 10:00. Terminal
// family 3 is set without 1:N matching.
struct PersonEditor : ::testing::Test {
    TAppFolder folder;
    TMessageBoxRecorder boxes;
    TestClock clock{QDateTime(QDate(2026, 3, 9), QTime(10, 0))};
    FakeScanner scanner;
    // Captured by initializers before the constructor body changes them, so the destructor can
    // restore them.
    int savedDeviceType = SysParam.DeviceType;
    bool savedEnable1N = SysParam.Enable1N;
    // The one dialog of the test; each Open replaces it and destroys the one before.
    std::unique_ptr<TFrmEditUser> dlg;

    PersonEditor()
    {
        DM->SchemaFile = ResourceSchemaFile();
        QString error;
        EXPECT_TRUE(DM->Open("Provider=QSQLITE;Data Source=" + folder.file("Att2003.db"), &error))
            << error.toStdString();
        QDir().mkpath(folder.file("Template"));
        SetScanner(&scanner);
        SysParam.DeviceType = 3;
        SysParam.Enable1N = false;
    }
    ~PersonEditor() override
    {
        // The dialog goes first, while the scanner and database it was opened with are still in
        // place.
        dlg.reset();
        SetScanner(nullptr);
        SetDialogExecHook({});
        SysParam.DeviceType = savedDeviceType;
        SysParam.Enable1N = savedEnable1N;
        DM->Close();
    }
    // Mode 0 enters a new person and mode 1 changes the stored person with the given number.
    // Enrolment waits move the test tick and handle pending events, so they take no real time.
    TFrmEditUser& Open(int editMode = 0, const QString& userid = {})
    {
        dlg = std::make_unique<TFrmEditUser>();
        dlg->EditMode = editMode;
        dlg->CurrentUserid = userid;
        dlg->EnrolWait = [](int ms) {
            AdvanceTestTick(ms);
            ProcessMessages();
        };
        dlg->show();
        return *dlg;
    }
    // Binds the values by position and fails the test if the statement cannot be prepared or run.
    void Exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(DM->Database());
        ASSERT_TRUE(q.prepare(sql));
        for (const QVariant& v : values) q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << sql.toStdString();
    }
    // Returns the first column of the first row, or an invalid QVariant when the query fails or
    // finds no row. A NULL column comes back null, which the date and photo checks rely on.
    QVariant Scalar(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(DM->Database());
        q.prepare(sql);
        for (const QVariant& v : values) q.addBindValue(v);
        return q.exec() && q.next() ? q.value(0) : QVariant();
    }
    QStringList BoxTexts() const
    {
        QStringList out;
        for (const TRecordedBox& b : boxes.boxes) out << b.text;
        return out;
    }
    // Hidden and system entries are listed too, so a stray marker or temporary file would show up
    // in the comparisons.
    QStringList TemplateFolder() const
    {
        return QDir(folder.file("Template")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
    // Loads a finger feature from the test data; n picks the file, so different n give features
    // that do not match.
    static TScannerFeature Finger(int n)
    {
        return FakeScanner::LoadFeature(QStringLiteral(HORVANE_TEST_DATA "/scanner/finger%1.ftr").arg(n));
    }
};
}

TEST_F(PersonEditor, SaveRefusesBadNumbersAndAddsAPersonWithTerminals)
{
    // "077", stored by another program, holds the template files of 77.
    Exec("Insert into Userinfo (Userid, Name) values ('5', 'Wang'), ('077', 'Old')");
    struct Case { const char* id; const char* message; };
    // An empty number, a leading zero, a stored number, and 77, which the stored "077" already
    // holds.
    const Case refused[] = {{"", "人员编号不能为空，请输入！"},
                            {"0123", "人员编号首位不能是0，请重新输入！"},
                            {"5", "输入的人员编号已经存在，请重新输入！"},
                            {"77", "输入的人员编号已经存在，请重新输入！"}};
    TFrmEditUser& d = Open();
    // The terminals are only written by the save that succeeds, not by the refusals.
    d.CheckedTerminals = {"1", "3"};
    for (const Case& c : refused) {
        boxes.boxes.clear();
        d.L_bh->setText(c.id);
        d.S_OK->click();
        EXPECT_EQ(BoxTexts(), QStringList({U8(c.message)})) << c.id;
        EXPECT_TRUE(d.isVisible());
    }
    // Only the two rows inserted above; no refusal stored anything.
    EXPECT_EQ(Scalar("Select count(*) from Userinfo").toInt(), 2);

    boxes.boxes.clear();
    // No to "continue adding" closes the dialog as accepted.
    boxes.answers = {IDNO};
    d.L_bh->setText("123");
    d.L_xm->setText(U8("李四"));
    // Item 2 of the sex list is stored as 女.
    d.L_xb->setCurrentIndex(2);
    d.L_kh->setText("998877");
    d.S_OK->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, U8("保存人员成功，是否继续添加人员！"));
    EXPECT_EQ(boxes.boxes[0].flags, 0x24u);
    EXPECT_EQ(boxes.boxes[0].caption, MsgCaption2);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.SavedUserids(), QStringList({"123"}));
    const auto person = ReadPerson(DM->Database(), "123");
    ASSERT_TRUE(person);
    EXPECT_EQ(person->Name, U8("李四"));
    EXPECT_EQ(person->Sex, U8("女"));
    EXPECT_EQ(person->Cardnum, "998877");
    // A new person stored with group 1 and flag 1, as the dialog fills them in.
    EXPECT_EQ(person->Groupid, 1);
    EXPECT_EQ(person->MgFlag, 1);
    // One UserPower row for each checked terminal, each with PowerFlag 0.
    EXPECT_EQ(Scalar("Select count(*) from UserPower where Userid='123' and PowerFlag=0").toInt(), 2);
    EXPECT_EQ(Scalar("Select group_concat(ClientNumber) from UserPower where Userid='123'").toString(), "1,3");
}

// The person is stored but the database refuses the terminals: the dialog says so and
// stays; the next OK stores the terminals, so the person never ends up on none unsaid.
TEST_F(PersonEditor, TerminalsRefusedAfterThePersonAreStoredAtTheNextOk)
{
    // Every insert into UserPower aborts with this text, which the box shows after the program's
    // own words.
    Exec("Create trigger refuse_power before insert on UserPower begin select raise(abort, 'power refused'); end");
    TFrmEditUser& d = Open();
    d.CheckedTerminals = {"1", "3"};
    d.L_bh->setText("123");
    d.S_OK->click();
    EXPECT_EQ(BoxTexts(), QStringList({U8("保存人员失败：power refused")}));
    EXPECT_TRUE(d.isVisible());
    // The refused terminals left no row behind.
    EXPECT_EQ(Scalar("Select count(*) from UserPower").toInt(), 0);

    Exec("Drop trigger refuse_power");
    boxes.boxes.clear();
    boxes.answers = {IDNO};
    // Same number again: since the person is already stored, this OK stores the terminals instead
    // of refusing the number as taken.
    d.S_OK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(Scalar("Select group_concat(ClientNumber) from UserPower where Userid='123'").toString(), "1,3");
}

TEST_F(PersonEditor, YesOnTheQuestionStartsTheNextPersonInTheSameDialog)
{
    TFrmEditUser& d = Open();
    d.L_bh->setText("7");
    d.L_xm->setText("A");
    d.S_OK->click();   // Yes
    EXPECT_TRUE(d.isVisible());
    // After the Yes the dialog is a new entry again: add mode, number field enabled, fields
    // emptied.
    EXPECT_EQ(d.EditMode, 0);
    EXPECT_TRUE(d.L_bh->isEnabled());
    EXPECT_TRUE(d.L_bh->text().isEmpty());
    EXPECT_TRUE(d.L_xm->text().isEmpty());
    d.L_bh->setText("8");
    boxes.answers = {IDYES};
    d.S_OK->click();
    EXPECT_EQ(d.SavedUserids(), QStringList({"7", "8"}));
    // After a Yes the dialog stays open, and Exit still closes it as accepted because people were
    // saved.
    d.S_Exit->click();   // the list still has to be brought up to date
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(Scalar("Select count(*) from Userinfo").toInt(), 2);
}

TEST_F(PersonEditor, VerificationModeIsStoredAsTheTerminalFamilyKeepsIt)
{
    // family sets DeviceType, item is the mode list's index to choose (-1 for none), byteText is
    // typed into the byte field, and stored is the UserFlag expected in the database.
    struct Case { int family; int item; QString byteText; QVariant stored; };
    // For example family 0 with item 2 stores 4, while families 2 and 4 store 3 for items 3 and 1;
    // family 5 stores the typed 228 and family 6 keeps its shown default of 6.
    const Case cases[] = {{0, 2, {}, 4}, {2, 3, {}, 3}, {4, 1, {}, 3}, {5, -1, "228", 228}, {6, -1, {}, 6}};
    // Gives each case its own number, 11 to 15.
    int n = 10;
    for (const Case& c : cases) {
        SysParam.DeviceType = c.family;
        const QString id = QString::number(++n);
        TFrmEditUser& d = Open();
        // The byte field is shown only for families 5 and 6.
        EXPECT_EQ(d.L_bdfs2->isVisible(), c.family == 5 || c.family == 6);
        if (c.family == 5 || c.family == 6) {
            EXPECT_EQ(d.L_bdfs2->text(), "6");
        }   // the terminal's default
        if (c.item >= 0) d.L_bdfs->setCurrentIndex(c.item);
        if (!c.byteText.isEmpty()) d.L_bdfs2->setText(c.byteText);
        d.L_bh->setText(id);
        boxes.answers = {IDNO};
        d.S_OK->click();
        EXPECT_EQ(Scalar("Select UserFlag from Userinfo where Userid=?", {id}), c.stored) << c.family;

        // Reopening in change mode checks that the stored value maps back to the chosen item, or
        // to the typed byte for family 5.
        TFrmEditUser& e = Open(1, id);
        if (c.item >= 0) {
            EXPECT_EQ(e.L_bdfs->currentIndex(), c.item) << c.family;
        }
        if (c.family == 5) {
            EXPECT_EQ(e.L_bdfs2->text(), "228");
        }
    }
    // Family 8 leaves the stored mode alone.
    Exec("Insert into Userinfo (Userid, UserFlag) values ('90', 77)");
    SysParam.DeviceType = 8;
    TFrmEditUser& e = Open(1, "90");
    // For family 8 the card field is disabled, and saving changes the name but keeps UserFlag 77.
    EXPECT_FALSE(e.L_kh->isEnabled());
    e.L_xm->setText("B");
    e.S_OK->click();
    EXPECT_EQ(Scalar("Select UserFlag from Userinfo where Userid='90'").toInt(), 77);
    EXPECT_EQ(Scalar("Select Name from Userinfo where Userid='90'").toString(), "B");
    // A stored mode no item stands for is kept too.
    Exec("Insert into Userinfo (Userid, UserFlag) values ('91', 200)");
    SysParam.DeviceType = 3;
    TFrmEditUser& f = Open(1, "91");
    // 200 matches no item, so nothing is selected, and an OK without a choice keeps 200.
    EXPECT_EQ(f.L_bdfs->currentIndex(), -1);
    f.S_OK->click();
    EXPECT_EQ(Scalar("Select UserFlag from Userinfo where Userid='91'").toInt(), 200);
}

TEST_F(PersonEditor, TheVerificationModeEditorFitsInsideItInEnglish)
{
    // The English language file is copied into the application folder; the saved language is
    // loaded again below, so later tests see the texts they expect.
    ASSERT_TRUE(QFile::copy(QStringLiteral(HORVANE_TEST_DATA "/../../resources/English.ini"), folder.file("English.ini")));
    const QString savedLanguage = CurrentLanguageName;
    CurrentLanguageName = "English";
    LoadLanguageOptions();
    SysParam.DeviceType = 5;
    TFrmEditUser& d = Open();
    Snapshot(d, "person-editor-english");
    QRect editor = d.frameGeometry(), mode;
    // The hook shows the mode dialog so its frame has its real size, records that size and a
    // snapshot, then rejects it.
    SetDialogExecHook([&](QDialog& dialog) {
        dialog.show();
        QCoreApplication::processEvents();
        mode = dialog.frameGeometry();
        Snapshot(dialog, "verify-mode-english");
        return int(QDialog::Rejected);
    });
    EditVerifyMode(d.L_bdfs2, 5, true, &d);
    SetDialogExecHook({});
    CurrentLanguageName = savedLanguage;
    LoadLanguageOptions();
    // An empty rectangle would mean the hook never ran.
    ASSERT_FALSE(mode.isEmpty());
    // Only the width is compared; the mode editor must be no wider than the person editor.
    EXPECT_LE(mode.width(), editor.width());
}

TEST_F(PersonEditor, DatesDepartmentAndPhotoRoundTrip)
{
    QList<TDeptRow> top;
    // Sales is added under the first top-level department named 总公司.
    ASSERT_TRUE(TDeptTable(*DM).TopLevel(U8("总公司"), &top));
    int sales = 0;
    ASSERT_EQ(TDeptTable(*DM).Add("Sales", top.first().Deptid, &sales), TDeptTable::TWrite::Done);

    TFrmEditUser& d = Open();
    d.SelectedDeptid = sales;
    d.SelectDept(sales);
    EXPECT_EQ(d.U_Dept->currentText(), "Sales");
    // A new entry has no birthday checked, and the hire date defaults to the test clock's day.
    EXPECT_FALSE(d.L_csrq->Checked());
    EXPECT_EQ(d.L_pyrq->Date(), QDate(2026, 3, 9));
    d.L_bh->setText("40");
    d.L_pyrq->SetChecked(true);
    d.L_pyrq->SetDate(QDate(2020, 5, 6));
    QImage photo(100, 120, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    d.SetPhoto(photo);
    boxes.answers = {IDNO};
    d.S_OK->click();

    // An unchecked date is stored as NULL, and a checked one as its date at midnight.
    EXPECT_TRUE(Scalar("Select Brithday from Userinfo where Userid='40'").isNull());
    EXPECT_EQ(Scalar("Select EmployDate from Userinfo where Userid='40'").toString(), "2020-05-06 00:00:00");
    EXPECT_EQ(Scalar("Select Deptid from Userinfo where Userid='40'").toInt(), sales);
    // The photo is stored as BMP bytes, which begin with "BM", and the temporary file is removed
    // afterwards.
    EXPECT_TRUE(Scalar("Select Picture from Userinfo where Userid='40'").toByteArray().startsWith("BM"));
    EXPECT_FALSE(QFile::exists(folder.file("TempPic.bmp")));

    TFrmEditUser& e = Open(1, "40");
    EXPECT_FALSE(e.L_bh->isEnabled());
    EXPECT_FALSE(e.L_csrq->Checked());
    EXPECT_TRUE(e.L_pyrq->Checked());
    EXPECT_EQ(e.L_pyrq->Date(), QDate(2020, 5, 6));
    EXPECT_EQ(e.U_Dept->currentText(), "Sales");
    EXPECT_EQ(e.Photo().size(), QSize(100, 120));
    e.SpeedButton3->click();   // remove the photo
    e.S_OK->click();
    // Removing the photo stores NULL.
    EXPECT_TRUE(Scalar("Select Picture from Userinfo where Userid='40'").isNull());
    EXPECT_EQ(Scalar("Select count(*) from UserPower").toInt(), 0);   // an edit assigns nothing
}

TEST_F(PersonEditor, NumberAndCardChecksWarnWhenTheFieldIsLeft)
{
    Exec("Insert into Userinfo (Userid, Cardnum) values ('5', '4242')");
    TFrmEditUser& d = Open();
    d.L_bh->setText("5");
    // The number check runs when the number field is left: "5" is taken and "05" starts with 0,
    // while "6" passes.
    d.SpeedButton4Click();
    d.L_bh->setText("05");
    d.SpeedButton4Click();
    d.L_bh->setText("6");
    d.SpeedButton4Click();
    d.L_kh->setText("4242");
    // The card check works the same way: 4242 is taken and 4243 passes, so exactly three boxes
    // appear, in this order.
    d.L_khExit();
    d.L_kh->setText("4243");
    d.L_khExit();
    EXPECT_EQ(BoxTexts(), QStringList({U8("输入的人员编号已经存在，请重新输入！"), U8("人员编号首位不能是0，请重新输入！"),
                                       U8("输入的卡号已经存在，请重新输入！")}));
}

TEST_F(PersonEditor, EnrolledFingerReachesTheTemplateFolderWithTheSavedPerson)
{
    TFrmEditUser& d = Open();
    EXPECT_TRUE(d.PageControl1->isTabVisible(1));
    EXPECT_EQ(d.L_Info->text(), U8("指纹仪连接正常"));
    EXPECT_TRUE(d.GroupBox2->isEnabled());
    EXPECT_TRUE(d.EnrollButtons[1]->isEnabled());
    EXPECT_FALSE(d.EnrollButtons[2]->isEnabled());   // two fingers for family 3

    d.L_bh->setText("123");
    // Two taps of the same finger answer the two presses one enrolment asks for.
    scanner.Tap(Finger(1));
    scanner.Tap(Finger(1));
    d.EnrollFinger(1);
    EXPECT_EQ(d.L_Info->text(), U8("登记成功！"));
    EXPECT_TRUE(d.FingerChecks[1]->isChecked());
    EXPECT_TRUE(d.S_OK->isEnabled());
    EXPECT_FALSE(QFile::exists(folder.file("Template/123_1.fqt")));   // not before the save

    boxes.answers = {IDNO};
    d.S_OK->click();
    TFingerTemplate data;
    ASSERT_TRUE(ReadTemplateFile(folder.file("Template/123_1.fqt"), data));
    // The first element of the written template equals the first element of the scanned feature.
    EXPECT_EQ(data[0], Finger(1)[0]);
    // With the marker that binds the file to the person who holds the number.
    EXPECT_EQ(TemplateFolder(), QStringList({"123.key", "123_1.fqt"}));

    // Changing the person: a finger enrolled now is written at once, and shown as enrolled.
    TFrmEditUser& e = Open(1, "123");
    // Change mode shows finger 1 as enrolled, read from the file written at the save; finger 0
    // stays unchecked.
    EXPECT_TRUE(e.FingerChecks[1]->isChecked());
    EXPECT_FALSE(e.FingerChecks[0]->isChecked());
    scanner.Tap(Finger(2));
    scanner.Tap(Finger(2));
    e.EnrollFinger(0);
    // In change mode the file appears at once, without an OK.
    EXPECT_TRUE(QFile::exists(folder.file("Template/123_0.fqt")));
}

TEST_F(PersonEditor, AbandonedEntryLeavesNoFileAndNeverTouchesAStoredPersonsFingers)
{
    Exec("Insert into Userinfo (Userid) values ('5')");
    // A stored person's template, kept as bytes below so that any change to it can be seen.
    ASSERT_TRUE(SaveFeatureAsTemplateFile(folder.file("Template/5_0.fqt"), Finger(3)));
    const QByteArray stored = [&] {
        QFile f(folder.file("Template/5_0.fqt"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    TFrmEditUser& d = Open();
    d.L_bh->setText("5");   // a stored person's number, typed into a new entry
    scanner.Tap(Finger(1));
    scanner.Tap(Finger(1));
    d.EnrollFinger(0);
    EXPECT_EQ(BoxTexts(), QStringList({U8("输入的人员编号已经存在，请重新输入！")}));
    // The number is refused before the scanner is asked for any image, so the two taps are still
    // unread.
    EXPECT_EQ(scanner.GetImageCalls, 0);

    d.L_bh->setText("6");
    // With a free number the enrolment goes through on the taps left over from the refusal.
    d.EnrollFinger(0);
    EXPECT_TRUE(d.FingerChecks[0]->isChecked());
    d.L_bh->setText("5");
    d.S_Exit->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // Abandoning the entry writes nothing for 6 or 5 and leaves the stored file exactly as it was.
    EXPECT_EQ(TemplateFolder(), QStringList({"5_0.fqt"}));
    QFile f(folder.file("Template/5_0.fqt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), stored);
}

TEST_F(PersonEditor, MismatchTimeOutAndExitDuringAnEnrolment)
{
    TFrmEditUser& d = Open();
    d.L_bh->setText("9");
    QStringList infos;
    // Records each prompt once as it changes and moves the tick without handling events.
    d.EnrolWait = [&](int ms) {
        if (infos.isEmpty() || infos.last() != d.L_Info->text()) infos << d.L_Info->text();
        AdvanceTestTick(ms);
    };
    scanner.Tap(Finger(1));
    // Two different fingers make the comparison fail. The enrolment then asks again, and with no
    // taps left it times out.
    scanner.Tap(Finger(2));
    d.EnrollFinger(0);
    EXPECT_EQ(infos, QStringList({U8("请按手指..."), U8("请再按手指..."), U8("两次手指比对失败，需要重新登记！"),
                                  U8("请按手指...")}));
    EXPECT_EQ(d.L_Info->text(), U8("登记超时！"));
    // After the time-out the pages are usable again and the finger stays unenrolled.
    EXPECT_TRUE(d.PageControl1->isEnabled());
    EXPECT_FALSE(d.FingerChecks[0]->isChecked());

    // Exit while the scanner waits for a finger ends the enrolment without a file.
    int waits = 0;
    d.EnrolWait = [&](int ms) {
        AdvanceTestTick(ms);
        // The 50th wait clicks Exit, while the scanner is still waiting for a finger.
        if (++waits == 50) d.S_Exit->click();
    };
    d.EnrollFinger(0);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(scanner.CloseCalls, 1);
    EXPECT_TRUE(TemplateFolder().isEmpty());
}

TEST_F(PersonEditor, WithoutAScannerTheFingerPageIsHidden)
{
    // No device: the finger page is hidden, the save still works, and the scanner is never opened
    // or closed.
    scanner.Devices = 0;
    TFrmEditUser& d = Open();
    EXPECT_FALSE(d.PageControl1->isTabVisible(1));
    EXPECT_EQ(d.L_Info->text(), U8("指纹仪未连接！"));
    d.L_bh->setText("1");
    d.L_xm->setText("Nobody");
    boxes.answers = {IDNO};
    d.S_OK->click();   // the rest works
    EXPECT_EQ(Scalar("Select Name from Userinfo where Userid='1'").toString(), "Nobody");
    EXPECT_EQ(scanner.OpenCalls, 0);
    EXPECT_EQ(scanner.CloseCalls, 0);

    scanner.Devices = 1;
    // A device whose opening fails also hides the page, and closing the dialog does not close a
    // scanner that never opened.
    scanner.OpenResult = ScannerOpenFailed;
    TFrmEditUser& e = Open();
    EXPECT_FALSE(e.PageControl1->isTabVisible(1));
    e.reject();
    EXPECT_EQ(scanner.CloseCalls, 0);

    // With no scanner interface set, the page is hidden as well.
    SetScanner(nullptr);   // no library at all
    TFrmEditUser& f = Open();
    EXPECT_FALSE(f.PageControl1->isTabVisible(1));
}
