/*
 * Runs the staff-file name editor and the staff export over TDM's in-memory tables.
 * AnalyseStaffFile lists a staff file in dm.MemTab and records in TAnalysedFile what it read.
 * UpdateStaffNames needs that record and rows of MemTab: it re-checks the file against the record,
 * backs the file up, patches name fields in memory and replaces the file. QueryExportStaff fills
 * dm.MemTab2 from the database, and ExportStaff then encodes chosen MemTab2 rows and their
 * fingerprint templates into bak.yg or bak.yg2 and bak.zw. Every step reports progress and lines
 * through the TPageSink and pumps events per record.
 */
#include "usbtool/StaffFiles.h"
#include "platform/FileNames.h"
#include "platform/SystemReason.h"
#include "usbtool/StickImport.h"
#include "usbtool/StickStaff.h"
#include "usbtool/UnitDM.h"
#include "usbtool/UsbLanguage.h"
#include "terminal/formats/TemplateFolder.h"
#include "core/UserinfoTable.h"
#include "core/SharedStaffNumbers.h"
#include "core/SysParam.h"
#include "core/TemplateOwnerTable.h"
#include "platform/LangFormat.h"

#include <cerrno>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlRecord>

namespace usbtool {

TStaffFileResult AnalyseStaffFile(TDM& dm, const QString& path, TAnalysedFile* analysed, TPageSink& sink)
{
    TStaffFileResult result;
    *analysed = TAnalysedFile{};
    // The record size comes from the file's extension alone.
    const int recordSize = StaffRecordSizeOf(path);
    TStickFile file;
    result.Check = ReadStickFile(path, recordSize, &file, &result.FileError);
    if (result.Check != TStickCheck::Ok) return result;

    TMemTable& table = dm.MemTab;
    // This is paired with EnableControls after the loop, which is also reached when a database
    // error breaks out early.
    table.DisableControls();
    sink.SetProgress(0, file.Count);
    for (int i = 0; i < file.Count; ++i) {
        const quint8* record = file.Record(i);
        const TStickStaff staff = DecodeStickStaff(record, recordSize);
        QString dbName, dept;
        // On a database error the loop stops. Records appended so far stay in the table, but
        // analysed keeps its defaults, so an update against it has no path to open.
        if (!StaffNameAndDept(dm.ADOConnection1, QString::number(staff.UserId), &dbName, &dept, &result.DbError)) break;
        // Lsh is the record's 1-based position in the file; UpdateStaffNames turns it back into a
        // byte offset. Uname is the file's name and Uname2 is the database's name.
        table.Append({{"Lsh", i + 1}, {"Ucode", qint64(staff.UserId)}, {"Uname", staff.Name}, {"Uname2", dbName},
                      {"Ucard", qint64(EditorCardOf(record, recordSize))}, {"UFlag", staff.Privilege}});
        sink.SetProgress(i + 1, file.Count);
        sink.Pump();
    }
    table.EnableControls();
    // analysed describes the file only after a run with no database error.
    if (result.DbError.isEmpty()) {
        analysed->Path = path;
        analysed->Size = QFileInfo(path).size();
        analysed->Count = file.Count;
        analysed->RecordSize = recordSize;
    }
    return result;
}

QString NextBackupName(const QString& path)
{
    // This tries ".bk1", ".bk2" and so on, and returns the first name that does not exist. For
    // example, with STAFF.YG.bk1 and .bk2 present, it returns STAFF.YG.bk3.
    for (int n = 1;; ++n) {
        const QString name = path + QStringLiteral(".bk") + QString::number(n);
        if (!QFileInfo::exists(name)) return name;
    }
}

TStaffFileResult UpdateStaffNames(TDM& dm, const TAnalysedFile& analysed, const QList<int>& rows, QString* backup,
                                  TPageSink& sink)
{
    TStaffFileResult result;
    // The list must still describe the file: another file, or one the terminal
    // rewrote since, would get names at the wrong places.
    QFile f(analysed.Path);
    // errno is cleared so that FileReason sees only this open's failure.
    errno = 0;
    if (!f.open(QIODevice::ReadOnly)) {
        result.FileError = FileReason(f, errno);
        result.Check = TStickCheck::CannotOpen;
        return result;
    }
    // Left open until the backup is made: the backup takes its owner from this very file.
    QByteArray bytes = f.readAll();
    TStickFile check;
    // The file is read a second time through the stick checks at the analysed record size. It must
    // still have the byte size and record count seen at analysis; otherwise it is reported as
    // BadSize and nothing is written.
    result.Check = ReadStickFile(analysed.Path, analysed.RecordSize, &check, &result.FileError);
    if (result.Check == TStickCheck::Ok && (bytes.size() != analysed.Size || check.Count != analysed.Count))
        result.Check = TStickCheck::BadSize;
    if (result.Check != TStickCheck::Ok) return result;

    *backup = NextBackupName(analysed.Path);
    {
        // The bytes read above are the file's (the checks compared them): they are the
        // backup, written as a new file, with the system's reason when that fails.
        QFile copy(*backup);
        errno = 0;
        // NewOnly makes the open fail rather than overwrite a file that took this name after
        // NextBackupName chose it.
        const bool opened = copy.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        QString reason = opened ? QString() : FileReason(copy, errno);
        // The staff file's owner can read their backup, and no one else gains it.
        if (opened) KeepOwnerOfSource(copy.handle(), f.handle());
        // The source is closed only after KeepOwnerOfSource has used its handle, and before the
        // backup data is written.
        f.close();
        if (opened && WriteAll(copy, bytes, &reason)) {
            errno = 0;
            if (!copy.flush()) reason = FileReason(copy, errno);
        }
        if (!reason.isEmpty()) {
            // A partly written backup is removed, so only a complete copy ever carries the backup
            // name.
            if (opened) copy.remove();
            result.FileError = WithSystemReason(QDir::toNativeSeparators(*backup), reason);
            return result;
        }
    }
    sink.Log(FormatLangText(MessageText("Msg19", "拷贝文件：%s  到文件：%s"),
                            {QDir::toNativeSeparators(analysed.Path), QDir::toNativeSeparators(*backup)}));

    const QString kept = MessageText("NameKept", "数据库中没有该人员的姓名，文件中的姓名未更改：");
    const QString nameUnfit = MessageText("NameUnfit", "姓名中有文件无法保存的字符，已写为“?”：");
    const int nameOffset = StickNameOffset(analysed.RecordSize);
    const TMemTable& table = dm.MemTab;
    sink.SetProgress(0, int(rows.size()));
    int done = 0;
    for (int row : rows) {
        const int lsh = table.Value(row, "Lsh").toInt();
        const QString dbName = table.Value(row, "Uname2").toString();
        const QString fileName = table.Value(row, "Uname").toString();
        if (dbName.isEmpty()) {
            // Blanking the name of someone the database does not know gains nothing.
            if (!fileName.isEmpty()) sink.Log(kept + table.Value(row, "Ucode").toString());
        } else if (dbName != fileName && lsh >= 1 && lsh <= analysed.Count) {
            // For example, with 28-byte records and lsh 3, the offset is 3 + 2 × 28 + nameOffset =
            // 59 + nameOffset.
            const qsizetype at = StickHeaderSize + qsizetype(lsh - 1) * analysed.RecordSize + nameOffset;
            // StickNameField returns exactly StickNameSize bytes, so the replace leaves the file's
            // length unchanged.
            bytes.replace(at, StickNameSize, StickNameField(dbName, StickNameSize));
            // The name is still written, with "?" for characters the code page lacks. The line
            // only reports this.
            if (!StickTextHolds(dbName)) sink.Log(nameUnfit + table.Value(row, "Ucode").toString());
        }
        sink.SetProgress(++done, int(rows.size()));
        sink.Pump();
    }
    // The backup is kept whether or not the replacement succeeds.
    if (!SaveFileAtomically(analysed.Path, bytes, &result.FileError))
        result.FileError = WithSystemReason(QDir::toNativeSeparators(analysed.Path), result.FileError);
    return result;
}

bool QueryExportStaff(TDM& dm, const QString& serialText, qint64* clientNumber, TPageSink& sink, QString* error)
{
    // When no value is set, the query selects every person.
    std::optional<QString> assignedTo;
    if (!serialText.isEmpty()) {
        const TLookup<qint64> number = FindClientNumber(dm, serialText.toLongLong());
        if (number.Failed()) {
            if (error) *error = number.Error;
            return false;
        }
        *clientNumber = *number.Value;
        // The machine number, as text, restricts the staff query to that terminal.
        assignedTo = QString::number(*clientNumber);
    }
    TMemTable& table = dm.MemTab2;
    // The table is emptied before the query, so a failed query leaves it empty.
    table.Empty();
    const TSqlResult staff = SelectStaffForStick(dm.ADOConnection1, assignedTo);
    if (!staff.Ok) {
        if (error) *error = staff.Error();
        return false;
    }
    QList<QVariantMap> rows;
    for (const QSqlRecord& r : staff.Rows) {
        // The columns are taken by position from SelectStaffForStick's result: 0 number, 1 name, 2
        // password, 3 card, then flag, group, attendance flag and department. A card that is not
        // numeric after trimming becomes 0.
        rows.append({{"Lsh", int(rows.size()) + 1}, {"Ucode", r.value(0).toLongLong()}, {"Userid", r.value(0).toString()},
                     {"Uname", r.value(1).toString()},
                     {"Ucard", r.value(3).toString().trimmed().toLongLong()}, {"Upass", r.value(2).toString()},
                     {"UFlag", r.value(4).toInt()}, {"UGroup", r.value(5).toInt()}, {"UAttFlag", r.value(6).toInt()},
                     {"UDept", r.value(7).toInt()}});
    }
    table.DisableControls();
    sink.SetProgress(0, int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        table.Append(rows[i]);
        sink.SetProgress(i + 1, int(rows.size()));
        sink.Pump();
    }
    table.EnableControls();
    return true;
}

TExportResult ExportStaff(TDM& dm, const QList<int>& rows, const QString& folder, bool format1, TPageSink& sink)
{
    TExportResult result;
    const QDir dir(folder);
    // format1 selects the 27-byte bak.yg; otherwise the 28-byte bak.yg2 is used.
    result.StaffPath = dir.filePath(format1 ? QStringLiteral("bak.yg") : QStringLiteral("bak.yg2"));
    result.FingerPath = dir.filePath(QStringLiteral("bak.zw"));
    const int recordSize = format1 ? StaffRecord27Size : StaffRecord28Size;
    const QString idRefused =
        MessageText("ExportIdRefused", "人员编号“%s”不是 1 到 13 位的数字或超出终端的范围，未导出");
    const QString noCard = MessageText("ExportNoCard", "卡号超出范围，导出为无卡：");
    const QString noPassword = MessageText("ExportNoPassword", "密码无法写入文件，导出为无密码：");
    const QString nameUnfit = MessageText("NameUnfit", "姓名中有文件无法保存的字符，已写为“?”：");
    const TMemTable& table = dm.MemTab2;
    const TTemplateFolder templates(AppPath, TemplateOwnersOf(dm.ADOConnection1));
    // The listed persons go to one terminal together (the terminal's staff, or everybody):
    // of those whose numbers are one number there, whichever record came last would be the
    // terminal's one person for all of them, and hold the credentials of that number.
    QStringList listed;
    // Shared numbers are judged over every row of MemTab2, not only the chosen rows. So a clash
    // with a listed person who was not chosen still leaves both out.
    for (int r = 0; r < table.RecordCount(); ++r) listed << table.Value(r, "Userid").toString();
    TSharedNumbers shared(listed);

    // A person listed twice (two rights rows for the terminal) is one record there.
    QList<int> persons;
    QSet<QString> seen;
    // The first row of each Userid is kept, in the order given.
    for (int row : rows) {
        const QString userid = table.Value(row, "Userid").toString();
        if (!seen.contains(userid)) {
            seen.insert(userid);
            persons << row;
        }
    }
    result.Persons = int(persons.size());

    QByteArray staffRecords;
    QByteArray fingerRecords;
    sink.SetProgress(0, int(persons.size()));
    int done = 0;
    for (int row : persons) {
        const QString userid = table.Value(row, "Userid").toString();
        // No value comes back for a staff number that a terminal cannot hold.
        const std::optional<quint64> number = TerminalNumberOf(userid);
        if (!number) {
            ++result.NotWritten;
            sink.Log(FormatLangText(idRefused, {userid}));
        } else if (!shared.Sharing(userid).value_or(QStringList()).isEmpty()) {
            ++result.NotWritten;
            const QString line =
                shared.TellOnce(userid, "MsgSharedNumberNotExported", "%s 在终端上是同一个编号 %s，均未导出");
            // TellOnce can return an empty line; an empty line is not logged.
            if (!line.isEmpty()) sink.Log(line);
        } else {
            TStickStaff staff;
            staff.UserId = *number;
            staff.Name = table.Value(row, "Uname").toString();
            staff.Card = quint64(table.Value(row, "Ucard").toLongLong());
            // Privilege 3 is kept as 3, and every other value is written as 1.
            staff.Privilege = table.Value(row, "UFlag").toInt() == 3 ? 3 : 1;
            staff.Password = table.Value(row, "Upass").toString();
            staff.Group = table.Value(row, "UGroup").toInt();
            staff.VerifyMode = table.Value(row, "UAttFlag").toInt();
            staff.Dept = table.Value(row, "UDept").toInt();
            QByteArray record(recordSize, '\0');
            int problems = 0;
            // A person the encoder refuses is counted and reported like an unusable staff number.
            if (!EncodeStickStaff(staff, recordSize, reinterpret_cast<quint8*>(record.data()), &problems)) {
                ++result.NotWritten;
                sink.Log(FormatLangText(idRefused, {userid}));
            } else {
                if (problems & CardTooLarge) sink.Log(noCard + userid);
                if (problems & PasswordUnfit) sink.Log(noPassword + userid);
                if (problems & NameUnfit) sink.Log(nameUnfit + userid);
                staffRecords += record;
                ++result.Staff;
                // Only the person's own fingers, read by the person as the database holds
                // them: the files of an earlier person of the number, or of another spelling
                // of it, are not theirs. Files whose person cannot be told go to no one: the
                // person goes without them, told, and the others go on.
                for (quint8 finger = 1; finger <= MaxFingers; ++finger) {
                    QString why;
                    TFingerRecord fingerRecord{*number, finger, {}};
                    const TTemplateFolder::TRead read = templates.Read(userid, finger, fingerRecord.Templates, &why);
                    if (read == TTemplateFolder::TRead::Failed) {
                        result.FileError = why;
                        // This returns before either file is saved, so neither bak file is
                        // touched.
                        return result;
                    }
                    if (read == TTemplateFolder::TRead::Unjudgeable) {
                        sink.Log(why);
                        break;
                    }
                    if (read != TTemplateFolder::TRead::Read) continue;
                    fingerRecords += EncodeFingerRecord(fingerRecord);
                    ++result.Fingers;
                }
            }
        }
        sink.SetProgress(++done, int(persons.size()));
        sink.Pump();
    }
    QString error;
    // The record counts go into each header. bak.zw is saved only after the staff file has been
    // saved.
    if (!SaveFileAtomically(result.StaffPath, StickFileBytes(result.Staff, staffRecords), &error))
        result.FileError = WithSystemReason(QDir::toNativeSeparators(result.StaffPath), error);
    else if (!SaveFileAtomically(result.FingerPath, StickFileBytes(result.Fingers, fingerRecords), &error))
        result.FileError = WithSystemReason(QDir::toNativeSeparators(result.FingerPath), error);
    return result;
}

} // namespace usbtool
