// Shutdown keys, the database command, colour schemes, tab switching and the
// terminal-family profile of the main window.
#include "ui/window/MainControllers.h"
#include "platform/SystemReason.h"
#include "ui/dialogs/settings/UnitBaseSet.h"
#include "ui/dialogs/settings/UnitDBConnect.h"
#include "ui/GuiTestSupport.h"

#include "core/gui/ColorScheme.h"
#include "core/gui/UnitSetpwd.h"
#include "core/UnitDM.h"

#include <QAction>
#include <QCoreApplication>
#include <QListView>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <functional>
#include <QFrame>
#include <QStackedWidget>
#include <QTableView>
#include <QTabWidget>
#include <QTimer>

namespace {

// A settings text whose only key points the database at a folder that cannot exist, so every start
// here takes the failed-database path and raises one notice, which Start then clears.
const QString kBadDatabase = "[SYSCONTROL]\nDBConnection=Provider=QSQLITE;Data Source=/nonexistent-horvane/no/Att2003.db\n";

// Each test gets its own application folder and a recorder of message boxes. The window is made
// only by Start, so a test can write its own settings before the window reads them.
struct WindowFixture : ::testing::Test {
    TAppFolder folder;
    TMessageBoxRecorder boxes;
    std::unique_ptr<TFrmMain> w;
    // Saved at construction and put back by the destructor, because Start clears the global
    // password so that no login is asked for.
    QString savedPwd = AdminPwd;

    // The order matters. The settings file is written before the window exists, because FormCreate
    // reads it from the folder. The recorder is cleared only after the showing's events have run,
    // so a test counts only the boxes its own actions raise.
    void Start(const QString& settings = kBadDatabase)
    {
        AdminPwd.clear();
        folder.write("RODedir.dat", settings);
        w = std::make_unique<TFrmMain>();
        w->FormCreate(folder.path());
        w->show();
        QCoreApplication::processEvents();
        boxes.boxes.clear();
    }
    // Undoes global state that a test may change: the prompt hook set by the database cases, the
    // administrator password, and the database left open by DM.
    ~WindowFixture() override
    {
        SetPromptDataSourceHook({});
        if (w) w->hide();
        AdminPwd = savedPwd;
        DM->Close();
    }
    // The keys of one section in file order.
    QStringList Keys(const QString& section) const
    {
        QStringList keys;
        bool inside = false;
        // Reads the file afresh on each call. A header line sets `inside` only for the named
        // section, compared without case, so equal keys in other sections and key lines before any
        // header are not counted. For "[System]\nStyle=Silver" and "system" the result is
        // {"Style"}.
        for (const QString& line : folder.read("RODedir.dat").split('\n')) {
            const QString t = line.trimmed();
            if (t.startsWith('[')) inside = t.compare("[" + section + "]", Qt::CaseInsensitive) == 0;
            else if (inside && t.contains('=')) keys << t.left(t.indexOf('='));
        }
        return keys;
    }
};

// Cancelling the exit question makes close return false and keeps the window shown. The file stays
// the same to the byte, so nothing is written before the answer.
TEST_F(WindowFixture, CloseCancelledWritesNothing)
{
    Start(kBadDatabase + "[System]\nStyle=Silver\n");
    const QString before = folder.read("RODedir.dat");
    // The recorder answers the single box with the cancel code; that box's text, caption and flags
    // are checked after it.
    boxes.answers = {IDCANCEL};
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("确定要退出通讯软件吗？"));
    EXPECT_EQ(boxes.boxes[0].caption, MsgCaption2);
    EXPECT_EQ(boxes.boxes[0].flags, 0x21u);
    EXPECT_EQ(folder.read("RODedir.dat"), before);
}

TEST_F(WindowFixture, CloseWritesTheExitKeysInOrder)
{
    Start();
    Find<QAction>(*w, "S_Black")->trigger();
    EXPECT_TRUE(w->close());
    EXPECT_EQ(boxes.boxes.size(), 1u);
    // Keys gives the file's line order, so this checks the order in which the close writes the
    // System keys, with LastRunTime first, and not merely that they are there.
    EXPECT_EQ(Keys("System"),
              QStringList({"LastRunTime", "Language", "FormWidth", "FormHeight", "Style", "ViewAlign", "ViewLength"}));
    IniFile ini(folder.file("RODedir.dat"));
    // The default "x" tells an empty value apart from a missing key: no language was chosen, so
    // the key is written empty.
    EXPECT_EQ(ini.readString("System", "Language", "x"), "");
    EXPECT_EQ(ini.readInteger("System", "FormWidth", -1), w->width());
    EXPECT_EQ(ini.readInteger("System", "FormHeight", -1), w->height());
    // With no Chinese language chosen, the SYSCONTROL Language key is "2", the same value the next
    // test expects for English.
    EXPECT_EQ(ini.readString("SYSCONTROL", "Language"), "2");
    EXPECT_EQ(ini.readString("System", "Style"), "Black");
    EXPECT_EQ(ini.readString("System", "ViewAlign"), "alLeft");
    EXPECT_EQ(ini.readInteger("System", "ViewLength", -1), Find<QListView>(*w, "cxListView1")->width());
    EXPECT_TRUE(QDateTime::fromString(ini.readString("System", "LastRunTime"), "yyyy-MM-dd HH:mm:ss").isValid());
    EXPECT_TRUE(ini.readString("SYSCONTROL", "DBConnection").contains("nonexistent-horvane"));   // kept
}

