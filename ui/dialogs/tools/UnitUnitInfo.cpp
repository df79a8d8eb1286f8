/*
 * Builds a read-only dialog of eight fields and fills them from one terminal: six counters, the
 * firmware text and the device serial. FormShow greys the counters that the configured device
 * family lacks, then reads at once; S_Get reads again. Each reading clears every field, then asks
 * for counts, model name, parameters and serial, in that order. It marks the row online once the
 * counts arrive and offline at each failure.
 */
#include "ui/dialogs/tools/UnitUnitInfo.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "terminal/LinkLayer.h"
#include "terminal/MachineNumber.h"
#include "terminal/ModelFeatures.h"
#include "terminal/RecordDownload.h"
#include "terminal/TerminalParams.h"
#include "ui/dialogs/tools/ToolFailure.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmUnitInfo::TFrmUnitInfo(WindowLink& form, int row, QWidget* parent)
    : TDialogBase("FrmUnitInfo", "终端信息", parent), m_form(form), m_row(row)
{
    GroupBox1 = new QGroupBox(U("终端信息"), this);
    GroupBox1->setObjectName("GroupBox1");
    auto* grid = new QGridLayout(GroupBox1);
    const char* const captions[] = {"员工数：", "指纹数：", "密码数：", "卡数：",
                                    "新记录数：", "总记录数：", "固件版本：", "设备序列号："};
    // Pointers to the members, so the loop assigns each created widget to its named member.
    QLabel** labels[] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7, &Label8};
    QLineEdit** edits[] = {&Edit1, &Edit2, &Edit3, &Edit4, &Edit5, &Edit6, &Edit7, &Edit8};
    for (int i = 0; i < 8; ++i) {
        QLabel* label = *labels[i] = new QLabel(U(captions[i]), GroupBox1);
        label->setObjectName(QString("Label%1").arg(i + 1));
        QLineEdit* edit = *edits[i] = new QLineEdit(GroupBox1);
        edit->setObjectName(QString("Edit%1").arg(i + 1));
        edit->setReadOnly(true);
        edit->setFixedWidth(180);
        grid->addWidget(label, i, 0, Qt::AlignRight);
        grid->addWidget(edit, i, 1);
    }
    S_Get = new QPushButton(U("获取(&O)"), this);
    S_Get->setObjectName("S_Get");
    S_Exit = new QPushButton(U("取消(&C)"), this);
    S_Exit->setObjectName("S_Exit");
    S_Exit->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(S_Get);
    buttons->addWidget(S_Exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(S_Get, &QPushButton::clicked, this, &TFrmUnitInfo::S_GetClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmUnitInfo::S_ExitClick);
    // Sized now: the reading at the first showing pumps events before the layout would.
    adjustSize();
}

void TFrmUnitInfo::FormShow()
{
    DisableUnusedCounters();
    S_GetClick();
}

void TFrmUnitInfo::DisableUnusedCounters()
{
    // Families 0 and 1 grey the card counter, and families 4 and 7 grey the fingerprint counter;
    // any other value leaves both enabled.
    const int family = SysParam.DeviceType;
    const bool noCards = family == 0 || family == 1;
    const bool noFingerprints = family == 4 || family == 7;
    Label4->setEnabled(!noCards);
    Edit4->setEnabled(!noCards);
    Label2->setEnabled(!noFingerprints);
    Edit2->setEnabled(!noFingerprints);
}

void TFrmUnitInfo::ReadFailed(TToolFailure& failure)
{
    failure.Tell(Msg("Msg139", "获取终端信息失败！"), this);
    MarkRowOnline(m_form, m_row, false);
}

void TFrmUnitInfo::S_GetClick()
{
    S_Get->setEnabled(false);
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8}) e->clear();
    const QString caption = RowCaption(m_form, m_row);
    // The serial comes from the list row of this dialog, not from CurMachine.
    const qint64 serial = m_form.Row(m_row).Serial;
    // Each failure's box gives the lines its reading wrote.
    TToolFailure failure(m_form, caption);
    // The lambda lets a failure end the reading with a single return, and S_Get is enabled again
    // after it on every path.
    auto read = [&] {
        TRecordCounts counts;
        // A failed count ends the reading with every field left blank.
        if (!GetRecordCounts(m_form, caption, counts, serial)) return ReadFailed(failure);
        const std::pair<QLineEdit*, qint32> shown[] = {{Edit1, counts.Staff},    {Edit2, counts.Fingerprints},
                                                       {Edit3, counts.Passwords}, {Edit4, counts.Cards},
                                                       {Edit5, counts.NewRecords}, {Edit6, counts.AllRecords}};
        for (const auto& [edit, value] : shown) edit->setText(QString::number(value));
        MarkRowOnline(m_form, m_row, true);
        // A failed model-name check also ends the reading, after the counters have been shown.
        if (!EnsureModelName(m_form, m_row, caption, serial)) return ReadFailed(failure);
        TTerminalParams params;
        // Starts as two NUL characters, so that when the parameters cannot be read the serial
        // choice still gets a two-character version.
        QString version(2, QChar(0));
        if (GetTerminalParams(m_form, caption, params, serial)) {
            const QByteArray firmware(reinterpret_cast<const char*>(params.Firmware), sizeof params.Firmware);
            // Cut at the first NUL, or taken whole when there is none: bytes 'V', '1', 0, ... give
            // "V1".
            Edit7->setText(QString::fromLatin1(firmware.left(int(firmware.indexOf('\0') < 0 ? firmware.size()
                                                                                           : firmware.indexOf('\0')))));
            version = QString::fromLatin1(reinterpret_cast<const char*>(params.Version), 2);
        } else {
            ReadFailed(failure);
        }
        QString serialText;
        // The version decides which serial request is used. After a parameter failure, its notice
        // has already been shown and the serial is still tried.
        const bool ok = SerialFromMachineNumberEx(version) ? GetMachineNumberEx(m_form, caption, serialText, serial)
                                                           : GetDeviceSerial(m_form, caption, serialText, serial);
        if (ok)
            Edit8->setText(serialText);
        else
            ReadFailed(failure);
    };
    read();
    S_Get->setEnabled(true);
}

void TFrmUnitInfo::S_ExitClick() { reject(); }
