#include "terminal/RecordStore.h"
#include "terminal/LinkLayer.h"
#include "terminal/RecordDownload.h"
#include "terminal/formats/AttRecord.h"
#include "core/FingerClientTable.h"
#include "core/Language.h"
#include "core/StatusTable.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/UserinfoTable.h"
#include <QFile>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>
#include <sqlite3.h>
#include <array>
#include <vector>

namespace {

struct TNewRow {
    TAttRecord record;
    int status;
    QString time;
};

QString StatusChar(int status) { return StatusCharOf(StatusItems, status); }
QString StatusText(int status) { return StatusTextOf(StatusItems, status); }

void ShowRealTime(WindowLink& form, const std::vector<TNewRow>& rows, int count)
{
    const bool popups = count < 10;
    const QString tempPic = AppPath + "TempPic.bmp";
    const QString noPhoto = AppPath + "NoPhoto.bmp";
    for (const TNewRow& row : rows) {
        const QString userId = QString::number(row.record.UserId);
        const auto [name, dept, duty, picture] = PersonForPopup(DM->ADOConnection1, userId);

        TRealTimeRecord rt;
        rt.Ucode = userId;
        rt.Uname = name;
        rt.Udept = dept;
        rt.Uduty = duty;
        rt.Udate = row.time;
        rt.UStatusChar = StatusChar(row.status);
        rt.UStatusText = StatusText(row.status);
        rt.UAttFlag = row.record.Flags;
        rt.UAttFlagName = AttFlagName(row.record.Flags);
        rt.UWorktype = int(row.record.WorkCode);
        rt.Sensorid = QString::number(CurMachine.ClientNumber);
        rt.SensorNumber = QString::number(CurMachine.DeviceId);
        rt.SensorName = CurMachine.ClientName;
        if (!form.AppendRealTimeRecord(rt)) continue;

        form.IncrementCounter(row.status == 0 ? CounterIn : row.status == 1 ? CounterOut : CounterOther);
        if (!popups) continue;
        TPopUpRequest popup;
        popup.AlignLeft = true;
        popup.Title = QString();
        popup.Width = 250;
        popup.Height = 150;
        popup.Text = ReadLangString("Resource", "StaffID", "编号：") + userId + "\r\n"
                   + ReadLangString("Resource", "StaffName", "姓名：") + name + "\r\n"
                   + ReadLangString("Resource", "StaffDept", "部门：") + dept + "\r\n"
                   + ReadLangString("Resource", "StaffDuty", "职务：") + duty;
        bool wroteTemp = false;
        if (!picture.isEmpty()) {
            QFile f(tempPic);
            wroteTemp = f.open(QIODevice::WriteOnly) && f.write(picture) == picture.size();
        }
        // Always a file name: when it does not exist the popup shows no picture rather
        // than the previous person's.
        popup.PictureFile = wroteTemp ? tempPic : noPhoto;
        form.ShowPopUp(popup);
        if (QFile::exists(tempPic)) QFile::remove(tempPic);
        if (SysParam.EnableTTS) form.SetSpeakText(dept + " " + name);
    }
}

}

int ReplyRecordCount(const TReplyFrame& reply)
{
    const int length = reply.DataLength();
    if (length < 1) return 0;
    return std::min<int>(reply.DataByte(0), (length - 1) / AttRecordSize);
}

// The text parameters of one row, as UTF-8 for the SQLite handle.
struct TRowTexts {
    QByteArray userId;
    QByteArray time;
    QByteArray type;
    QByteArray sensor;
};

// New rows of one stored batch, waiting for their commit to be shown.
struct TStoredBatch {
    std::vector<TNewRow> rows;
    int count;
};

struct TRecordStore::Impl {
    WindowLink& form;
    QSqlQuery insert{DM->ADOConnection1};
    bool prepared = false;
    QString prepareError{};
    int savedAutoCheckpoint = -1;
    // On SQLite the insert runs on the connection's own handle: the row costs a third.
    sqlite3_stmt* rawInsert = nullptr;
    // A full batch of a download in one statement: the statement's own cost (its
    // start, its end, the AUTOINCREMENT counter) is paid once instead of per row.
    sqlite3_stmt* rawInsertBatch = nullptr;
    bool inTransaction = false;
    int uncommitted = 0;                   // batches stored since the last commit
    std::vector<TStoredBatch> waiting{};   // their new rows (kept while monitoring)

