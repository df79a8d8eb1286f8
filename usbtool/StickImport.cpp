#include "usbtool/StickImport.h"
#include "usbtool/StickStaff.h"
#include "usbtool/UnitDM.h"
#include "usbtool/UsbLanguage.h"
#include "core/SysParam.h"
#include "platform/Clock.h"
#include "terminal/formats/AttRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace usbtool {

QString TimedLine(const QString& text)
{
    return QLatin1Char('[') + currentClock().now().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + text;
}

namespace {

// Imports do not wait for the user; a pass of the event loop now and then keeps the
// window painted on a long file.
constexpr int PumpEvery = 200;

void Advance(TPageSink& sink, int done, int total)
{
    sink.SetProgress(done, total);
    if (done % PumpEvery == 0) sink.Pump();
}

bool ReadFile(const QString& path, int recordSize, TStickFile* file, TImportResult* result)
{
    result->Check = ReadStickFile(path, recordSize, file, &result->FileError);
    if (result->Check != TStickCheck::Ok) return false;
    result->Total = file->Count;
    return true;
}

// Commits what was stored before a database error; when even that fails nothing of
// the run is stored.
void StopWithError(TDM& dm, TImportResult* result, const QString& error)
{
    result->StopError = error;
    if (!dm.Connection.CommitTrans()) {
        dm.Connection.RollbackTrans();
        result->Stored = 0;
    }
}

} // namespace

qint64 FindClientNumber(TDM& dm, qint64 serial)
{
    QSqlQuery q(dm.ADOConnection1);
    q.prepare(QStringLiteral("Select ClientNumber from FingerClient where Clientid=:Clientid"));
    q.bindValue(QStringLiteral(":Clientid"), serial);
    if (!q.exec() || !q.next()) return serial;
    const QVariant number = q.value(0);
    if (q.next()) return serial;   // several terminals share the serial: none is meant
    return number.toLongLong();
}

int FindRecStatus(TDM& dm, qint64 serial)
{
    QSqlQuery q(dm.ADOConnection1);
    q.prepare(QStringLiteral("Select RecStatus from FingerClient where Clientid=:Clientid"));
    q.bindValue(QStringLiteral(":Clientid"), serial);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

TImportResult ImportAttendanceFile(TDM& dm, const std::array<TStatusItem, 16>& statuses, const QString& path,
                                   qint64 serial, qint64 clientNumber, TPageSink& sink)
{
    TImportResult result;
    TStickFile file;
    if (!ReadFile(path, AttRecordSize, &file, &result)) return result;
    sink.SetProgress(0, file.Count);
    if (file.Count == 0) return result;

    const int recStatus = FindRecStatus(dm, serial);
    QSqlQuery person(dm.ADOConnection1);
    person.prepare(QStringLiteral("select Userid from Userinfo where Userid=:Userid"));
    QSqlQuery insert(dm.ADOConnection1);
    insert.prepare(QStringLiteral("Insert into Checkinout(Userid,Checktime,Checktype,Sensorid,AttFlag,WorkType) "
                                  "values(:Userid,:Checktime,:Checktype,:Sensorid,:AttFlag,:WorkType)"));
    const QString sensorId = QString::number(clientNumber);
    const QString notFound = MessageText("Msg1", "该记录中员工编号不存在：");
    const QString duplicate = MessageText("Msg2", "重复记录：");

    // One transaction for the file: a refused row does not end it, and a long
    // file is stored in seconds instead of minutes.
    if (!dm.Connection.BeginTrans()) {
        result.StopError = dm.ADOConnection1.lastError().text();
        return result;
    }
    for (int i = 0; i < file.Count; ++i) {
        const TAttRecord record = DecodeAttRecord(file.Record(i));
        QString time;
        AttRecordTimeText(record.Seconds, true, &time);
        const QString id = QString::number(record.UserId);
        const int status = ApplyRecStatusRule(recStatus, record.Status);

        person.bindValue(QStringLiteral(":Userid"), id);
        if (!person.exec()) {
            StopWithError(dm, &result, person.lastError().text());
            return result;
        }
        const bool known = person.next();
        person.finish();
        if (!known) {
            sink.Log(notFound + id + QLatin1Char(' ') + time);
        } else {
            insert.bindValue(QStringLiteral(":Userid"), id);
            insert.bindValue(QStringLiteral(":Checktime"), time);
            insert.bindValue(QStringLiteral(":Checktype"), StatusCharOf(statuses, status).left(2));
            insert.bindValue(QStringLiteral(":Sensorid"), sensorId);
            insert.bindValue(QStringLiteral(":AttFlag"), int(record.Flags));
            insert.bindValue(QStringLiteral(":WorkType"), qint64(record.WorkCode));
            QString error;
            switch (ExecInsert(insert, &error)) {
            case InsertResult::Inserted: ++result.Stored; break;
            case InsertResult::Duplicate: sink.Log(duplicate + id + QLatin1Char(' ') + time); break;
            case InsertResult::Error: StopWithError(dm, &result, error); return result;
            }
        }
        Advance(sink, i + 1, file.Count);
    }
    if (!dm.Connection.CommitTrans()) StopWithError(dm, &result, dm.ADOConnection1.lastError().text());
    return result;
}

} // namespace usbtool