TEST_F(WindowFixture, ChineseInAnyCaseIsTheUsbToolsLanguageOne)
{
    // Trace: for "chinese" the combo shows "chinese" and the close writes SYSCONTROL Language=1;
    // for "English" it writes 2. The System key keeps the name as it was typed, lower case
    // included.
    for (const auto& [name, expected] : {std::pair{"chinese", "1"}, std::pair{"English", "2"}}) {
        // The combo offers a language only when a file of that name exists, and one key is enough.
        folder.write(QString(name) + ".ini", "[LanguageOptions]\nPageCode=0\n");
        // Each pass calls Start again, and replacing w destroys the previous window.
        Start(kBadDatabase + "[System]\nLanguage=" + name + "\n");
        ASSERT_EQ(Find<QComboBox>(*w, "C_Language")->currentText(), name);
        EXPECT_TRUE(w->close());
        EXPECT_EQ(IniFile(folder.file("RODedir.dat")).readString("SYSCONTROL", "Language"), expected) << name;
        EXPECT_EQ(IniFile(folder.file("RODedir.dat")).readString("System", "Language"), name);
    }
}

// Every save of the settings file that fails is told alike, whichever dialog saved: the
// language file's words around the file and the system's reason, with the warning icon.
// The close goes on after its box.
TEST_F(WindowFixture, EverySettingsSaveThatFailsIsToldAlike)
{
    // A database file is made once and closed, so that the database-command case below has a
    // string that opens.
    const QString good = "Provider=QSQLITE;Data Source=" + folder.file("New.db");
    ASSERT_TRUE(DM->Open(good));
    DM->Close();
    struct Case {
        const char* name;
        std::function<void()> save;
    };
    // Each case writes the settings file a different way: the settings dialog's OK, the password
    // dialog's OK with matching entries, the database command with a string that opens, and the
    // close.
    const Case cases[] = {
        {"settings dialog", [] { TFrmBaseSet(TCommSettingsHooks{}).S_OKClick(); }},
        {"password dialog",
         [] {
             TFrmSetPwd dlg;
             dlg.NewPass->setText("new");
             dlg.RePass->setText("new");
             dlg.S_OKClick();
         }},
        {"database connection",
         [&] {
             SetPromptDataSourceHook([good](const QString&) { return good; });
             w->Settings().S_DBClick();
         }},
        {"close", [&] { EXPECT_TRUE(w->close()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        // The window has already started from the real file. Putting a folder of the same name in
        // its place makes every later write of it fail with EISDIR.
        ASSERT_TRUE(QFile::remove(folder.file("RODedir.dat")));
        ASSERT_TRUE(QDir(folder.path()).mkdir("RODedir.dat"));
        c.save();
        ASSERT_FALSE(boxes.boxes.empty());
        const TRecordedBox& box = boxes.boxes.back();
        EXPECT_EQ(box.flags, 0x30u);
        // The system's reason in the one form of the database notices.
        EXPECT_EQ(box.text, QString::fromUtf8("保存设置失败：") + folder.file("RODedir.dat") + QString::fromUtf8("（") +
                                SystemReason(EISDIR) + QString::fromUtf8("）"));
        // Removing the folder lets the next pass's Start write the file again.
        ASSERT_TRUE(QDir(folder.path()).rmdir("RODedir.dat"));
    }
}

TEST_F(WindowFixture, DatabaseStringIsKeptOnlyWhenItOpens)
{
    Start();
    const QString before = folder.read("RODedir.dat");
    const QString oldConn = DBConnStr;

    // Cancelled: nothing happens. OK on the same string tries it again and tells why it
    // still does not open, saving nothing.
    SetPromptDataSourceHook([](const QString&) { return QString(); });
    w->Settings().S_DBClick();
    EXPECT_TRUE(boxes.boxes.empty());
    // Returning the current string counts as OK on the same string. It is tried again, fails with
    // one box, and the file is left unchanged.
    SetPromptDataSourceHook([](const QString& current) { return current; });
    w->Settings().S_DBClick();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QString::fromUtf8("数据库连接失败，请重新配置数据库！\n")));
    EXPECT_EQ(folder.read("RODedir.dat"), before);
    boxes.boxes.clear();

    // A new string that does not open changes neither the global connection string nor the file,
    // and the program is not asked to end.
    SetPromptDataSourceHook([](const QString&) { return QString("Provider=QSQLITE;Data Source=/nonexistent-horvane/x/y.db"); });
    w->Settings().S_DBClick();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The program's words, then why.
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QString::fromUtf8("数据库连接失败，请重新配置数据库！\n")));
    EXPECT_TRUE(boxes.boxes[0].text.contains("/nonexistent-horvane/x")) << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(DBConnStr, oldConn);
    EXPECT_EQ(folder.read("RODedir.dat"), before);
    EXPECT_FALSE(w->TerminateRequested());
}

