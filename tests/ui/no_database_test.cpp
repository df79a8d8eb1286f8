// The window without its database: every command either works without it or says
// so once, in the program's words with the start's reason, never in the driver's.
#include "ui/GuiTestSupport.h"
#include "ui/window/UnitMain.h"
#include "ui/dialogs/DialogExec.h"

#include "core/UnitDM.h"
#include "core/SysParam.h"
#include "terminal/LinkLayer.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>

namespace {

const QString kBadDatabase = "[SYSCONTROL]\nDBConnection=Provider=QSQLITE;Data Source=/nonexistent-horvane/no/Att2003.db\n";

TEST(NoDatabase, EveryCommandThatNeedsItSaysSoOnceInTheProgramsWords)
{
    TAppFolder folder;
    folder.write("RODedir.dat", kBadDatabase);
    TMessageBoxRecorder boxes;
    const QString savedPwd = AdminPwd;
    AdminPwd.clear();
    TFrmMain w;
    ASSERT_TRUE(w.FormCreate(folder.path()));
    ASSERT_FALSE(w.DBConnected);
    w.show();
    QCoreApplication::processEvents();
    // Each command tries the database again and, while it still does not open, says why
    // as the start did, not merely that it should be set again.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const QString atStart = boxes.boxes[0].text;
    ASSERT_EQ(atStart, QString::fromUtf8("数据库连接失败，请重新配置数据库！\n数据库所在的文件夹不存在：/nonexistent-horvane/no"));
    boxes.boxes.clear();

    QStringList shown;
    SetDialogExecHook([&](QDialog& d) {
        shown << d.objectName();
        return int(QDialog::Rejected);
    });
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    watchdog.start(50);
    // These do their work without the database; every other command needs it.
    const QStringList withoutDatabase{"S_blue", "S_Black", "S_Silver", "S_BaseSet", "S_OP", "S_DB",
                                      "S_Exit", "S_End",   "S_All",   "S_Other",  "S_AllU", "S_NoneU"};
    auto* memo = w.findChild<QPlainTextEdit*>("cx_info");
    QStringList faults;
    int refused = 0;
    // The ribbon's tabs first: showing one reads nothing of its own accord.
    auto* ribbon = w.findChild<QTabWidget*>("dxRibbon1");
    for (int i = ribbon->count() - 1; i >= 0; --i) ribbon->setCurrentIndex(i);
    for (const TRecordedBox& b : boxes.boxes) faults << "tab change: " + b.text;
    for (QAction* a : w.findChildren<QAction*>(QRegularExpression("^S_"))) {
        if (a->objectName() == "S_Exit" || a->objectName() == "S_DB") continue;
        if (a->associatedObjects().isEmpty()) continue;   // a placeholder shown nowhere
        boxes.boxes.clear();
        shown.clear();
        memo->clear();
        a->setEnabled(true);   // a popup's item too, as if its menu had been opened
        a->trigger();
        for (int i = 0; i < 20 && (Busy || PortBusy); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QStringList texts;
        for (const TRecordedBox& b : boxes.boxes) texts << b.text;
        const QString name = a->objectName();
        if (withoutDatabase.contains(name)) {
            if (texts.size() > 1 || texts.join(' ').contains(QRegularExpression("(?i)driver|database not open")))
                faults << name + ": " + texts.join(" | ");
            continue;
        }
        ++refused;
        if (texts != QStringList{atStart} || !shown.isEmpty() || !memo->toPlainText().isEmpty())
            faults << name + ": boxes [" + texts.join(" | ") + "] dialogs [" + shown.join(", ") + "] memo ["
                          + memo->toPlainText() + "]";
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    EXPECT_GT(refused, 30);
    SetDialogExecHook({});
    AdminPwd = savedPwd;
    DM->Close();
}

}  // namespace
