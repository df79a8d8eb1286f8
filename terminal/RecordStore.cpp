#include "terminal/RecordStore.h"
#include "terminal/LinkLayer.h"
#include "terminal/RecordDownload.h"
#include "terminal/formats/AttRecord.h"
#include "core/CheckinoutTable.h"
#include "core/FingerClientTable.h"
#include "core/StatusTable.h"
#include "core/UnitDM.h"
#include "core/WriteGroups.h"
#include "core/UserinfoTable.h"
#include "core/Language.h"
#include "platform/LangFormat.h"
#include <QVariant>
#include <array>
#include <optional>
#include <vector>

namespace {

struct TNewRow {
    TAttRecord record;
    int status;
    QString time;
};

QString StatusChar(int status) { return StatusCharOf(StatusItems, status); }
QString StatusText(int status) { return StatusTextOf(StatusItems, status); }

// The records are stored already; a person who cannot be read is shown as such (never
// as a person without a name), and the memo says why once per batch.
void ShowRealTime(WindowLink& form, const std::vector<TNewRow>& rows, int count)
{
    std::vector<TMonitoredRecord> records;
    records.reserve(rows.size());
    QString lookupError;
    for (const TNewRow& row : rows) {
        const QString userId = QString::number(row.record.UserId);
        // After a failure the rest of the batch would fail alike: it is not asked again.
        TLookup<TPopupPerson> person;
        if (lookupError.isEmpty()) person = PersonForPopup(DM->ADOConnection1, userId);
        if (person.Failed()) lookupError = person.Error;
        auto [name, dept, duty, picture] = person.Value.value_or(TPopupPerson{});
        if (!lookupError.isEmpty()) name = MessageText("PersonUnreadable", QStringLiteral("（人员资料无法读取）"));
        TMonitoredRecord stored;
        TRealTimeRecord& rt = stored.Row;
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
        stored.Counter = row.status == 0 ? CounterIn : row.status == 1 ? CounterOut : CounterOther;
        stored.Picture = picture;
        records.push_back(std::move(stored));
    }
    if (!lookupError.isEmpty())
        LogLine(form, CurMachine.ClientName,
                FormatLangText(MessageText("PersonUnreadableLine", QStringLiteral("记录已保存，但人员资料无法读取：%s")),
                               {lookupError}));
    // A large batch shows no popups: they would bury the screen.
    form.ShowStoredRecords(records, count < 10);
}

}

int ReplyRecordCount(const TReplyFrame& reply)
{
    const int length = reply.DataLength();
    if (length < 1) return 0;
    return std::min<int>(reply.DataByte(0), (length - 1) / AttRecordSize);
}

// New rows of one stored batch, waiting for their commit to be shown.
struct TStoredBatch {
    std::vector<TNewRow> rows;
    int count;
};

struct TRecordStore::Impl {
    WindowLink& form;
    TCheckinoutInserter inserter{*DM, TRefusedBatch::SavepointWhereFree};
    QString notOpen{};
    int savedAutoCheckpoint = -1;
    std::optional<int> rule{};             // the terminal's status rule, read at the first batch
    TWriteGroups groups{*DM};
    int uncommittedRecords = 0;            // the rows inserted since the last commit
    std::vector<TStoredBatch> waiting{};   // their new rows (kept while monitoring)

    void Rollback();
};

void TRecordStore::Impl::Rollback()
{
    if (!groups.IsOpen()) return;
    groups.Rollback();
    uncommittedRecords = 0;
    waiting.clear();
}

// Checkpoints copy every page a batch touched into the database file and sync it;
// a batch of 25 touches up to 25 index pages, so checkpointing every 1000 pages would
// cost more than the inserts. While a download runs it waits for 10000 pages (40 MB
// of log at most).
constexpr int DownloadAutoCheckpoint = 10000;

TRecordStore::TRecordStore(WindowLink& form) : d(new Impl{form})
{
    if (!DM->IsOpen()) {
        d->notOpen = DM->LastErrorText();
        return;
    }
    d->savedAutoCheckpoint = DM->SetAutoCheckpoint(DownloadAutoCheckpoint);
}

TRecordStore::~TRecordStore()
{
    Commit();
    if (d->savedAutoCheckpoint >= 0) DM->SetAutoCheckpoint(d->savedAutoCheckpoint);
}

TStoreResult StoreRecords(WindowLink& form, const TReplyFrame& reply, int count, const std::vector<bool>& repeats)
{
    TRecordStore store(form);
    TStoreResult result = store.Store(reply, count, repeats);
    QString error;
    if (!result.Failed && !store.Commit(&error)) {
        result.Failed = true;
        result.Error = error;
        result.Inserted = 0;
    }
    return result;
}

