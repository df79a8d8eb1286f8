#pragma once
// What the command routines need of the main window, as one small interface that the
// main window implements and tests fake. The terminal layer never sees a widget.
#include "core/Language.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <utility>
#include <vector>

// Image index of a terminal-list row.
enum TRowImage { RowImageOnline = 0, RowImageOffline = 1, RowImageState2 = 2 };

// The caption of a terminal in the list and in log lines: machine number + "[" + name + "]".
inline QString TerminalCaption(const QString& number, const QString& name) { return number + "[" + name + "]"; }

// One row of the terminal list (cxListView1): the terminal as the database keeps it and
// what the program learnt about it since the list was filled.
struct TTerminalRow {
    QString ClientNumber;   // machine number, as the database keeps it
    QString Name;
    qint64 Serial = 0;
    int LinkMode = 0;       // TLinkMode
    QString Address;        // IP address or COM port number
    int BaudRate = 5;       // the editor's baud-rate choice
    int RecStatus = 0;
    int Floor = 0;          // the area (0-4)
    bool Online = false;
    QString Model;          // model code, at most 8 characters; empty until read
    QByteArray Firmware;    // firmware identity, 10 bytes, 0 bytes included; empty until read
    QString LastConnect;    // "yyyy-MM-dd HH:mm:ss" of a connecting terminal's last connect or loss
    int Image = RowImageOffline;
    bool Checked = true;

    QString Caption() const { return TerminalCaption(ClientNumber, Name); }
};

// In/out/other counters of real-time monitoring (E_IN, E_Out, E_Other).
enum TRecordCounter { CounterIn, CounterOut, CounterOther };

// One row of the real-time table MemRecord (Lsh fills itself).
struct TRealTimeRecord {
    QString Ucode;
    QString Uname;
    QString Udept;
    QString Uduty;
    QString Udate;        // "yyyy-MM-dd HH:mm:ss"
    QString UStatusChar;
    QString UStatusText;
    int UAttFlag = 0;
    QString UAttFlagName;
    int UWorktype = 0;
    QString Sensorid;
    QString SensorNumber;
    QString SensorName;
};

// A record a download stored, as real-time monitoring shows it: its row of the
// real-time table, the counter it adds to and the person's photo (empty: none).
struct TMonitoredRecord {
    TRealTimeRecord Row;
    TRecordCounter Counter = CounterOther;
    QByteArray Picture;
};

// While monitoring runs, a terminal that no pass can read whole would say why at every
// pass, a thousand times an hour. Monitoring keeps what each terminal said last: a read
// that is not whole writes its lines when its reasons are new for that terminal or
// changed, or when the terminal was read whole since; the counts in them may change
// from pass to pass without being written again. One entry a terminal, dropped when
// it is read whole.
class TSaidReasons {
public:
    // True when `reasons` are other than what the terminal said last (they are noted).
    bool Say(qint64 deviceId, const QString& reasons);
    // The terminal was read whole: whatever it says next is written.
    void ReadWhole(qint64 deviceId) { m_said.remove(deviceId); }
    void Clear() { m_said.clear(); }
    int Terminals() const { return int(m_said.size()); }

private:
    QHash<qint64, QString> m_said;
};

class WindowLink {
public:
    virtual ~WindowLink() = default;

    // One line appended to the information memo cx_info, exactly as given.
    virtual void AddInfoLine(const QString& line) = 0;
    // First panel of the status bar SB_.
    virtual void SetStatusText(const QString& text) = 0;

    // Progress bar PB_ (Position and Properties.Max).
    virtual void SetProgressMax(double max) = 0;
    virtual double ProgressMax() const = 0;
    virtual void SetProgressPosition(double position) = 0;
    virtual double ProgressPosition() const = 0;
    // PB_ as a finished run leaves it, however the run ended: full. A run with nothing to
    // count (maximum 0, which the bar would show in its busy form) shows one of one.
    void EndProgress()
    {
        if (ProgressMax() < 1) SetProgressMax(1);
        SetProgressPosition(ProgressMax());
    }

    // Busy: a long operation runs; the stop button clears it.
    virtual bool Busy() const = 0;
    virtual void SetBusy(bool busy) = 0;
    // Real-time monitoring is on (S_Start disabled).
    virtual bool MonitoringOn() const = 0;
    // Machine number of the terminal row being served, written into Checkinout.Sensorid.
    virtual QString CurClientNumberText() const = 0;

    // Terminal-list rows. A row out of range reads as an empty row and ignores writes.
    virtual int RowCount() const = 0;
    virtual TTerminalRow Row(int row) const = 0;
    virtual void SetRow(int row, const TTerminalRow& data) = 0;

    // Real-time monitoring: the records of a batch, once committed, in their order. How
    // they show (the real-time table, the counters, the person's popup and speech) is
    // the window's; popups: the batch is small enough for a popup and speech per record.
    virtual void ShowStoredRecords(const std::vector<TMonitoredRecord>& records, bool popups) = 0;

    // One pass of the window's event loop (between batches, terminals and steps).
    virtual void PumpEvents();

    // What monitoring keeps of the reasons each terminal gave; null while monitoring is
    // off, when every read writes its lines.
    virtual TSaidReasons* MonitoringReasons() { return nullptr; }

    // A run that ends itself at a failed step (AutoDisconnect) clears Busy as a stop
    // does; the run's end asks whether it was so, to read the end as a failure and not
    // as a stop. Asking forgets it. After the stop button the run is stopped already: a
    // step that fails then fails for the stop, and the run ends as stopped.
    void EndRunAtFailure()
    {
        if (!Busy()) return;
        m_endedAtFailure = true;
        SetBusy(false);
    }
    bool TakeEndedAtFailure() { return std::exchange(m_endedAtFailure, false); }

private:
    bool m_endedAtFailure = false;
};

// One memo line: "[yyyy-MM-dd HH:mm:ss]" (now, from the injectable clock) + name + text.
QString StampedLine(const QString& name, const QString& text);
// StampedLine appended to the memo.
void LogLine(WindowLink& form, const QString& name, const QString& text);
// LogLine with the text of [Message] key.
void LogMessage(WindowLink& form, const QString& name, const char* key, const QString& def);

// While it lives, keeps the texts (without time and terminal) of the memo lines that
// LogLine writes for one terminal, so that a step's failure can be told where the user
// looks in the memo's own words. Keepers may nest; each gets the lines. GUI thread only,
// as the memo is.
class TToldLines {
public:
    explicit TToldLines(QString name);
    ~TToldLines();
    TToldLines(const TToldLines&) = delete;
    TToldLines& operator=(const TToldLines&) = delete;
    // The lines kept since the keeper was made or last taken from.
    QStringList Take() { return std::exchange(m_lines, {}); }

private:
    friend void LogLine(WindowLink& form, const QString& name, const QString& text);
    QString m_name;
    QStringList m_lines;
    TToldLines* m_outer;
};

// Changes one row in place: change(TTerminalRow&) on the row, then the row is written back.
template <class Change> void UpdateRow(WindowLink& form, int row, Change change)
{
    TTerminalRow data = form.Row(row);
    change(data);
    form.SetRow(row, data);
}

// The row caches of the model code and the firmware identity.
QString RowModel(const WindowLink& form, int row);
void SetRowModel(WindowLink& form, int row, const QString& model);
QByteArray RowFirmware(const WindowLink& form, int row);   // empty unless 10 bytes are cached
void SetRowFirmware(WindowLink& form, int row, const QByteArray& firmware10);
// Online (image 0 or 2) or offline (image 1).
void MarkRowOnline(WindowLink& form, int row, bool online, int image = RowImageOnline);