    // The savepoint of each batch, prepared once on SQLite.
    sqlite3_stmt* rawBeginBatch = nullptr;
    sqlite3_stmt* rawEndBatch = nullptr;

    InsertResult Insert(const TRowTexts& row, qint64 work, int flags, QString* error);
    // Inserts RecordBatchSize rows at once; the number inserted (the others are stored
    // already), or -1 with the database's message.
    int InsertBatch(const std::vector<TRowTexts>& texts, const std::vector<TNewRow>& rows, QString* error);
    bool Exec(const char* sql, QString* error, sqlite3_stmt* prepared = nullptr);
    void Rollback();
};

bool TRecordStore::Impl::Exec(const char* sql, QString* error, sqlite3_stmt* prepared)
{
    if (rawInsert) {
        sqlite3* db = sqlite3_db_handle(rawInsert);
        int rc = SQLITE_OK;
        if (prepared) {
            rc = sqlite3_step(prepared);
            sqlite3_reset(prepared);
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        } else {
            rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        }
        if (rc == SQLITE_OK) return true;
        if (error) *error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    QSqlQuery q(DM->ADOConnection1);
    if (q.exec(QString::fromLatin1(sql))) return true;
    if (error) *error = q.lastError().text();
    return false;
}

void TRecordStore::Impl::Rollback()
{
    if (!inTransaction) return;
    insert.finish();
    DM->RollbackTrans();
    inTransaction = false;
    uncommitted = 0;
    waiting.clear();
}

InsertResult TRecordStore::Impl::Insert(const TRowTexts& row, qint64 work, int flags, QString* error)
{
    if (!rawInsert) {
        insert.bindValue(0, QString::fromUtf8(row.userId));
        insert.bindValue(1, QString::fromUtf8(row.time));
        insert.bindValue(2, QString::fromUtf8(row.type));
        insert.bindValue(3, QString::fromUtf8(row.sensor));
        insert.bindValue(4, work);
        insert.bindValue(5, flags);
        return ExecInsert(insert, error);
    }
    sqlite3_bind_text(rawInsert, 1, row.userId.constData(), int(row.userId.size()), SQLITE_STATIC);
    sqlite3_bind_text(rawInsert, 2, row.time.constData(), int(row.time.size()), SQLITE_STATIC);
    sqlite3_bind_text(rawInsert, 3, row.type.constData(), int(row.type.size()), SQLITE_STATIC);
    sqlite3_bind_text(rawInsert, 4, row.sensor.constData(), int(row.sensor.size()), SQLITE_STATIC);
    sqlite3_bind_int64(rawInsert, 5, work);
    sqlite3_bind_int(rawInsert, 6, flags);
    const int rc = sqlite3_step(rawInsert);
    sqlite3_reset(rawInsert);
    if (rc == SQLITE_DONE) return InsertResult::Inserted;
    sqlite3* db = sqlite3_db_handle(rawInsert);
    const int code = sqlite3_extended_errcode(db);
    if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) return InsertResult::Duplicate;
    if (error) *error = QString::fromUtf8(sqlite3_errmsg(db));
    return InsertResult::Error;
}

int TRecordStore::Impl::InsertBatch(const std::vector<TRowTexts>& texts, const std::vector<TNewRow>& rows,
                                    QString* error)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        const TRowTexts& row = texts[i];
        const int first = int(i) * 6;
        sqlite3_bind_text(rawInsertBatch, first + 1, row.userId.constData(), int(row.userId.size()), SQLITE_STATIC);
        sqlite3_bind_text(rawInsertBatch, first + 2, row.time.constData(), int(row.time.size()), SQLITE_STATIC);
        sqlite3_bind_text(rawInsertBatch, first + 3, row.type.constData(), int(row.type.size()), SQLITE_STATIC);
        sqlite3_bind_text(rawInsertBatch, first + 4, row.sensor.constData(), int(row.sensor.size()), SQLITE_STATIC);
        sqlite3_bind_int64(rawInsertBatch, first + 5, qint64(rows[i].record.WorkCode));
        sqlite3_bind_int(rawInsertBatch, first + 6, int(rows[i].record.Flags));
    }
    const int rc = sqlite3_step(rawInsertBatch);
    sqlite3_reset(rawInsertBatch);
    sqlite3* db = sqlite3_db_handle(rawInsertBatch);
    if (rc == SQLITE_DONE) return sqlite3_changes(db);
    if (error) *error = QString::fromUtf8(sqlite3_errmsg(db));
    return -1;
}

