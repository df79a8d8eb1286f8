// The rights dialogs over a new database: the tree of the five areas with a person's
// rights, the area rules of the check marks, OK for several persons, and the copy with
// its questions, its read-only view and its refusals.
#include "ui/Screenshot.h"
#include "fakes/TestClock.h"
#include "core/WriteGroups.h"
#include "ui/window/StaffView.h"
#include "ui/TermListFixture.h"
#include "ui/dialogs/staff/UnitCopyPower.h"
#include "ui/dialogs/staff/UnitSetPower.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QValidator>
#include <algorithm>

namespace {

struct PowerFixture : TermListFixture {
    PowerFixture()
    {
        AddTerminal("1", "Gate", 1, 1, "", 0);
        AddTerminal("2", "Hall", 2, 1, "", 0);
        AddTerminal("10", "Yard", 10, 1, "", 2);
        AddTerminal("9", "Far", 9, 1, "", 7);
        Exec("Insert into Userinfo (Userid, Name, Groupid, UserFlag) values ('100','A',3,1), ('200','B',0,0), "
             "('300','C',0,0)");
        Exec("Insert into UserPower (Userid, ClientNumber, PowerFlag) values ('100','1',3), ('100','10',0), "
             "('200','2',1), ('200','9',0)");
    }
    QStringList Rights(const QString& userid)
    {
        QStringList out;
        QSqlQuery q(DM->Database());
        q.prepare("Select ClientNumber, PowerFlag from UserPower where Userid=? order by ClientNumber");
        q.addBindValue(userid);
        q.exec();
        while (q.next()) out << q.value(0).toString() + ":" + q.value(1).toString();
        return out;
    }
    static QTreeWidgetItem* Area(TFrmSetPower& d, int k) { return d.cxTreeView1->topLevelItem(k); }
    static bool Checked(QTreeWidgetItem* node) { return node->checkState(0) == Qt::Checked; }
};

TEST_F(PowerFixture, TheTreeShowsTheAreasWithThePersonsRightsAndAreasUnchecked)
{
    TFrmSetPower d(*DM, {"100"});
    d.LoadForSelection();
    d.show();
    ASSERT_EQ(d.cxTreeView1->topLevelItemCount(), 5);
    EXPECT_EQ(Area(d, 0)->text(0), U("第1组"));
    ASSERT_EQ(Area(d, 0)->childCount(), 2);
    EXPECT_EQ(Area(d, 0)->child(0)->text(0), "1[Gate]");
    EXPECT_TRUE(Checked(Area(d, 0)->child(0)));
    EXPECT_FALSE(Checked(Area(d, 0)->child(1)));
    EXPECT_TRUE(Checked(Area(d, 2)->child(0)));
    EXPECT_FALSE(Checked(Area(d, 0)));   // loading leaves the areas alone
    EXPECT_EQ(d.CheckedTerminals(), QStringList({"1", "10"}));
    Snapshot(d, "setpower");

    // Several persons selected: nothing checked.
    TFrmSetPower several(*DM, {"100", "200"});
    several.LoadForSelection();
    EXPECT_TRUE(several.CheckedTerminals().isEmpty());
}

// The rights dialog names the five groups as the terminal tree does, in both languages.
TEST_F(PowerFixture, TheAreasAreTheTerminalTreesGroups)
{
    for (const auto& [language, first] : {std::pair{"Chinese", U("第1组")}, std::pair{"English", QString("Group 1")}}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(folder.UseShippedLanguage(language));
        TFrmSetPower d(*DM, {"100"});
        d.LoadForSelection();
        d.show();
        EXPECT_EQ(Area(d, 0)->text(0), first);
        Snapshot(d, language[0] == 'C' ? "rights-groups" : "rights-groups-english");
    }
}

TEST_F(PowerFixture, TheAreaMarksFollowTheirTerminals)
{
    TFrmSetPower d(*DM, {});
    d.LoadPowerTree(QString());
    QTreeWidgetItem* area = Area(d, 0);
    QTreeWidgetItem* t1 = area->child(0);
    QTreeWidgetItem* t2 = area->child(1);
    const struct {
        QTreeWidgetItem* toggled;
        bool area, t1, t2;
    } steps[] = {
        {t1, true, true, false},     // checking a terminal checks its area
        {t2, true, true, true},
        {t1, true, false, true},     // another one stays checked: the area too
        {t2, false, false, false},   // the last one: the area goes
        {area, true, true, true},    // an area checks all its terminals
        {area, false, false, false}, // ... and unchecks them
    };
    for (const auto& s : steps) {
        d.ToggleNodeState(s.toggled);
        EXPECT_EQ(Checked(area), s.area);
        EXPECT_EQ(Checked(t1), s.t1);
        EXPECT_EQ(Checked(t2), s.t2);
    }
    EXPECT_FALSE(Checked(Area(d, 2)));
}

TEST_F(PowerFixture, OkGivesEverySelectedPersonExactlyTheCheckedTerminals)
{
    TFrmSetPower d(*DM, {"100", "200", "300"});
    d.LoadForSelection();
    d.ToggleNodeState(Area(d, 0)->child(0));
    d.ToggleNodeState(Area(d, 2)->child(0));
    d.S_OK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(Rights("100"), QStringList({"1:0", "10:0"}));
    EXPECT_EQ(Rights("200"), QStringList({"1:0", "10:0", "9:0"}));   // 9 is in no area shown
    EXPECT_EQ(Rights("300"), QStringList({"1:0", "10:0"}));

    // A refused write is shown, changes nobody, and the dialog stays.
    Exec("Create trigger RefuseRight before insert on UserPower when NEW.ClientNumber='10' "
         "begin select raise(abort, 'refused'); end");
    TFrmSetPower again(*DM, {"300"});
    again.LoadForSelection();
    again.ToggleNodeState(Area(again, 0));
    again.show();
    again.S_OK->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains("refused"));
    EXPECT_FALSE(again.isHidden());
    EXPECT_EQ(Rights("300"), QStringList({"1:0", "10:0"}));
}