TEST_F(WindowFixture, DatabaseStringThatOpensIsSavedAndEndsTheProgram)
{
    const QString good = "Provider=QSQLITE;Data Source=" + folder.file("New.db");
    ASSERT_TRUE(DM->Open(good));
    DM->Close();
    Start();
    // A string that opens is stored in the global and in the file, and the program is asked to
    // end. The close that follows therefore asks nothing, and the box count stays at one.
    SetPromptDataSourceHook([good](const QString&) { return good; });
    w->Settings().S_DBClick();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("数据库设置成功，需要重新登录软件！"));
    EXPECT_EQ(DBConnStr, good);
    EXPECT_EQ(IniFile(folder.file("RODedir.dat")).readString("SYSCONTROL", "DBConnection"), good);
    EXPECT_TRUE(w->TerminateRequested());
    EXPECT_TRUE(w->close());   // no exit question on this path
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(WindowFixture, ColourSchemesByExactName)
{
    Start();
    struct Case { const char* style; const char* scheme; QRgb panel3; const char* button; };
    // Style names match exactly: "black" in lower case and the empty name both fall back to Blue
    // and check its button.
    const Case cases[] = {
        {"Black", "Black", qRgb(0x33, 0x32, 0x34), "S_Black"},
        {"Silver", "Silver", qRgb(0xB5, 0xBA, 0xBE), "S_Silver"},
        {"black", "Blue", qRgb(0xC2, 0xD9, 0xFB), "S_blue"},
        {"", "Blue", qRgb(0xC2, 0xD9, 0xFB), "S_blue"},
    };
    for (const Case& c : cases) {
        w->ApplyColorScheme(c.style);
        EXPECT_EQ(w->ColorSchemeName(), c.scheme) << c.style;
        EXPECT_EQ(Find<QFrame>(*w, "Panel3")->palette().color(QPalette::Window).rgb(), c.panel3) << c.style;
        EXPECT_TRUE(Find<QAction>(*w, c.button)->isChecked()) << c.style;
        EXPECT_EQ(ActiveColorScheme().Name, c.scheme);
        // The sheet (a resource) is loaded and carries the scheme's colours.
        EXPECT_TRUE(w->styleSheet().contains("QTabWidget#dxRibbon1")) << c.style;
        EXPECT_TRUE(w->styleSheet().contains(ActiveColorScheme().Panel3.name())) << c.style;
        // The sheet's placeholder must be replaced by the colour and not left in the text.
        EXPECT_FALSE(w->styleSheet().contains("{panel3}")) << c.style;
    }
    // Triggering a scheme's action applies it in the same way as ApplyColorScheme.
    Find<QAction>(*w, "S_Silver")->trigger();
    EXPECT_EQ(w->ColorSchemeName(), "Silver");
}

TEST_F(WindowFixture, TabsBringTheirViewsToFront)
{
    Start();
    const QWidget* views[] = {Find<QPlainTextEdit>(*w, "cx_info"), Find<QTableView>(*w, "cxGrid1"), Find<QWidget>(*w, "Panel2"), Find<QTableView>(*w, "cxGrid3")};
    // The tabs are set in a mixed order, so a view cannot pass only because it was shown last.
    // views is indexed by tab number.
    for (int tab : {3, 1, 2, 0}) {
        Find<QTabWidget>(*w, "dxRibbon1")->setCurrentIndex(tab);
        EXPECT_EQ(Find<QStackedWidget>(*w, "Panel1")->currentWidget(), views[tab]) << tab;
        // No tab starts the monitoring timer.
        EXPECT_FALSE(w->Monitoring().Timer1->isActive());
    }
}

