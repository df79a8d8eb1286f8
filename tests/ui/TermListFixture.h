#pragma once
// A started main window over a new database in a fresh program folder, with helpers
// to seed FingerClient and read the terminal list back.
#include "ui/GuiTestSupport.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/widgets/TerminalList.h"
#include "ui/window/MainControllers.h"

#include "core/UnitDM.h"
#include "terminal/LinkLayer.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>

struct TermListFixture : ::testing::Test {
    TAppFolder folder;
    TMessageBoxRecorder boxes;
    std::unique_ptr<TFrmMain> w;
    QString savedPwd = AdminPwd;
    int savedDeviceType = SysParam.DeviceType;

    TermListFixture()
    {
        AdminPwd.clear();
        folder.write("RODedir.dat", "[SYSCONTROL]\nNET_RespTimeout=1\n");
        w = std::make_unique<TFrmMain>();
        w->FormCreate(folder.path());
        boxes.boxes.clear();
    }
    ~TermListFixture() override
    {
        SetDialogExecHook({});
        w.reset();
        DisconnectTerminal();
        Busy = false;
        AdminPwd = savedPwd;
        SysParam.DeviceType = savedDeviceType;
        DM->Close();
    }

    void Exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(DM->Database());
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        for (const QVariant& v : values) q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    QVariant Scalar(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(DM->Database());
        q.prepare(sql);
        for (const QVariant& v : values) q.addBindValue(v);
        if (!q.exec() || !q.next()) return {};
        return q.value(0);
    }
    // One terminal; floor and status as given (null when invalid).
    void AddTerminal(const QString& number, const QString& name, const QVariant& serial, int linkMode,
                     const QString& address, const QVariant& floor = 0, const QVariant& status = 0,
                     const QVariant& baud = 5)
    {
        Exec("Insert into FingerClient (ClientNumber, ClientName, Clientid, Linkmode, IPAddress, FloorID, RecStatus, "
             "Baudrate) values (?,?,?,?,?,?,?,?)",
             {number, name, serial, linkMode, address, floor, status, baud});
    }
    // The list as loaded at start-up.
    void Reload()
    {
        w->Rows().Clear();
        w->Terminals().LoadTerminalList();
    }
    TTerminalListModel& Rows() { return w->Rows(); }
    QStringList Captions()
    {
        QStringList out;
        for (int r = 0; r < Rows().Count(); ++r) out << Rows().Row(r).Caption();
        return out;
    }
    // A row's fields as texts, in a fixed order: number, name, serial, link mode, address,
    // online, baud rate, record status, floor, model, firmware, last connect.
    static QStringList Fields(const TTerminalRow& r)
    {
        return {r.ClientNumber, r.Name, QString::number(r.Serial), QString::number(r.LinkMode), r.Address,
                r.Online ? "1" : "0", QString::number(r.BaudRate), QString::number(r.RecStatus),
                QString::number(r.Floor), r.Model, QString::fromLatin1(r.Firmware), r.LastConnect};
    }
    // Changes one row of the list in place.
    template <class Change> void ChangeRow(int row, Change change)
    {
        TTerminalRow r = Rows().Row(row);
        change(r);
        Rows().SetRow(row, r);
    }
    // Memo lines with the "[yyyy-mm-dd hh:mm:ss]" stamp cut off (the stamp is checked apart).
    QStringList MemoTexts() const
    {
        QStringList out;
        for (const QString& line : Find<QPlainTextEdit>(*w, "cx_info")->toPlainText().split('\n', Qt::SkipEmptyParts)) out << line.mid(21);
        return out;
    }
    QStringList MemoLines() const { return Find<QPlainTextEdit>(*w, "cx_info")->toPlainText().split('\n', Qt::SkipEmptyParts); }
};