// Many persons are saved in groups, each committed on its own: a group refused leaves its
// persons as they were, and the line says how many were saved before it.
TEST_F(PowerFixture, AGroupRefusedTellsHowManyPersonsWereSaved)
{
    // The clock moves a group's time at each look: the first part of 500 persons is a
    // group of its own, committed before the next part is refused.
    TSteppingClock clock(TWriteGroups::HoldMs);
    QStringList ids;
    for (int i = 0; i < 520; ++i) ids << QString::number(7000 + i);
    Exec("Insert into Userinfo (Userid, Name) select 7000 + value, 'P' from "
         "(with recursive n(value) as (select 0 union all select value + 1 from n where value < 519) select value from n)");
    Exec("Create trigger RefuseLast before insert on UserPower when NEW.Userid='7519' "
         "begin select raise(abort, 'refused'); end");
    TFrmSetPower d(*DM, ids);
    d.LoadForSelection();
    d.ToggleNodeState(Area(d, 0)->child(0));
    QString line;
    QObject::connect(&d, &TDialogBase::BusyWorkText, [&](const QString& text) { line = text; });
    d.show();
    d.S_OK->click();
    EXPECT_EQ(line, U("已保存 500 名人员的权限，其余 20 名人员的权限未改变"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains("refused"));
    EXPECT_EQ(Rights("7000"), QStringList({"1:0"}));
    EXPECT_EQ(Rights("7519"), QStringList());
}

TEST_F(PowerFixture, CopyAsksCopiesAndRefusesAnUnknownSource)
{
    TFrmCopyPower d(*DM, {"200", "100", "300"});
    d.show();
    d.E_UID->setText("");
    d.S_OK->click();
    d.SpeedButton1->click();
    EXPECT_TRUE(boxes.boxes.empty());

    // Letters cannot be typed or pasted; at most ten digits.
    for (const auto& [text, state] : {std::pair{"12a", QValidator::Invalid}, std::pair{"1 2", QValidator::Invalid},
                                      std::pair{"12345678901", QValidator::Invalid},
                                      std::pair{"0123456789", QValidator::Acceptable}}) {
        QString t = text;
        int pos = 0;
        EXPECT_EQ(d.E_UID->validator()->validate(t, pos), state) << text;
    }
    EXPECT_EQ(d.E_UID->maxLength(), 10);
    d.E_UID->setText("100");

    // The view shows the source's rights and cannot save them.
    bool viewed = false;
    SetDialogExecHook([&](QDialog& dialog) {
        auto& view = dynamic_cast<TFrmSetPower&>(dialog);
        viewed = true;
        EXPECT_FALSE(view.S_OK->isEnabled());
        EXPECT_EQ(view.CheckedTerminals(), QStringList({"1", "10"}));
        view.S_OKClick();
        return int(QDialog::Rejected);
    });
    d.SpeedButton1->click();
    EXPECT_TRUE(viewed);
    EXPECT_EQ(Rights("300"), QStringList());

    boxes.answers = {IDCANCEL};
    d.S_OK->click();
    EXPECT_EQ(boxes.boxes.back().text, U("确定要复制选择人员的功能权限吗？"));
    EXPECT_EQ(Rights("200"), QStringList({"2:1", "9:0"}));

    boxes.boxes.clear();
    d.S_OK->click();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, U("复制选择人员的功能权限完成！"));
    EXPECT_EQ(d.PB_->value(), 3);
    EXPECT_EQ(Rights("200"), QStringList({"1:3", "10:0", "9:0"}));
    EXPECT_EQ(Rights("300"), QStringList({"1:3", "10:0"}));
    EXPECT_EQ(Scalar("Select Groupid || '/' || UserFlag from Userinfo where Userid='300'").toString(), "3/1");
    EXPECT_EQ(d.result(), QDialog::Accepted);

    TFrmCopyPower unknown(*DM, {"200"});
    unknown.E_UID->setText("999");
    boxes.boxes.clear();
    unknown.S_OK->click();
    unknown.SpeedButton1->click();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    for (const TRecordedBox& b : boxes.boxes) EXPECT_EQ(b.text, U("输入的人员编号不存在，请检查！"));
}

