#include "usbtool/StickImport.h"
#include "usbtool/StickStaff.h"
#include "usbtool/UnitDM.h"
#include "usbtool/UsbLanguage.h"
#include "core/CheckinoutTable.h"
#include "core/FingerClientTable.h"
#include "core/UserinfoTable.h"
#include "core/WriteGroups.h"
#include "core/SysParam.h"
#include "terminal/formats/TemplateFolder.h"
#include "terminal/formats/AttRecord.h"
#include "platform/Clock.h"
#include "platform/SystemReason.h"

#include <QDir>
#include <QSet>
#include <QHash>
#include <algorithm>
#include <cstdint>
#include <optional>

namespace usbtool {

namespace {

// The frame of an import: the file's records a run at a time, each run a group of the
// data module (TWriteGroups), committed once it has held the database a while, with
// another program's turn at it after. Between records, once ImportTurnMs of the clock
// have passed, the gauge moves and the event loop gets a pass, so that the window
// answers and a stop is taken at the next record, whatever a record costs. What the
// records stored counts only once it is committed.
class TImportRun {
public:
    TImportRun(TDM* dm, TPageSink& sink, TImportResult& result) : dm_(dm), sink_(sink), result_(result), lines_(sink)
    {
        if (dm_) groups_.emplace(dm_->Connection, [this] { return !sink_.Stopped(); });
    }

    bool Open(const QString& path, int recordSize)
    {
        result_.Check = file_.Open(path, recordSize, &result_.FileError);
        if (result_.Check != TStickCheck::Ok) return false;
        path_ = path;
        result_.Total = file_.Count();
        sink_.SetProgress(0, file_.Count());
        return true;
    }

    // store(record) handles one record and returns false when the run must stop;
    // endOfRun() stores what store collected, before each commit.
    template <class Store, class EndOfRun> void Run(Store store, EndOfRun endOfRun)
    {
        int done = 0;
        bool going = true;
        std::int64_t turn = currentClock().tickMs();
        while (going) {
            const quint8* record = file_.Next();
            if (record) going = store(record);
            if (!going) break;
            if (record) ++done;
            const bool runEnds = !record || (groups_ && groups_->Due());
            if (runEnds) going = endOfRun() && Commit();
            if (runEnds && going && record) groups_->GiveOtherWritersTheirTurn();
            const std::int64_t now = currentClock().tickMs();
            if (runEnds || now - turn >= ImportTurnMs) {
                turn = now;
                sink_.SetProgress(done, file_.Count());
                sink_.Pump();
                if (going && record && sink_.Stopped()) {
                    result_.Stopped = true;
                    // What the records before the stop brought is kept.
                    if (!runEnds && endOfRun()) Commit();
                    going = false;
                }
            }
            if (!record) going = false;
        }
        if (!file_.Error().isEmpty() && result_.StopError.isEmpty())
            Fail(WithSystemReason(QDir::toNativeSeparators(path_), file_.Error()));
        lines_.Finish();
    }

    // Before the first write of a run: its transaction, waiting for the write lock.
    bool Write()
    {
        if (!groups_) return true;
        QString error;
        return groups_->Begin(&error) || Fail(error);
    }
    void Stored(int n = 1) { pending_ += n; }
    void Line(const QString& kind, const QString& rest) { lines_.Log(kind, rest); }
    // After an early end: each record the run did not reach, in file order.
    template <class Each> void Rest(Each each)
    {
        while (const quint8* record = file_.Next()) each(record);
    }

    // A failure ends the run; what was stored before it is committed when it can be.
    bool Fail(const QString& error)
    {
        result_.StopError = error;
        Commit();
        return false;
    }

private:
    bool Commit()
    {
        if (QString error; groups_ && !groups_->Commit(&error)) {
            pending_ = 0;
            if (result_.StopError.isEmpty()) result_.StopError = error;
            return false;
        }
        result_.Stored += pending_;
        pending_ = 0;
        return true;
    }

