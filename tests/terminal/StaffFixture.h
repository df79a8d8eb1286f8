#pragma once
// A simulated terminal with staff and templates on loopback TCP, the program's database
// open in a fresh folder, and the job of the terminal being served.
#include "RecordsFixture.h"
#include "fakes/SimStaff.h"
#include "terminal/StaffDeletion.h"
#include "terminal/StaffTransfer.h"
#include "terminal/formats/TemplateFile.h"
#include "platform/TextCodec.h"
#include <QDirIterator>
#include <memory>

// A model per staff format: X5 chooses by firmware (format A with "V1.52"), KM-A speaks
// format B, H7 is a UTF-8 ten-finger model with format C.
struct TStaffCase {
    TStaffFormat format;
    int size;
    const char* model;
};
inline const TStaffCase StaffCases[] = {
    {TStaffFormat::A27, 27, "X5"},
    {TStaffFormat::B30, 30, "KM-A"},
    {TStaffFormat::C84, 84, "H7"},
};

class StaffTest : public RecordsTest {
protected:
    std::unique_ptr<SimStaff> staff;
    TStaffFormat format = TStaffFormat::B30;   // the format the terminal speaks
    TMemTable memUser{"MemUser"};

    void SetUp() override
    {
        RecordsTest::SetUp();
        memUser.SetDefinitions({{"Lsh", TMemFieldType::AutoInc, 0}, {"Ucode", TMemFieldType::Text, 20},
                                {"Uname", TMemFieldType::Text, 64}, {"Upwd", TMemFieldType::Text, 10},
                                {"UCardNo", TMemFieldType::Text, 10}, {"UAuth", TMemFieldType::Integer, 0},
                                {"Udept", TMemFieldType::Integer, 0}, {"Ugroup", TMemFieldType::Integer, 0},
                                {"Uattmode", TMemFieldType::Integer, 0}, {"UFP1", TMemFieldType::Integer, 0},
                                {"UFP2", TMemFieldType::Integer, 0}},
                               {});
        memUser.Open();
        SysParam.AutoDisconnect = false;
        AnsiCodePage = 936;
        Terminal(StaffCases[1]);
    }

    void TearDown() override
    {
        SysParam.AutoDisconnect = false;
        RecordsTest::TearDown();
    }

    // A fresh terminal of that case's format, empty; clears requests and memo.
    void Terminal(const TStaffCase& c)
    {
        staff = std::make_unique<SimStaff>(c.size);
        format = c.format;
        staff->Install(sim);
        CurMachine.Model = c.model;
        sim.ClearRequests();
        sim.ClearScript();
        form.memo.clear();
        memUser.Empty();
    }

    TStaffJob Job() const { return CurrentStaffJob(form, "7[Gate]", TerminalId); }

    // Deletes the persons on the terminal, whose format a check of its staff list reads.
    bool DeleteSelected(const QStringList& ids)
    {
        return DeleteSelectedStaff(form, Job(), ids, memUser, [this] { return std::optional(format); });
    }

    // Fills Userinfo and UserPower (machine 7) from the terminal's records, as a backup would.
    bool Backup(TStaffFormat format)
    {
        memUser.Empty();
        return BackupStaff(form, Job(), format, memUser);
    }

    // Every template file under the program folder's Template/, by (user, finger).
    std::map<std::pair<quint64, int>, QByteArray> TemplateFiles(const QString& appPath = AppPath) const
    {
        std::map<std::pair<quint64, int>, QByteArray> out;
        QDirIterator it(appPath + "Template", {"*.fqt"});
        while (it.hasNext()) {
            const QString base = QFileInfo(it.next()).completeBaseName();
            const quint64 user = base.section('_', 0, 0).toULongLong();
            const int finger = base.section('_', 1, 1).toInt() + 1;
            TFingerTemplate data{};
            if (ReadTemplateFile(it.filePath(), data))
                out[{user, finger}] = QByteArray(reinterpret_cast<const char*>(data.data()), int(data.size()));
        }
        return out;
    }

    // The persons in Userinfo, by number.
    QStringList StoredIds()
    {
        QStringList ids;
        QSqlQuery q(DM->ADOConnection1);
        EXPECT_TRUE(q.exec("select Userid from Userinfo order by Userid"));
        while (q.next()) ids << q.value(0).toString();
        return ids;
    }

    // The stored persons whose template files are not every template the terminal holds
    // for them. A template file of a person not stored is allowed: only a file.
    QStringList PersonsWithoutTheirTemplates(const QString& appPath = AppPath)
    {
        const auto files = TemplateFiles(appPath);
        const auto held = staff->Templates();
        QStringList out;
        for (const QString& id : StoredIds())
            for (const auto& [key, bytes] : held)
                if (key.first == id.toULongLong() && (!files.count(key) || files.at(key) != bytes)) {
                    out << id;
                    break;
                }
        return out;
    }

    QStringList Commands() const
    {
        QStringList out;
        for (const TSimRequest& r : sim.Requests()) out << QString::asprintf("%02X", r.command);
        return out;
    }
};