namespace usbtool {

TImportResult ImportStaffFile(TDM& dm, const QString& path, qint64 clientNumber, bool replace, TPageSink& sink)
{
    TImportResult result;
    TStickFile file;
    const int recordSize = StaffRecordSizeOf(path);
    if (!ReadFile(path, recordSize, &file, &result)) return result;
    sink.SetProgress(0, file.Count);
    if (file.Count == 0) return result;

    QSqlQuery find(dm.ADOConnection1);
    find.prepare(QStringLiteral("select Userid from Userinfo where Userid=:Userid"));
    QSqlQuery insert(dm.ADOConnection1);
    insert.prepare(QStringLiteral("Insert into Userinfo(Userid,Name,Pwd,Cardnum,MGFlag,Groupid,UserFlag) "
                                  "values(:Userid,:Name,:Pwd,:Cardnum,:MGFlag,:Groupid,:UserFlag)"));
    // A name left empty on the stick keeps the stored one.
    QSqlQuery update(dm.ADOConnection1);
    update.prepare(QStringLiteral("Update Userinfo set Name=coalesce(:Name,Name),Pwd=:Pwd,Cardnum=:Cardnum,"
                                  "MGFlag=:MGFlag,Groupid=:Groupid,UserFlag=:UserFlag where Userid=:Userid"));
    QSqlQuery findPower(dm.ADOConnection1);
    findPower.prepare(QStringLiteral("select Logid from UserPower where Userid=:Userid and ClientNumber=:ClientNumber"));
    QSqlQuery insertPower(dm.ADOConnection1);
    insertPower.prepare(QStringLiteral("Insert into UserPower(Userid,ClientNumber,PowerFlag) "
                                       "values(:Userid,:ClientNumber,:PowerFlag)"));
    QSqlQuery updatePower(dm.ADOConnection1);
    updatePower.prepare(QStringLiteral("Update UserPower set PowerFlag=:PowerFlag where Logid=:Logid"));
    const QString client = QString::number(clientNumber);
    const QString duplicate = MessageText("Msg2", "重复记录：");

    if (!dm.Connection.BeginTrans()) {
        result.StopError = dm.ADOConnection1.lastError().text();
        return result;
    }
    // A person and their rights are stored together or not at all.
    QSqlQuery savepoint(dm.ADOConnection1);
    auto stop = [&](const QString& error) {
        savepoint.exec(QStringLiteral("ROLLBACK TO SAVEPOINT staff"));
        StopWithError(dm, &result, error);
        return result;
    };
    for (int i = 0; i < file.Count; ++i) {
        const TStickStaff staff = DecodeStickStaff(file.Record(i), recordSize);
        if (!savepoint.exec(QStringLiteral("SAVEPOINT staff"))) return stop(savepoint.lastError().text());
        const QString id = QString::number(staff.UserId);
        find.bindValue(QStringLiteral(":Userid"), id);
        if (!find.exec()) return stop(find.lastError().text());
        const bool exists = find.next();
        find.finish();
        if (exists && !replace) {
            sink.Log(duplicate + id + QLatin1Char('[') + staff.Name + QLatin1Char(']'));
            savepoint.exec(QStringLiteral("RELEASE SAVEPOINT staff"));
            Advance(sink, i + 1, file.Count);
            continue;
        }
        QSqlQuery& person = exists ? update : insert;
        person.bindValue(QStringLiteral(":Userid"), id);
        person.bindValue(QStringLiteral(":Name"), staff.Name.isEmpty() ? QVariant() : QVariant(staff.Name));
        person.bindValue(QStringLiteral(":Pwd"), staff.Password);
        person.bindValue(QStringLiteral(":Cardnum"), staff.Card > 0 ? QString::number(staff.Card) : QString(""));
        person.bindValue(QStringLiteral(":MGFlag"), staff.Privilege);
        person.bindValue(QStringLiteral(":Groupid"), staff.Group);
        person.bindValue(QStringLiteral(":UserFlag"), staff.VerifyMode);
        QString error;
        const InsertResult stored = ExecInsert(person, &error);
        if (stored == InsertResult::Duplicate) {   // the main program added the person meanwhile
            sink.Log(duplicate + id + QLatin1Char('[') + staff.Name + QLatin1Char(']'));
            savepoint.exec(QStringLiteral("RELEASE SAVEPOINT staff"));
            Advance(sink, i + 1, file.Count);
            continue;
        }
        if (stored == InsertResult::Error) return stop(error);

        findPower.bindValue(QStringLiteral(":Userid"), id);
        findPower.bindValue(QStringLiteral(":ClientNumber"), client);
        if (!findPower.exec()) return stop(findPower.lastError().text());
        const QVariant logid = findPower.next() ? findPower.value(0) : QVariant();
        findPower.finish();
        QSqlQuery& power = logid.isValid() ? updatePower : insertPower;
        if (logid.isValid()) power.bindValue(QStringLiteral(":Logid"), logid);
        else {
            power.bindValue(QStringLiteral(":Userid"), id);
            power.bindValue(QStringLiteral(":ClientNumber"), client);
        }
        power.bindValue(QStringLiteral(":PowerFlag"), staff.Privilege);
        if (!power.exec()) return stop(power.lastError().text());
        if (!savepoint.exec(QStringLiteral("RELEASE SAVEPOINT staff"))) return stop(savepoint.lastError().text());
        ++result.Stored;
        Advance(sink, i + 1, file.Count);
    }
    if (!dm.Connection.CommitTrans()) StopWithError(dm, &result, dm.ADOConnection1.lastError().text());
    return result;
}

TImportResult ImportTemplateFile(const QString& path, bool replace, TPageSink& sink)
{
    TImportResult result;
    TStickFile file;
    if (!ReadFile(path, FingerRecordSize, &file, &result)) return result;
    sink.SetProgress(0, file.Count);
    const QString exists = MessageText("Msg3", "指纹模板文件已存在：");
    const QString badFinger = MessageText("BadFinger", "指纹编号不正确：");
    for (int i = 0; i < file.Count; ++i) {
        const quint8* record = file.Record(i);
        const quint64 id = FingerRecordUserId(record);
        const int finger = FingerRecordFinger(record);
        // The file name is made of the two numbers only; a finger outside 1..10 names no file.
        if (finger < 1 || finger > 10) {
            sink.Log(badFinger + QString::number(id) + QLatin1Char(' ') + QString::number(finger));
        } else {
            const QString target = TemplateFilePath(id, finger - 1);
            if (QFileInfo::exists(target) && !replace) {
                sink.Log(exists + QLatin1Char('[') + QDir::toNativeSeparators(target) + QLatin1Char(']'));
            } else {
                QString error;
                if (!WriteTemplateBytes(target, FingerRecordTemplates(record), &error)) {
                    result.StopError = QDir::toNativeSeparators(target) + QStringLiteral(": ") + error;
                    return result;
                }
                ++result.Stored;
            }
        }
        Advance(sink, i + 1, file.Count);
    }
    return result;
}

} // namespace usbtool
