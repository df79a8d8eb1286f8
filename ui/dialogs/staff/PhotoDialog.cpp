/*
 * Lays out the shared frame of the photo dialogs: the picture view above a row with Cut, Restore,
 * Save and Exit buttons and a zoom slider. Subclasses report through PictureLoaded whether there
 * is a picture and supply Restore; Cut and Save do nothing until a picture is loaded. Zoom runs
 * both ways: the slider sets the view's zoom, and the view's own zoom changes move the slider
 * without echoing back. Save accepts only a picture of StaffPhotoWidth width and keeps a copy for
 * Photo().
 */
#include "ui/dialogs/staff/PhotoDialog.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "platform/gui/MessageBox.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

TPhotoDialog::TPhotoDialog(const char* name, const char* caption, QWidget* parent) : TDialogBase(name, caption, parent)
{
    ImageEnView1 = new TPhotoView(this);
    ImageEnView1->setObjectName("ImageEnView1");
    ImageEnView1->setMinimumSize(420, 320);

    GroupBox1 = new QGroupBox(U("缩放"), this);
    GroupBox1->setObjectName("GroupBox1");
    TrackBar1 = new QSlider(Qt::Horizontal, GroupBox1);
    TrackBar1->setObjectName("TrackBar1");
    // Zoom in percent, from 1 to 500, starting at 100.
    TrackBar1->setRange(1, 500);
    TrackBar1->setValue(100);
    TrackBar1->setTickInterval(10);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    (new QVBoxLayout(GroupBox1))->addWidget(TrackBar1);

    // m_buttonPanel is still null here, so Button parents these to the dialog; the loop below
    // moves them onto the panel.
    S_Save = Button("S_Save", "保存", QStyle::SP_DialogSaveButton);
    S_Restore = Button("S_Restore", "恢复", QStyle::SP_BrowserReload);
    S_Cut = Button("S_Cut", "裁剪", QStyle::SP_ArrowDown);
    S_Exit = Button("S_Exit", "关闭", QStyle::SP_DialogCloseButton);

    m_buttonPanel = new QWidget(this);
    m_buttons = new QHBoxLayout(m_buttonPanel);
    m_buttons->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{S_Cut, S_Restore, S_Save, S_Exit, GroupBox1}) {
        w->setParent(m_buttonPanel);
        m_buttons->addWidget(w);
    }
    // The zoom group takes the row's spare width; the buttons keep their size.
    m_buttons->setStretchFactor(GroupBox1, 1);

    m_top = new QHBoxLayout;
    m_top->addWidget(ImageEnView1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_top, 1);
    layout->addWidget(m_buttonPanel);

    connect(S_Cut, &QToolButton::clicked, this, &TPhotoDialog::S_CutClick);
    connect(S_Save, &QToolButton::clicked, this, &TPhotoDialog::S_SaveClick);
    connect(S_Restore, &QToolButton::clicked, this, [this] { S_RestoreClick(); });
    connect(S_Exit, &QToolButton::clicked, this, &TPhotoDialog::S_ExitClick);
    connect(TrackBar1, &QSlider::valueChanged, this, &TPhotoDialog::TrackBar1Change);
    // The view's own zoom changes keep the bar in step.
    connect(ImageEnView1, &TPhotoView::ZoomChanged, TrackBar1, [this](int percent) {
        // Without the blocker, setValue would emit valueChanged and call SetZoom back on the view.
        const QSignalBlocker quiet(TrackBar1);
        TrackBar1->setValue(percent);
    });
}

QToolButton* TPhotoDialog::Button(const char* name, const char* caption, QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(m_buttonPanel ? m_buttonPanel : this);
    b->setObjectName(name);
    b->setText(U(caption));
    b->setIcon(style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setMinimumWidth(56);
    return b;
}

void TPhotoDialog::S_CutClick()
{
    if (!PictureLoaded()) return;
    if (!ImageEnView1->HasSelection()) {
        AppMessageBox(Msg("Msg96", "尚未选择任何区域！"), MsgCaption1, MbNotice, this);
        return;
    }
    // The picture is replaced by its selected area; Restore, in the subclass, is the way back.
    ImageEnView1->SetPicture(CutPhoto(ImageEnView1->Picture(), ImageEnView1->Selection()));
}

void TPhotoDialog::S_SaveClick()
{
    if (!PictureLoaded()) return;
    // Only the width is checked; the height is taken as it is.
    if (ImageEnView1->Picture().width() != StaffPhotoWidth) {
        AppMessageBox(Msg("Msg97", "照片尺寸不对，请选择合适的图片范围裁剪后保存！"), MsgCaption1, MbNotice, this);
        return;
    }
    m_photo = ImageEnView1->Picture();
    accept();
}

void TPhotoDialog::S_ExitClick() { reject(); }

void TPhotoDialog::TrackBar1Change(int position) { ImageEnView1->SetZoom(position); }
