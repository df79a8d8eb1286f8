#include "ui/dialogs/staff/UnitCopyPower.h"
#include "ui/dialogs/DialogExec.h"
#include "ui/dialogs/staff/UnitSetPower.h"

#include "core/Language.h"
#include "core/StaffRightsTable.h"
#include "core/SysParam.h"
#include "platform/EventPump.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TFrmCopyPower::TFrmCopyPower(TDM& dm, QStringList userids, QWidget* parent)
    : TDialogBase("FrmCopyPower", "复制功能权限", parent), m_dm(dm), m_userids(std::move(userids))
{
    Label1 = new QLabel(U("被复制人员的编号："), this);
    Label1->setObjectName("Label1");
    E_UID = new QLineEdit(this);
    E_UID->setObjectName("E_UID");
    E_UID->setMaxLength(10);
    // Digits only, typed or pasted.
    E_UID->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d{0,10}"), E_UID));
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    PB_ = new QProgressBar(this);
    PB_->setObjectName("PB_");
    PB_->setValue(0);
    auto* source = new QHBoxLayout;
    source->addWidget(Label1);
    source->addWidget(E_UID);
    source->addWidget(SpeedButton1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(source);
    layout->addWidget(PB_);
    AddOkExitRow(layout, S_OK, S_Exit);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(SpeedButton1, &QToolButton::clicked, this, &TFrmCopyPower::SpeedButton1Click);
    connect(S_OK, &QPushButton::clicked, this, &TFrmCopyPower::S_OKClick);
    connect(S_Exit, &QPushButton::clicked, this, &TFrmCopyPower::S_ExitClick);
}

bool TFrmCopyPower::FindSource(TRightsSource* source)
{
    QString error;
    const auto found = FindRightsSource(m_dm, E_UID->text(), &error);
    // A lookup error is kept apart from a person simply not found and is shown with the
    // save-failed text.
    if (!error.isEmpty()) return Refuse(FormatLangText(Msg("MsgRightsSaveFailed", "保存权限失败：%s"), {error}));
    if (!found) return Refuse(Msg("Msg115", "输入的人员编号不存在，请检查！"), E_UID);
    // A null source, as the view button passes, only checks that the person exists.
    if (source) *source = *found;
    return true;
}

void TFrmCopyPower::SpeedButton1Click()
{
    // An empty id does nothing at all, without a message.
    if (E_UID->text().isEmpty() || !FindSource(nullptr)) return;
    TFrmSetPower view(m_dm, {}, this);
    view.LoadPowerTree(E_UID->text());
    view.S_OK->setEnabled(false);   // a view: nothing can be saved from it
    ExecDialog(view);
}

void TFrmCopyPower::S_OKClick()
{
    // The id is read once, so the lookup and the copy use the same text.
    const QString sourceId = E_UID->text();
    TRightsSource source;
    if (sourceId.isEmpty() || !FindSource(&source)) return;
    if (AppMessageBox(Msg("Msg113", "确定要复制选择人员的功能权限吗？"), MsgCaption2, MbConfirm, this) != IDOK) return;
    // The bar counts people: three selected ids give a range of 0..3, advanced by the done count.
    PB_->setRange(0, int(m_userids.size()));
    PB_->setValue(0);
    QString error;
    const bool ok = WriteRightsTold(
        *this, {S_OK, S_Exit, E_UID, SpeedButton1}, m_userids.size(),
        [&](const TRightsProgress& progress, QString* failure) {
            return CopyRights(m_dm, sourceId, source, m_userids, progress, failure);
        },
        &error, [this](qsizetype done) { PB_->setValue(int(done)); });
    // On failure the bar drops back to 0 and the dialog stays open for another try.
    if (!ok) {
        PB_->setValue(0);
        Refuse(FormatLangText(Msg("MsgRightsSaveFailed", "保存权限失败：%s"), {error}));
        return;
    }
    AppMessageBox(Msg("Msg114", "复制选择人员的功能权限完成！"), MsgCaption1, MbNotice, this);
    accept();
}

void TFrmCopyPower::S_ExitClick() { reject(); }
