#include "ui/window/MainWindowLink.h"
#include "ui/window/BatchRunner.h"
#include "ui/widgets/TerminalList.h"
#include "ui/window/MainMonitoring.h"
#include "ui/window/UnitMain.h"

#include "core/UnitDM.h"
#include "core/gui/Unt_Popup.h"
#include "core/gui/VoiceThread.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <cmath>

// PB_ works in whole steps; the routines' positions are counts.
static int Steps(double value) { return int(std::lround(std::max(0.0, value))); }

TMainWindowLink::TMainWindowLink(TFrmMain& form) : m_form(form)
{
    m_progressPace.setSingleShot(true);
    m_progressPace.setInterval(ProgressPaceMs);
    QObject::connect(&m_progressPace, &QTimer::timeout, [this] { ShowHeldProgress(); });
}

void TMainWindowLink::AddInfoLine(const QString& line)
{
    m_form.cx_info->appendPlainText(line);
    m_form.cx_info->verticalScrollBar()->setValue(m_form.cx_info->verticalScrollBar()->maximum());
}

void TMainWindowLink::SetStatusText(const QString& text) { m_form.SB_Text->setText(text); }

void TMainWindowLink::SetProgressMax(double max)
{
    m_form.PB_->setMaximum(Steps(max));
    ShowHeldProgress();
}

double TMainWindowLink::ProgressMax() const { return m_form.PB_->maximum(); }

// PB_ moves at once after a quiet spell, then at most once per pace: the positions
// between are held, and the last one is shown when the pace runs out.
void TMainWindowLink::SetProgressPosition(double position)
{
    const int steps = std::min(Steps(position), m_form.PB_->maximum());
    if (m_progressPace.isActive()) {
        m_held = steps;
        return;
    }
    m_held.reset();
    m_form.PB_->setValue(steps);
    m_progressPace.start();
}

double TMainWindowLink::ProgressPosition() const { return m_held ? *m_held : m_form.PB_->value(); }

void TMainWindowLink::ShowHeldProgress()
{
    if (!m_held) return;
    m_form.PB_->setValue(std::min(*m_held, m_form.PB_->maximum()));
    m_held.reset();
    m_progressPace.start();
}

bool TMainWindowLink::Busy() const { return ::Busy; }

void TMainWindowLink::SetBusy(bool busy)
{
    ::Busy = busy;
    // A run that ends leaves PB_ where it got to.
    if (!busy) ShowHeldProgress();
}
bool TMainWindowLink::MonitoringOn() const { return m_form.Monitoring().On(); }
QString TMainWindowLink::CurClientNumberText() const { return m_form.Batches().CurClientNumberText; }

int TMainWindowLink::RowCount() const { return m_form.TerminalRows->Count(); }
TTerminalRow TMainWindowLink::Row(int row) const { return m_form.TerminalRows->Row(row); }
void TMainWindowLink::SetRow(int row, const TTerminalRow& data) { m_form.TerminalRows->SetRow(row, data); }

void TMainWindowLink::IncrementCounter(TRecordCounter counter)
{
    QLineEdit* edit = counter == CounterIn ? m_form.Monitoring().E_IN : counter == CounterOut ? m_form.Monitoring().E_Out : m_form.Monitoring().E_Other;
    edit->setText(QString::number(edit->text().toLongLong() + 1));
}

bool TMainWindowLink::AppendRealTimeRecord(const TRealTimeRecord& r)
{
    TMemTable& table = DM->MemRecord;
    if (!table.Active()) return false;
    table.Append({{"Ucode", r.Ucode}, {"Uname", r.Uname}, {"Udept", r.Udept}, {"Uduty", r.Uduty},
                  {"Udate", r.Udate}, {"UStatusChar", r.UStatusChar}, {"UStatusText", r.UStatusText},
                  {"UAttFlag", r.UAttFlag}, {"UAttFlagName", r.UAttFlagName}, {"UWorktype", r.UWorktype},
                  {"Sensorid", r.Sensorid}, {"SensorNumber", r.SensorNumber}, {"SensorName", r.SensorName}});
    return true;
}

void TMainWindowLink::ShowPopUp(const TPopUpRequest& popup)
{
    if (!PopUp) return;
    PopUp->Title = popup.Title;
    PopUp->Text = popup.Text;
    PopUp->Width = popup.Width;
    PopUp->Height = popup.Height;
    PopUp->TextAlignment = popup.AlignLeft ? taLeftJustify : taCenter;
    if (!popup.PictureFile.isEmpty()) PopUp->LoadIconBitmap(popup.PictureFile);
    PopUp->ShowPopUp();
}

void TMainWindowLink::SetSpeakText(const QString& text) { SpeakText.Set(text); }