// OK in either dialog writes the rights of thousands of persons: the window answers
// between persons, under the busy cursor, and the dialog cannot be closed or pressed
// again until the writing is done.
TEST_F(PowerFixture, WritingTheRightsPumpsEventsAndHoldsTheDialog)
{
    struct Seen {
        bool pumped = false, busyCursor = false, okEnabled = true, exitEnabled = true, visibleAfterClose = false;
        int progress = -1;
    };
    // Every pass of the event loop while the work runs; the first one tries to close.
    auto watch = [](QDialog& d, QPushButton* ok, QPushButton* exit, QProgressBar* progress, Seen* seen) {
        auto* pass = new QTimer(&d);
        QObject::connect(pass, &QTimer::timeout, &d, [&d, ok, exit, progress, seen] {
            if (progress) seen->progress = std::max(seen->progress, progress->value());
            if (seen->pumped) return;
            seen->pumped = true;
            seen->busyCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            seen->okEnabled = ok->isEnabled();
            seen->exitEnabled = exit->isEnabled();
            d.reject();   // Escape or the close box
            seen->visibleAfterClose = d.isVisible();
        });
        pass->start(0);
    };
    {
        SCOPED_TRACE("Set rights");
        TFrmSetPower d(*DM, {"100", "200", "300"});
        d.LoadForSelection();
        d.ToggleNodeState(Area(d, 0));
        d.show();
        Seen seen;
        watch(d, d.S_OK, d.S_Exit, nullptr, &seen);
        d.S_OK->click();
        EXPECT_TRUE(seen.pumped);
        EXPECT_TRUE(seen.busyCursor);
        EXPECT_FALSE(seen.okEnabled);
        EXPECT_FALSE(seen.exitEnabled);
        EXPECT_TRUE(seen.visibleAfterClose);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_FALSE(QApplication::overrideCursor());
        EXPECT_EQ(Rights("300"), QStringList({"1:0", "2:0"}));
    }
    {
        SCOPED_TRACE("Copy rights");
        TFrmCopyPower d(*DM, {"200", "300"});
        d.E_UID->setText("100");
        d.show();
        Seen seen;
        watch(d, d.S_OK, d.S_Exit, d.PB_, &seen);
        d.S_OK->click();
        EXPECT_TRUE(seen.pumped);
        EXPECT_TRUE(seen.busyCursor);
        EXPECT_FALSE(seen.okEnabled);
        EXPECT_FALSE(seen.exitEnabled);
        EXPECT_TRUE(seen.visibleAfterClose);
        EXPECT_GE(seen.progress, 1);   // the bar moves between persons
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(d.S_OK->isEnabled());
        EXPECT_TRUE(d.S_Exit->isEnabled());
        EXPECT_FALSE(QApplication::overrideCursor());
        EXPECT_EQ(Scalar("Select Groupid || '/' || UserFlag from Userinfo where Userid='300'").toString(), "3/1");
    }
}

TEST_F(PowerFixture, TheStaffViewOpensTheRightsDialogsOfTheSelectedPersons)
{
    ASSERT_TRUE(w->Staff().View->Dialogs().SetPower);
    ASSERT_TRUE(w->Staff().View->Dialogs().CopyPower);
    const auto one = w->Staff().View->Dialogs().SetPower(w.get(), {"100"});
    EXPECT_EQ(dynamic_cast<TFrmSetPower&>(*one).CheckedTerminals(), QStringList({"1", "10"}));
    const auto two = w->Staff().View->Dialogs().SetPower(w.get(), {"100", "200"});
    EXPECT_TRUE(dynamic_cast<TFrmSetPower&>(*two).CheckedTerminals().isEmpty());
    EXPECT_TRUE(dynamic_cast<TFrmCopyPower*>(w->Staff().View->Dialogs().CopyPower(w.get(), {"200"}).get()));
}

}   // namespace