// Checkpoints copy every page a batch touched into the database file and sync it;
// a batch of 25 touches up to 25 index pages, so checkpointing every 1000 pages would
// cost more than the inserts. While a download runs it waits for 10000 pages (40 MB
// of log at most).
constexpr int DownloadAutoCheckpoint = 10000;

// One statement for both ways of inserting a record: values are bound by position.
constexpr char InsertRecordSql[] =
    "Insert into Checkinout(Userid,Checktime,Checktype,Sensorid,WorkType,AttFlag) values(?,?,?,?,?,?)";

// The batch statement skips a row whose key is stored already, as the row-by-row insert
// counts it a duplicate; any other refusal (a null, a check) still fails the whole batch,
// where "or ignore" would skip the row silently and let the terminal settle it.
QByteArray InsertBatchSql()
{
    QByteArray sql = "Insert into Checkinout(Userid,Checktime,Checktype,Sensorid,WorkType,AttFlag) values";
    for (int i = 0; i < RecordBatchSize; ++i) sql += i ? ",(?,?,?,?,?,?)" : "(?,?,?,?,?,?)";
    return sql + " on conflict do nothing";
}

TRecordStore::TRecordStore(WindowLink& form) : d(new Impl{form})
{
    if (!DM->IsOpen()) {
        d->prepareError = QStringLiteral("The database is not connected.");
        return;
    }
    // Without Checkinout nothing can be stored.
    d->prepared = d->insert.prepare(QString::fromLatin1(InsertRecordSql));
    if (!d->prepared) {
        d->prepareError = d->insert.lastError().text();
        return;
    }
    if (DM->ADOConnection1.driverName() == "QSQLITE") {
        const QVariant handle = DM->ADOConnection1.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
            sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
            if (db && sqlite3_prepare_v2(db, InsertRecordSql, -1, &d->rawInsert, nullptr) != SQLITE_OK)
                d->rawInsert = nullptr;
            if (d->rawInsert) {
                if (sqlite3_prepare_v2(db, InsertBatchSql().constData(), -1, &d->rawInsertBatch, nullptr) != SQLITE_OK)
                    d->rawInsertBatch = nullptr;
                sqlite3_prepare_v2(db, "SAVEPOINT batch", -1, &d->rawBeginBatch, nullptr);
                sqlite3_prepare_v2(db, "RELEASE batch", -1, &d->rawEndBatch, nullptr);
            }
        }
        QSqlQuery q(DM->ADOConnection1);
        if (q.exec("PRAGMA wal_autocheckpoint") && q.next()) {
            d->savedAutoCheckpoint = q.value(0).toInt();
            q.finish();
            q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(DownloadAutoCheckpoint));
        }
    }
}

TRecordStore::~TRecordStore()
{
    Commit();
    d->insert.finish();
    for (sqlite3_stmt* statement : {d->rawInsert, d->rawInsertBatch, d->rawBeginBatch, d->rawEndBatch})
        sqlite3_finalize(statement);
    if (d->savedAutoCheckpoint >= 0 && DM->IsOpen())
        QSqlQuery(DM->ADOConnection1).exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(d->savedAutoCheckpoint));
}

TStoreResult StoreRecords(WindowLink& form, const TReplyFrame& reply, int count)
{
    TRecordStore store(form);
    TStoreResult result = store.Store(reply, count);
    QString error;
    if (!result.Failed && !store.Commit(&error)) {
        result.Failed = true;
        result.Error = error;
        result.Inserted = 0;
    }
    return result;
}

bool TRecordStore::Commit(QString* error)
{
    if (!d->inTransaction) return true;
    d->insert.finish();
    if (!DM->CommitTrans()) {
        if (error) *error = DM->ADOConnection1.lastError().text();
        d->Rollback();
        return false;
    }
    d->inTransaction = false;
    d->uncommitted = 0;
    // Real-time rows, counters, popups and speech only for rows that are committed.
    std::vector<TStoredBatch> committed;
    committed.swap(d->waiting);
    for (const TStoredBatch& batch : committed)
        if (!batch.rows.empty()) ShowRealTime(d->form, batch.rows, batch.count);
    return true;
}