    TDM* dm_;
    TPageSink& sink_;
    TImportResult& result_;
    TRepeatedLines lines_;
    TStickReader file_;
    QString path_;
    std::optional<::TWriteGroups> groups_;
    int pending_ = 0;
};

// Records gathered for one call of the inserter.
constexpr size_t RowsPerInsert = 500;

} // namespace

TLookup<qint64> FindClientNumber(TDM& dm, qint64 serial)
{
    TLookup<qint64> number = TFingerClientTable(dm.Connection).ClientNumberOfSerial(serial);
    if (!number.Failed() && !number.Found()) number.Value = serial;
    return number;
}

TImportResult ImportAttendanceFile(TDM& dm, const std::array<TStatusItem, 16>& statuses, const QString& path,
                                   qint64 serial, qint64 clientNumber, TPageSink& sink)
{
    TImportResult result;
    TImportRun run(&dm, sink, result);
    if (!run.Open(path, AttRecordSize)) return result;

    const TLookup<int> rule = TFingerClientTable(dm.Connection).RecStatusOfSerial(serial);
    if (rule.Failed()) {
        result.StopError = rule.Error;
        return result;
    }
    const int recStatus = rule.Value.value_or(0);
    const QByteArray sensorId = QByteArray::number(clientNumber);
    const QString notFound = MessageText("Msg1", "该记录中员工编号不存在：");
    const QString duplicate = MessageText("Msg2", "重复记录：");
    TCheckinoutInserter inserter(dm.Connection);
    std::vector<TCheckinoutRow> rows;
    std::vector<int> stored;

    // A record is stored only for a person present as its run commits: the persons are
    // read in the run's transaction, which holds them until then, whatever another
    // program deletes meanwhile.
    auto insertRows = [&] {
        if (rows.empty()) return true;
        if (!run.Write()) return false;
        QStringList ids;
        QSet<QByteArray> asked;
        for (const TCheckinoutRow& row : rows)
            if (!asked.contains(row.Userid)) {
                asked.insert(row.Userid);
                ids << QString::fromUtf8(row.Userid);
            }
        const TLookup<QSet<QString>> present = StaffPresentUntilCommit(dm.Connection, ids);
        if (present.Failed()) return run.Fail(present.Error);
        std::vector<TCheckinoutRow> known;
        for (const TCheckinoutRow& row : rows)
            if (present.Value->contains(QString::fromUtf8(row.Userid))) known.push_back(row);
        QString error;
        if (!known.empty() && inserter.Insert(known, &stored, &error) < 0) return run.Fail(error);
        if (known.empty()) stored.clear();
        // Each record's line in the order of the file.
        auto next = stored.begin();
        int k = 0;
        for (const TCheckinoutRow& row : rows) {
            const QString line = QString::fromUtf8(row.Userid + ' ' + row.CheckTime);
            if (!present.Value->contains(QString::fromUtf8(row.Userid))) {
                run.Line(notFound, line);
                continue;
            }
            if (next != stored.end() && *next == k) {
                run.Stored();
                ++next;
            } else {
                run.Line(duplicate, line);
            }
            ++k;
        }
        rows.clear();
        return true;
    };
    auto store = [&](const quint8* bytes) {
        const TAttRecord record = DecodeAttRecord(bytes);
        QString time;
        AttRecordTimeText(record.Seconds, true, &time);
        const int status = ApplyRecStatusRule(recStatus, record.Status);
        rows.push_back({QByteArray::number(record.UserId), time.toUtf8(), StatusCharOf(statuses, status).toUtf8(), sensorId,
                        qint64(record.WorkCode), int(record.Flags)});
        return rows.size() < RowsPerInsert || insertRows();
    };
    run.Run(store, insertRows);
    return result;
}

TImportResult ImportStaffFile(TDM& dm, const QString& path, qint64 clientNumber, bool replace, TPageSink& sink)
{
    TImportResult result;
    TImportRun run(&dm, sink, result);
    const int recordSize = StaffRecordSizeOf(path);
    if (!run.Open(path, recordSize)) return result;

    const QString client = QString::number(clientNumber);
    const QString duplicate = MessageText("Msg2", "重复记录：");
    auto store = [&](const quint8* record) {
        const TStickStaff staff = DecodeStickStaff(record, recordSize);
        if (!run.Write()) return false;
        TUserinfoFromTerminal person;
        person.Userid = QString::number(staff.UserId);
        person.Name = staff.Name;
        person.Pwd = staff.Password;
        person.Cardnum = staff.Card > 0 ? QString::number(staff.Card) : QString("");
        person.MgFlag = staff.Privilege;
        person.Groupid = staff.Group;
        person.UserFlag = staff.VerifyMode;
        QString error;
        switch (StoreStaffFromFile(dm.Connection, person, client, replace, &error)) {
        case InsertResult::Inserted: run.Stored(); break;
        case InsertResult::Duplicate:
            run.Line(duplicate, person.Userid + QLatin1Char('[') + staff.Name + QLatin1Char(']'));
            break;
        case InsertResult::Error: return run.Fail(error);
        }
        return true;
    };
    run.Run(store, [] { return true; });
    return result;
}

TImportResult ImportTemplateFile(TDM& dm, const QString& path, bool replace, TPageSink& sink)
{
    TImportResult result;
    TImportRun run(nullptr, sink, result);
    if (!run.Open(path, FingerRecordSize)) return result;
    const QString exists = MessageText("Msg3", "指纹模板文件已存在：");
    const QString badFinger = MessageText("BadFinger", "指纹编号不正确：");
    const QString unjudgeable =
        MessageText("TemplateUnjudgeable", "未导入：无法判断该编号已有的指纹模板文件属于谁。请删除或移走该编号的指纹模板文件和此文件后再导入：");
    // The temporaries of template files that a killed import left would lie there for good.
    RemoveTemplateLeftovers(AppPath);
    const TTemplateFolder templates(AppPath, TemplateOwnersOf(dm.ADOConnection1));
    // The numbers written for, and those a finger of which the run did not bring.
    QSet<quint64> written, notWhole;
    // A number's shared persons or unjudgeable files are told once, not once a finger.
    QSet<quint64> told;
    const auto firstTime = [&](quint64 id) {
        const bool first = !told.contains(id);
        told.insert(id);
        return first;
    };
    auto store = [&](const quint8* record) {
        const quint64 id = FingerRecordUserId(record);
        const int finger = FingerRecordFinger(record);
        // The file name is made of the two numbers only; a finger outside 1..10 names no file.
        if (finger < 1 || finger > 10) {
            run.Line(badFinger, QString::number(id) + QLatin1Char(' ') + QString::number(finger));
            return true;
        }
        const std::optional<TFingerRecord> fingerRecord =
            DecodeFingerRecord(QByteArray(reinterpret_cast<const char*>(record), FingerRecordSize));
        // Files whose person cannot be told are written over by no one, nor are fingers
        // of a number that several persons hold given to one of them; the other numbers
        // go on. A file of an earlier person of the number is no one's: it is replaced.
        QString why;
        switch (templates.WriteForNumber(id, finger, fingerRecord->Templates, replace, &why)) {
        case TTemplateFolder::TNumberWrite::Written: written.insert(id); break;
        case TTemplateFolder::TNumberWrite::Held:
            run.Line(exists, QLatin1Char('[') + QDir::toNativeSeparators(::TemplateFilePath(AppPath, id, finger)) + QLatin1Char(']'));
            return true;
        case TTemplateFolder::TNumberWrite::Shared:
            // What stands in the way is the shared number, not the files there (those are
            // a present person's), and its text says so, once for the number.
            if (firstTime(id)) run.Line(why, QString());
            return true;
        case TTemplateFolder::TNumberWrite::Unjudgeable:
            if (firstTime(id)) run.Line(unjudgeable, why);
            return true;
        case TTemplateFolder::TNumberWrite::Failed:
            notWhole.insert(id);
            return run.Fail(why);
        }
        run.Stored();
        return true;
    };
    run.Run(store, [] { return true; });
    if (result.Ended()) return result;
    // An early end (a stop, a signal, a failure): the numbers of the records not reached
    // are to be imported again. What the run wrote that the database binds to no one
    // goes now rather than at the next sweep, its numbers named with them: no file is
    // left for a value the database does not keep.
    run.Rest([&](const quint8* record) { notWhole.insert(FingerRecordUserId(record)); });
    TTemplateFolder::TSwept swept;
    QString error;
    if (!templates.Sweep(written.values(), &error, [&sink](qsizetype, qsizetype) {
            sink.Pump();
            return true;
        }, &swept)
        && result.StopError.isEmpty())
        result.StopError = error;
    for (quint64 number : std::as_const(swept.Numbers)) notWhole.insert(number);
    result.NotWhole = notWhole.values();
    std::sort(result.NotWhole.begin(), result.NotWhole.end());
    return result;
}

} // namespace usbtool
