// The communication settings dialog: what OK stores, writes and applies, the values it
// refuses, and Cancel.
#include "ui/GuiTestSupport.h"
#include "ui/Screenshot.h"
#include "ui/dialogs/settings/UnitBaseSet.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

namespace {

struct BaseSetTest : ::testing::Test {
    TAppFolder folder;
    TMessageBoxRecorder boxes;
    // SysParam is global: the fixture clears it and the destructor restores this copy, so the
    // dialog's values come from the settings file alone.
    TSysParam saved = SysParam;
    QList<int> timeouts, ports;
    QList<bool> speech;
    bool listens = true;
    std::unique_ptr<TFrmBaseSet> dlg;

    BaseSetTest()
    {
        SysParam = {};
        // The file holds keys the dialog must keep, spread over two sections, plus a serial
        // timeout of 2 that the dialog shows.
        folder.write("RODedir.dat", "[SYSCONTROL]\nAdminPwd=secret-verifier\nCOM_RespTimeout=2\n"
                                    "DBConnection=Provider=QSQLITE;Data Source=x.db\n[System]\nStyle=Black\n");
        // The three hooks record the network timeout in milliseconds, each speech switch and each
        // server restart. The restart answers with listens, which one test sets to false to have
        // the port refused.
        dlg = std::make_unique<TFrmBaseSet>(TCommSettingsHooks{
            [this](int ms) { timeouts << ms; }, [this](bool on) { speech << on; },
            [this](int port) {
                ports << port;
                return listens;
            }});
        dlg->show();
    }
    ~BaseSetTest() override { SysParam = saved; }
};

TEST_F(BaseSetTest, OkWritesTheSixKeysAndNothingElse)
{
    Snapshot(*dlg, "baseset");
    EXPECT_EQ(dlg->E_ComOut->text(), "2");
    EXPECT_EQ(dlg->E_Port->text(), "5010");
    dlg->E_ComOut->setText("7");
    dlg->E_NetOut->clear();   // empty: 5
    dlg->CB1->setChecked(true);
    dlg->CB3->setChecked(true);
    dlg->S_OK->click();

    // Existing keys keep their places, and the serial timeout is updated where it stands. The five
    // other keys are appended at the end of SYSCONTROL, ahead of the System section.
    EXPECT_EQ(folder.read("RODedir.dat"),
              "[SYSCONTROL]\nAdminPwd=secret-verifier\nCOM_RespTimeout=7\n"
              "DBConnection=Provider=QSQLITE;Data Source=x.db\nNET_RespTimeout=5\nAutoDisconnect=1\nEnableTTS=0\n"
              "NETPort=5010\nAutoDelRec=1\n[System]\nStyle=Black\n");
    EXPECT_EQ(SysParam.COM_RespTimeout, 7u);
    EXPECT_TRUE(SysParam.AutoDisconnect);
    // The emptied network field counts as 5 seconds and reaches the hook as 5000.
    EXPECT_EQ(timeouts, QList<int>({5000}));
    // CB2 was not touched, so EnableTTS is written as 0 and the speech hook is not called.
    EXPECT_TRUE(speech.isEmpty());
    EXPECT_TRUE(ports.isEmpty());   // the port did not change: the server is left alone
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("基本参数设置完成！"));
    EXPECT_TRUE(dlg->isHidden());
}

TEST_F(BaseSetTest, ASettingsFileThatCannotBeWrittenIsToldWithoutTheCompletionBox)
{
    ASSERT_TRUE(QFile::remove(folder.file("RODedir.dat")));
    // A folder at the file's path makes the write fail, and the failure notice takes the place of
    // the completion box.
    ASSERT_TRUE(QDir().mkpath(folder.file("RODedir.dat")));   // a folder where the file was
    dlg->E_ComOut->setText("7");
    dlg->S_OK->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QString::fromUtf8("保存设置失败："))) << boxes.boxes[0].text.toStdString();
}

TEST_F(BaseSetTest, AChangedPortRestartsTheServerAndSpeechFollowsItsBox)
{
    dlg->E_Port->setText("6000");
    dlg->CB2->setChecked(true);
    dlg->S_OK->click();
    EXPECT_EQ(ports, QList<int>({6000}));
    EXPECT_EQ(speech, QList<bool>({true}));
    EXPECT_TRUE(timeouts.isEmpty());
    // The new port reaches the file as well as the restart hook.
    EXPECT_EQ(IniFile(folder.file("RODedir.dat")).readInteger("SYSCONTROL", "NETPort", 0), 6000);

    // A port that cannot be listened on is told; the settings stand.
    listens = false;
    dlg->show();
    dlg->E_Port->setText("7000");
    dlg->S_OK->click();
    EXPECT_EQ(SysParam.NETPort, 7000);
    EXPECT_EQ(boxes.boxes.back().text, QString::fromUtf8("端口7000无法监听！"));
}

TEST_F(BaseSetTest, ValuesOutOfRangeAreRefusedAndNothingIsStored)
{
    // Each value sits just outside its range: 0 and 11 for the 1 to 10 second serial timeout, 0
    // and 25 for the 1 to 20 second network timeout, and 0 and 65536 for the port.
    const struct {
        QLineEdit* edit;
        QString text;
        QString message;
    } cases[] = {
        {dlg->E_ComOut, "0", QString::fromUtf8("串口通讯超时时间必须在1到10秒之间！")},
        {dlg->E_ComOut, "11", QString::fromUtf8("串口通讯超时时间必须在1到10秒之间！")},
        {dlg->E_NetOut, "0", QString::fromUtf8("网络通讯超时时间必须在1到20秒之间！")},
        {dlg->E_NetOut, "25", QString::fromUtf8("网络通讯超时时间必须在1到20秒之间！")},
        {dlg->E_Port, "0", QString::fromUtf8("网络通讯端口必须在1到65535之间！")},
        {dlg->E_Port, "65536", QString::fromUtf8("网络通讯端口必须在1到65535之间！")},
    };
    const QString before = folder.read("RODedir.dat");
    for (const auto& c : cases) {
        dlg->FormShow();
        // Each case starts with FormShow and an empty recorder, so exactly one notice is counted
        // per click.
        boxes.boxes.clear();
        c.edit->setText(c.text);
        dlg->S_OK->click();
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.text.toStdString();
        EXPECT_EQ(boxes.boxes[0].text, c.message);
        EXPECT_FALSE(dlg->isHidden());
    }
    // After all six refusals, the file and SysParam are as they were.
    EXPECT_EQ(folder.read("RODedir.dat"), before);
    EXPECT_EQ(SysParam.COM_RespTimeout, 2u);
    EXPECT_EQ(SysParam.NETPort, 5010);
}

TEST_F(BaseSetTest, CancelChangesNothing)
{
    const QString before = folder.read("RODedir.dat");
    dlg->E_ComOut->setText("9");
    dlg->CB2->setChecked(true);
    // Cancel writes nothing and shows no box, and the speech hook stays uncalled even though CB2
    // was checked.
    dlg->S_Exit->click();
    EXPECT_EQ(folder.read("RODedir.dat"), before);
    EXPECT_EQ(SysParam.COM_RespTimeout, 2u);
    EXPECT_TRUE(speech.isEmpty());
    EXPECT_TRUE(boxes.boxes.empty());
}

}   // namespace