TStoreResult TRecordStore::Store(const TReplyFrame& reply, int count)
{
    WindowLink& form = d->form;
    TStoreResult result;
    result.Received = ReplyRecordCount(reply);
    if (result.Received == 0) return result;
    auto fail = [&](const QString& error) {
        result.Failed = true;
        result.Error = error;
        result.Inserted = 0;
        return result;
    };
    if (!d->prepared || !DM->IsOpen()) return fail(d->prepareError);

    // Read once per batch: the terminal editor may change it meanwhile.
    const int rule = TerminalRecStatus(DM->ADOConnection1, CurMachine.DeviceId);
    const QString sensorId = form.CurClientNumberText();
    const bool monitoring = form.MonitoringOn();
    std::vector<TNewRow> newRows;
    // Texts that are the same for many rows are converted once per batch.
    TRowTexts texts;
    texts.sensor = sensorId.toUtf8();
    std::array<QByteArray, 256> statusTexts;

    if (!d->inTransaction) {
        if (!DM->BeginTrans()) return fail(DM->ADOConnection1.lastError().text());
        d->inTransaction = true;
    }
    // The batch's own savepoint: a failed batch takes back only its own rows.
    QString error;
    if (!d->Exec("SAVEPOINT batch", &error, d->rawBeginBatch)) {
        d->Rollback();
        return fail(error);
    }
    // The batch's rows and their texts; a record whose old-format time names no date is left out.
    std::vector<TNewRow> rows;
    std::vector<TRowTexts> rowTexts;
    rows.reserve(size_t(result.Received));
    rowTexts.reserve(size_t(result.Received));
    const quint8* data = reply.Data() + 1;
    for (int i = 0; i < result.Received; ++i) {
        const quint8* bytes = data + i * AttRecordSize;
        TNewRow row{DecodeAttRecord(bytes), 0, {}};
        if (!AttRecordTimeText(row.record.Seconds, CurMachine.NewTimeFormat, &row.time)) {
            ++result.Unreadable;
            result.UnreadableRecords.emplace_back(reinterpret_cast<const char*>(bytes), AttRecordSize);
            continue;
        }
        row.status = ApplyRecStatusRule(rule, row.record.Status);
        // Text forms for both engines: the staff number in decimal, the time as text.
        QByteArray& type = statusTexts[size_t(row.status)];
        if (type.isNull()) type = StatusChar(row.status).toUtf8();
        texts.userId = QByteArray::number(row.record.UserId);
        texts.time = row.time.toUtf8();
        texts.type = type;
        rowTexts.push_back(texts);
        rows.push_back(std::move(row));
    }
    // A failed insert takes back this batch; the batches before it are good and are
    // kept when they can be.
    auto failBatch = [&](const QString& message) {
        d->insert.finish();
        if (d->Exec("ROLLBACK TO batch", nullptr) && d->Exec("RELEASE batch", nullptr))
            Commit();
        else
            d->Rollback();
        return fail(message);
    };
    // Monitoring shows each new row, so it learns row by row which ones are new.
    if (d->rawInsertBatch && !monitoring && rows.size() == size_t(RecordBatchSize)) {
        const int inserted = d->InsertBatch(rowTexts, rows, &error);
        if (inserted < 0) return failBatch(error);
        result.Inserted = inserted;
        result.Duplicates = int(rows.size()) - inserted;
    } else {
        for (size_t i = 0; i < rows.size(); ++i) {
            TNewRow& row = rows[i];
            switch (d->Insert(rowTexts[i], qint64(row.record.WorkCode), int(row.record.Flags), &error)) {
            case InsertResult::Inserted:
                ++result.Inserted;
                if (monitoring) newRows.push_back(std::move(row));
                break;
            case InsertResult::Duplicate: ++result.Duplicates; break;
            case InsertResult::Error: return failBatch(error);
            }
        }
    }
    if (!d->Exec("RELEASE batch", &error, d->rawEndBatch)) {
        d->Rollback();
        return fail(error);
    }
    d->waiting.push_back({std::move(newRows), count});
    if (++d->uncommitted >= BatchesPerCommit || monitoring) {
        if (!Commit(&error)) return fail(error);
    }
    return result;
}
