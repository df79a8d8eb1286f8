/*
 * Edits a verify-mode byte with ten check boxes: a machine-default box, then three groups of three
 * for fingerprint, staff number and card. ShowVerifyMode spreads the byte's bits over the boxes
 * and GetVerifyMode packs them back. CheckedInterlock runs each time a box turns on and unchecks
 * the boxes that cannot go with it, and device type 6 adds more exclusions. EditVerifyMode runs
 * the dialog against the number in a line edit, and OpenVerifyModeOnClick makes a click on such a
 * field open it.
 */
#include "ui/dialogs/staff/UnitVerifyMode.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "ui/dialogs/DialogExec.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

TFrmVerifyMode::TFrmVerifyMode(int deviceType, bool withDefaultBox, QWidget* parent)
    : TDialogBase("FrmVerifyMode", "验证方式", parent), m_deviceType(deviceType), m_withDefault(withDefaultBox)
{
    const char* captions[10] = {"机器默认", "指纹", "指纹+密码", "指纹+密码+卡", "编号+密码",
                                "编号+指纹", "编号+密码+指纹", "卡", "卡+密码", "卡+指纹"};
    auto* boxes = new QGridLayout;
    for (int i = 0; i < 10; ++i) {
        auto* box = new QCheckBox(U(captions[i]), this);
        box->setObjectName(QStringLiteral("CB%1").arg(i + 1));
        CompareChecks[size_t(i)] = box;
        // The default on top, then the groups of three (fingerprint, staff number, card)
        // two abreast: four columns would make the editor wider than the person editor
        // it opens over, in languages with longer captions.
        const int group = (i - 1) / 3;
        if (i == 0)
            boxes->addWidget(box, 0, 0);
        else
            boxes->addWidget(box, 1 + group / 2 * 3 + (i - 1) % 3, group % 2);
        // toggled, not clicked: the interlocks also run when ShowVerifyMode checks a box.
        connect(box, &QCheckBox::toggled, this, [this, i](bool on) {
            if (on) CheckedInterlock(i + 1);
        });
    }
    CB1 = CompareChecks[0], CB2 = CompareChecks[1], CB3 = CompareChecks[2], CB4 = CompareChecks[3];
    CB5 = CompareChecks[4], CB6 = CompareChecks[5], CB7 = CompareChecks[6], CB8 = CompareChecks[7];
    CB9 = CompareChecks[8], CB10 = CompareChecks[9];
    CB1->setVisible(withDefaultBox);
    // The interlock is already connected, so checking the default here also clears the others.
    CB1->setChecked(withDefaultBox);

    B_OK = new QPushButton(U("确定"), this);
    B_OK->setObjectName("B_OK");
    B_Cancel = new QPushButton(U("取消"), this);
    B_Cancel->setObjectName("B_Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(B_OK);
    buttons->addWidget(B_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(B_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(B_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmVerifyMode::CheckedInterlock(int n)
{
    auto uncheck = [this](std::initializer_list<int> boxes) {
        for (int b : boxes) CompareChecks[size_t(b - 1)]->setChecked(false);
    };
    // On device type 6 the two boxes of a pair (5 and 6, or 9 and 10) exclude each other as well.
    const bool exclusive = m_deviceType == 6;
    switch (n) {
    case 1:
        // When the default box is hidden, checking it leaves the other boxes as they are.
        if (m_withDefault) uncheck({2, 3, 4, 5, 6, 7, 8, 9, 10});
        break;
    case 2: uncheck({1, 3, 4}); break;
    case 3: uncheck({1, 2, 4}); break;
    case 4: uncheck({1, 2, 3}); break;
    case 5: uncheck({1, 7}); if (exclusive) uncheck({6}); break;
    case 6: uncheck({1, 7}); if (exclusive) uncheck({5}); break;
    case 7: uncheck({1, 5, 6}); break;
    case 8: uncheck({1, 9, 10}); break;
    case 9: uncheck({1, 8}); if (exclusive) uncheck({10}); break;
    case 10: uncheck({1, 8}); if (exclusive) uncheck({9}); break;
    }
}

void TFrmVerifyMode::ShowVerifyMode(quint8 b)
{
    // Unchecking sends toggled(false), which runs no interlock, so this clears every box without
    // side effects.
    for (QCheckBox* box : CompareChecks) box->setChecked(false);
    if (b == VerifyModeDefault) {
        CB1->setChecked(true);
        for (int i = 1; i < 10; ++i) CompareChecks[size_t(i)]->setChecked(false);
        return;
    }
    // The two top bits pick one fingerprint box. For example, 0x43 has 0x40 set without 0x80, so
    // CB3 is checked.
    if ((b & 0xC0) == 0xC0) CB2->setChecked(true);
    else if (b & 0x40) CB3->setChecked(true);
    else if (b & 0x80) CB4->setChecked(true);

    if (b & 4) {
        CB5->setChecked(true);
        CB6->setChecked(true);
    } else if ((b & 3) == 3) {
        CB7->setChecked(true);
    } else if (b & 1) {
        CB5->setChecked(true);
    } else if (b & 2) {
        CB6->setChecked(true);
    }

    if ((b & 0x38) == 0x38) {
        CB8->setChecked(true);
    } else if (b & 0x20) {
        CB9->setChecked(true);
        CB10->setChecked(true);
    } else {
        if (b & 0x08) CB9->setChecked(true);
        if (b & 0x10) CB10->setChecked(true);
    }
}

quint8 TFrmVerifyMode::GetVerifyMode() const
{
    if (CB1->isChecked()) return VerifyModeDefault;
    // Only one fingerprint value is taken, in the order CB2, CB3, CB4, matching the interlocks
    // that keep them exclusive.
    int v = CB2->isChecked() ? 0xC0 : CB3->isChecked() ? 0x40 : CB4->isChecked() ? 0x80 : 0;
    if (CB5->isChecked() && CB6->isChecked()) {
        v += 4;
    } else {
        if (CB5->isChecked()) v += 1;
        if (CB6->isChecked()) v += 2;
        if (CB7->isChecked()) v += 3;
    }
    // Both card boxes checked give 0x20 and return at once, without adding CB8's 0x38 or the
    // single card bits.
    if (CB9->isChecked() && CB10->isChecked()) return quint8(v + 0x20);
    if (CB8->isChecked()) v += 0x38;
    if (CB9->isChecked()) v += 0x08;
    if (CB10->isChecked()) v += 0x10;
    return quint8(v);
}

bool EditVerifyMode(QLineEdit* field, int deviceType, bool withDefaultBox, QWidget* parent)
{
    TFrmVerifyMode dialog(deviceType, withDefaultBox, parent);
    const QString text = field->text().trimmed();
    // An empty field shows the default. Any other text is read as a number capped at 255, so "300"
    // shows 255, and text that is not a number reads as 0.
    dialog.ShowVerifyMode(text.isEmpty() ? VerifyModeDefault : quint8(std::min(text.toUInt(), 255u)));
    if (ExecDialog(dialog) != QDialog::Accepted) return false;
    // The field changes only on OK, and it receives the packed byte in decimal.
    field->setText(QString::number(dialog.GetVerifyMode()));
    return true;
}

namespace {
// Owned by the field it watches, so the filter is deleted together with that field.
class TOpenOnClick : public QObject {
public:
    TOpenOnClick(QLineEdit* field, bool withDefaultBox) : QObject(field), m_field(field), m_withDefault(withDefaultBox) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a button release on an enabled field opens the editor. The event is consumed there
        // and goes no further.
        if (watched == m_field && event->type() == QEvent::MouseButtonRelease && m_field->isEnabled()) {
            // The dialog uses the device type from SysParam and opens over the field's window.
            EditVerifyMode(m_field, SysParam.DeviceType, m_withDefault, m_field->window());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* m_field;
    bool m_withDefault;
};
}

void OpenVerifyModeOnClick(QLineEdit* field, bool withDefaultBox)
{
    // The pointing-hand cursor shows that a click on the field opens the verify-mode editor.
    field->setCursor(Qt::PointingHandCursor);
    field->installEventFilter(new TOpenOnClick(field, withDefaultBox));
}
