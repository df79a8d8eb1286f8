/*
 * Implements WindowLink over the main window, so terminal routines reach the memo, the status
 * text, PB_, the terminal rows and the monitoring display through this one object. PB_ updates are
 * paced by a single-shot timer: a position that comes while the timer runs is held in m_held. The
 * held position is shown when the timer fires, when the maximum changes or when the busy flag
 * drops. Busy reads and writes the global ::Busy that other handlers also test. Stored records go
 * first into DM->MemRecord, and only appended ones raise a counter and, when asked, show a popup
 * and are spoken.
 */
#include "ui/window/MainWindowLink.h"
#include "ui/window/BatchRunner.h"
#include "ui/widgets/TerminalList.h"
#include "ui/window/MainMonitoring.h"
#include "ui/window/BusyGuard.h"
#include "ui/window/MainShell.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "core/UnitDM.h"
#include "core/gui/Unt_Popup.h"
#include "core/gui/VoiceThread.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <cmath>

// PB_ works in whole steps; the routines' positions are counts.
static int Steps(double value) { return int(std::lround(std::max(0.0, value))); }

TMainWindowLink::TMainWindowLink(TMainShell& form) : m_form(form)
{
    m_progressPace.setSingleShot(true);
    m_progressPace.setInterval(ProgressPaceMs);
    // Each timeout shows a held position and starts the pace again, so a steady stream of
    // positions moves PB_ about four times a second at 250 ms.
    QObject::connect(&m_progressPace, &QTimer::timeout, [this] { ShowHeldProgress(); });
}

void TMainWindowLink::AddInfoLine(const QString& line)
{
    m_form.Memo()->appendPlainText(line);
    // Scrolling to the maximum after each line keeps the newest line in view.
    m_form.Memo()->verticalScrollBar()->setValue(m_form.Memo()->verticalScrollBar()->maximum());
}

void TMainWindowLink::SetStatusText(const QString& text) { m_form.StatusText()->setText(text); }

void TMainWindowLink::SetProgressMax(double max)
{
    m_form.Progress()->setMaximum(Steps(max));
    // A new maximum shows any held position at once; ShowHeldProgress clamps it to that maximum.
    ShowHeldProgress();
}

// The bar keeps whole steps, so a maximum set as 10.6 reads back as 11.
double TMainWindowLink::ProgressMax() const { return m_form.Progress()->maximum(); }

// PB_ moves at once after a quiet spell, then at most once per pace: the positions
// between are held, and the last one is shown when the pace runs out.
void TMainWindowLink::SetProgressPosition(double position)
{
    // Example: with maximum 100, position 140.4 rounds to 140 and is clamped to 100; a negative
    // position becomes 0.
    const int steps = std::min(Steps(position), m_form.Progress()->maximum());
    if (m_progressPace.isActive()) {
        // Only the newest position is kept, and earlier ones within the same pace are dropped.
        m_held = steps;
        return;
    }
    m_held.reset();
    m_form.Progress()->setValue(steps);
    m_progressPace.start();
}

// A held position is reported before the shown one, so a routine that reads back gets the value of
// its own last call.
double TMainWindowLink::ProgressPosition() const { return m_held ? *m_held : m_form.Progress()->value(); }

void TMainWindowLink::ShowHeldProgress()
{
    // With nothing held the timer is not restarted, so the next SetProgressPosition moves PB_ at
    // once.
    if (!m_held) return;
    m_form.Progress()->setValue(std::min(*m_held, m_form.Progress()->maximum()));
    m_held.reset();
    m_progressPace.start();
}

bool TMainWindowLink::Busy() const { return ::Busy; }

void TMainWindowLink::SetBusy(bool busy)
{
    ::Busy = busy;
    // A run that ends shows the position it held back while it ran.
    if (!busy) ShowHeldProgress();
}
bool TMainWindowLink::MonitoringOn() const { return m_form.Monitoring().On(); }