int TRecordStore::Uncommitted() const { return d->uncommittedRecords; }

bool TRecordStore::Commit(QString* error)
{
    if (!d->groups.IsOpen()) return true;
    if (!d->groups.Commit(error)) {
        // One that went into a file moved away says that the terminal keeps the records.
        if (error) DM->StillWritesItsFile(error);
        d->uncommittedRecords = 0;
        d->waiting.clear();
        return false;
    }
    d->uncommittedRecords = 0;
    // Real-time rows, counters, popups and speech only for rows that are committed.
    std::vector<TStoredBatch> committed;
    committed.swap(d->waiting);
    for (const TStoredBatch& batch : committed)
        if (!batch.rows.empty()) ShowRealTime(d->form, batch.rows, batch.count);
    return true;
}

TStoreResult TRecordStore::Store(const TReplyFrame& reply, int count, const std::vector<bool>& repeats)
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
    if (!d->notOpen.isEmpty() || !DM->IsOpen()) return fail(d->notOpen.isEmpty() ? DM->LastErrorText() : d->notOpen);

    // Once per download: a round trip per batch would cost a server as much as the insert.
    if (!d->rule) {
        const TLookup<int> recStatus = TFingerClientTable(*DM).RecStatusOfSerial(CurMachine.DeviceId);
        if (recStatus.Failed()) return fail(recStatus.Error);
        d->rule = recStatus.Value.value_or(0);
    }
    const int rule = *d->rule;
    const QByteArray sensorId = form.CurClientNumberText().toUtf8();
    const bool monitoring = form.MonitoringOn();
    // The batch's rows; a record whose old-format time names no date is left out.
    std::vector<TNewRow> rows;
    std::vector<TCheckinoutRow> texts;
    rows.reserve(size_t(result.Received));
    texts.reserve(size_t(result.Received));
    // Status texts are the same for many rows: converted once per batch.
    std::array<QByteArray, 256> statusTexts;
    const quint8* data = reply.Data() + 1;
    for (int i = 0; i < result.Received; ++i) {
        if (size_t(i) < repeats.size() && repeats[size_t(i)]) {
            ++result.Repeats;
            continue;
        }
        const quint8* bytes = data + i * AttRecordSize;
        TNewRow row{DecodeAttRecord(bytes), 0, {}};
        if (!AttRecordTimeText(row.record.Seconds, CurMachine.NewTimeFormat, &row.time)) {
            ++result.Unreadable;
            result.UnreadableRecords.emplace_back(reinterpret_cast<const char*>(bytes), AttRecordSize);
            continue;
        }
        row.status = ApplyRecStatusRule(rule, row.record.Status);
        QByteArray& type = statusTexts[size_t(row.status)];
        if (type.isNull()) type = StatusChar(row.status).toUtf8();
        texts.push_back({QByteArray::number(row.record.UserId), row.time.toUtf8(), type, sensorId,
                         qint64(row.record.WorkCode), int(row.record.Flags)});
        rows.push_back(std::move(row));
    }

    if (QString why; !d->groups.Begin(&why)) return fail(why);
    // Monitoring shows each new row, so it learns which ones are new.
    QString error;
    std::vector<int> added;
    const int inserted = d->inserter.Insert(texts, monitoring ? &added : nullptr, &error);
    if (inserted < 0) {
        // The batch left no row. The batches before it are kept where the transaction
        // survived the refusal; otherwise they go with it and stay on the terminal.
        const int earlier = d->uncommittedRecords;
        QString commitError;
        if (!d->inserter.KeepsEarlierRows() || !Commit(&commitError)) {
            d->Rollback();
            result.TakenBack = earlier;
            if (!commitError.isEmpty()) error += "\n" + commitError;
        }
        return fail(error);
    }
    result.Inserted = inserted;
    result.Duplicates = int(rows.size()) - inserted;
    std::vector<TNewRow> newRows;
    for (int i : added) newRows.push_back(std::move(rows[size_t(i)]));
    d->waiting.push_back({std::move(newRows), count});
    d->uncommittedRecords += inserted;
    if (monitoring || d->groups.Due()) {
        const int earlier = d->uncommittedRecords - inserted;
        if (!Commit(&error)) {
            result.TakenBack = earlier;
            return fail(error);
        }
        if (!monitoring) d->groups.GiveOtherWritersTheirTurn();
    }
    return result;
}
