#pragma once
// What the command routines need of the main window, as one small interface that the
// main window implements and tests fake. The terminal layer never sees a widget.
#include "core/Language.h"

#include <QString>
#include <QtGlobal>

// Sub-items of a terminal-list row (cxListView1).
enum TRowSubItem {
    RowMachineNumber = 0,
    RowName = 1,
    RowSerial = 2,
    RowLinkMode = 3,
    RowAddress = 4,
    RowConnected = 5,     // "0" or "1"
    RowModelCache = 9,    // model code, at most 8 characters
    RowFirmwareCache = 10, // firmware identity, 10 characters, one per byte, 0 bytes included
    RowLastConnect = 11,
};

// Image index of a terminal-list row.
enum TRowImage { RowImageOnline = 0, RowImageOffline = 1, RowImageState2 = 2 };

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

// What the record store hands to the popup notifier (PopUp + ShowPopUp).
struct TPopUpRequest {
    QString Title;
    QString Text;          // lines separated by CR LF
    int Width = 250;
    int Height = 150;
    bool AlignLeft = true;
    QString PictureFile;   // empty: the popup keeps the picture it had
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

    // Busy: a long operation runs; the stop button clears it.
    virtual bool Busy() const = 0;
    virtual void SetBusy(bool busy) = 0;
    // Real-time monitoring is on (S_Start disabled).
    virtual bool MonitoringOn() const = 0;
    // Machine number of the terminal row being served, written into Checkinout.Sensorid.
    virtual QString CurClientNumberText() const = 0;

    // Terminal-list rows: sub-item texts (TRowSubItem) and image (TRowImage).
    virtual int RowCount() const = 0;
    virtual QString RowSubItem(int row, int subItem) const = 0;
    virtual void SetRowSubItem(int row, int subItem, const QString& text) = 0;
    virtual void SetRowImage(int row, int image) = 0;

    // Real-time monitoring: counters, real-time table, popup, speech.
    virtual void IncrementCounter(TRecordCounter counter) = 0;
    // Appends and posts a MemRecord row; false when the post was refused.
    virtual bool AppendRealTimeRecord(const TRealTimeRecord& record) = 0;
    virtual void ShowPopUp(const TPopUpRequest& popup) = 0;
    // Replaces any text not yet spoken.
    virtual void SetSpeakText(const QString& text) = 0;

    // One pass of the window's event loop (between batches, terminals and steps).
    virtual void PumpEvents();
};

// One memo line: "[yyyy-MM-dd HH:mm:ss]" (now, from the injectable clock) + name + text.
QString StampedLine(const QString& name, const QString& text);
// StampedLine appended to the memo.
void LogLine(WindowLink& form, const QString& name, const QString& text);
// The caption of a terminal in the list and in log lines: machine number + "[" + name + "]".
inline QString TerminalCaption(const QString& number, const QString& name) { return number + "[" + name + "]"; }
// LogLine with the text of [Message] key.
void LogMessage(WindowLink& form, const QString& name, const char* key, const QString& def);

// The row caches of the model code and the firmware identity.
QString RowModel(const WindowLink& form, int row);
void SetRowModel(WindowLink& form, int row, const QString& model);
QByteArray RowFirmware(const WindowLink& form, int row);   // empty unless 10 bytes are cached
void SetRowFirmware(WindowLink& form, int row, const QByteArray& firmware10);
// Online (image 0 or 2, sub-item 5 "1") or offline (image 1, sub-item 5 "0").
void MarkRowOnline(WindowLink& form, int row, bool online, int image = RowImageOnline);