TSaidReasons* TMainWindowLink::MonitoringReasons()
{
    // The pointer is null when monitoring is off, so callers tell the two states apart by it.
    return m_form.Monitoring().On() ? &m_form.Monitoring().SaidReasons() : nullptr;
}
QString TMainWindowLink::CurClientNumberText() const { return m_form.Batches().CurClientNumberText; }

int TMainWindowLink::RowCount() const { return m_form.Rows().Count(); }
TTerminalRow TMainWindowLink::Row(int row) const { return m_form.Rows().Row(row); }
void TMainWindowLink::SetRow(int row, const TTerminalRow& data) { m_form.Rows().SetRow(row, data); }

void TMainWindowLink::IncrementCounter(TRecordCounter counter)
{
    // Any counter other than in or out goes to E_Other.
    QLineEdit* edit = counter == CounterIn ? m_form.Monitoring().E_IN : counter == CounterOut ? m_form.Monitoring().E_Out : m_form.Monitoring().E_Other;
    // Text that does not parse as a number counts as 0, so the field then shows 1.
    edit->setText(QString::number(edit->text().toLongLong() + 1));
}

bool TMainWindowLink::AppendRealTimeRecord(const TRealTimeRecord& r)
{
    TMemTable& table = DM->MemRecord;
    // A closed table drops the record, and ShowStoredRecords then skips its counter, popup and
    // speech.
    if (!table.Active()) return false;
    table.Append({{"Ucode", r.Ucode}, {"Uname", r.Uname}, {"Udept", r.Udept}, {"Uduty", r.Uduty},
                  {"Udate", r.Udate}, {"UStatusChar", r.UStatusChar}, {"UStatusText", r.UStatusText},
                  {"UAttFlag", r.UAttFlag}, {"UAttFlagName", r.UAttFlagName}, {"UWorktype", r.UWorktype},
                  {"Sensorid", r.Sensorid}, {"SensorNumber", r.SensorNumber}, {"SensorName", r.SensorName}});
    return true;
}

void TMainWindowLink::ShowPopUp(const TMonitoredRecord& record)
{
    if (!PopUp) return;
    const TRealTimeRecord& r = record.Row;
    PopUp->Title = QString();
    PopUp->Text = ReadLangString("Resource", "StaffID", "编号：") + r.Ucode + "\r\n"
                + ReadLangString("Resource", "StaffName", "姓名：") + r.Uname + "\r\n"
                + ReadLangString("Resource", "StaffDept", "部门：") + r.Udept + "\r\n"
                + ReadLangString("Resource", "StaffDuty", "职务：") + r.Uduty;
    PopUp->Width = 250;
    PopUp->Height = 150;
    PopUp->TextAlignment = taLeftJustify;
    // The photo goes through a file the notifier reads; without one the stock picture
    // shows, never the previous person's.
    const QString tempPic = AppPath + "TempPic.bmp";
    bool wroteTemp = false;
    if (!record.Picture.isEmpty()) {
        QFile f(tempPic);
        // A short write counts as a failure, so a truncated photo is never loaded.
        wroteTemp = f.open(QIODevice::WriteOnly) && f.write(record.Picture) == record.Picture.size();
    }
    PopUp->LoadIconBitmap(wroteTemp ? tempPic : AppPath + "NoPhoto.bmp");
    PopUp->ShowPopUp();
    // The file is removed after the popup is shown, including when it was opened but the write
    // failed.
    if (QFile::exists(tempPic)) QFile::remove(tempPic);
}

void TMainWindowLink::ShowStoredRecords(const std::vector<TMonitoredRecord>& records, bool popups)
{
    for (const TMonitoredRecord& record : records) {
        if (!AppendRealTimeRecord(record.Row)) continue;
        IncrementCounter(record.Counter);
        if (!popups) continue;
        ShowPopUp(record);
        // Speech needs EnableTTS as well as popups, and says the department followed by the name.
        if (SysParam.EnableTTS) SpeakText.Set(record.Row.Udept + " " + record.Row.Uname);
    }
}