TEST_F(WindowFixture, TerminalFamilyProfileShowsAndHidesCommandsAndColumns)
{
    Start();
    // Hidden commands by family; columns: card (2), fingerprints 1-2 (16-17), 3-10 (18-25).
    struct Case { int type; QStringList hidden; bool card, fp12, fp310, logs; };
    // Column indices are zero-based: 1, 15 and 24 are columns 2, 16 and 25 of the comment above.
    const QStringList none;
    // Type 42 is outside the listed families. As with 6, no command is hidden, but fingerprint
    // columns 3-10 and the log commands stay hidden.
    const Case cases[] = {
        {0, {"S_SetRing", "S_SetGroup", "S_Message", "S_Status", "S_OpenDoor", "S_Setlan", "S_AttPic"}, false, true, false, false},
        {1, {"S_SetRing", "S_SetGroup", "S_Message", "S_Status", "S_OpenDoor", "S_AttPic"}, false, true, false, false},
        {2, {"S_SetGroup", "S_Message", "S_Status", "S_AttPic"}, true, true, false, false},
        {3, {"S_Status", "S_AttPic"}, true, true, false, false},
        {4, {"S_DownFP", "S_Status", "S_AttPic"}, true, false, false, false},
        {5, {"S_SetGroup", "S_AttPic"}, true, true, true, true},
        {6, none, true, true, true, false},
        {7, {"S_SetRing", "S_SetGroup", "S_Message", "S_DownFP", "S_Status", "S_AttPic"}, true, false, false, false},
        {8, {"S_ClearMG", "S_Message", "S_SetRing", "S_AttPic", "S_Status"}, true, true, false, false},
        {9, {"S_ClearMG", "S_Message", "S_SetRing", "S_AttPic", "S_Status"}, true, true, false, false},
        {42, none, true, true, false, false},
    };
    // Only these actions are checked for visibility.
    const QStringList profiled{"S_SetRing", "S_SetGroup", "S_Message", "S_Status", "S_OpenDoor",
                               "S_Setlan", "S_DownFP", "S_AttPic", "S_ClearMG"};
    // SysParam is global, so its type is saved and put back after the loop for later tests.
    const int saved = SysParam.DeviceType;
    for (const Case& c : cases) {
        SysParam.DeviceType = c.type;
        // The profile is applied again for each type without a restart, so each profile must also
        // show what an earlier one hid.
        w->ApplyDeviceTypeProfile();
        for (const QString& name : profiled)
            EXPECT_EQ(w->findChild<QAction*>(name)->isVisible(), !c.hidden.contains(name)) << c.type << " " << name.toStdString();
        EXPECT_EQ(w->Terminals().Tools->S_DownLoadLog->isVisible(), c.logs) << c.type;
        EXPECT_EQ(w->Terminals().Tools->S_ListLog->isVisible(), c.logs) << c.type;
        EXPECT_EQ(!Find<QTableView>(*w, "cxGrid2")->isColumnHidden(1), c.card) << c.type;
        EXPECT_EQ(!Find<QTableView>(*w, "cxGrid2")->isColumnHidden(15), c.fp12) << c.type;
        EXPECT_EQ(!Find<QTableView>(*w, "cxGrid2")->isColumnHidden(24), c.fp310) << c.type;
    }
    SysParam.DeviceType = saved;
}

TEST_F(WindowFixture, EveryNamedCommandIsThereWithItsCaption)
{
    Start();
    // Captions are compared whole, including their runs of inner spaces.
    const std::pair<const char*, const char*> commands[] = {
        {"S_ReadNewRec", "读取  新记录"}, {"S_ReadRec", "读取   全部记录"}, {"S_SetGroup", "时段/组 设置"},
        {"S_DelU2", "从设备删除人员"}, {"S_Export", "导出记录"}, {"S_DB", "设置数据库连接"}, {"S_Exit", "退出系统"},
        {"S_blue", "Blue"}, {"S_ListLog", "查看日志"}};
    for (const auto& [name, caption] : commands) {
        auto* a = w->findChild<QAction*>(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a->text(), QString::fromUtf8(caption)) << name;
    }
    // Commands wait for what they need (a selected person); this unit's own work.
    EXPECT_TRUE(w->Staff().S_Backup->isEnabled());
    // Nothing is selected in a fresh window, so modifying a person is disabled while the backup
    // and database commands are enabled.
    EXPECT_FALSE(w->Staff().View->S_ModifyU->isEnabled());
    EXPECT_TRUE(w->Settings().S_DB->isEnabled());
    EXPECT_TRUE(w->Settings().S_OP->isEnabled());
    EXPECT_FALSE(Find<QToolButton>(*w, "SP_Stop")->isEnabled());
    // The fixture's default settings name no language, so the combo has no current item.
    EXPECT_EQ(Find<QComboBox>(*w, "C_Language")->currentIndex(), -1);
    // The first top-level item of the terminal tree starts with five children.
    EXPECT_EQ(Find<QTreeWidget>(*w, "cxTreeView2")->topLevelItem(0)->childCount(), 5);
}

} // namespace
