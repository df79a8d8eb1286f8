/*
 * Loads a staff photo from a picture file into the shared photo view. S_SelectClick asks for a
 * file, through the chooser a test installed or the normal open dialog, and LoadPicture reads it.
 * ShowPicture keeps the picture in m_original, which Restore shows again and whose presence tells
 * the base dialog a picture is loaded.
 */
#include "ui/dialogs/staff/UnitPicture.h"

#include "core/Language.h"
#include "core/SysParam.h"
#include "platform/LangFormat.h"
#include "platform/gui/MessageBox.h"

#include "platform/gui/FileDialogs.h"
#include <QImageReader>
#include <QToolButton>
#include <QBoxLayout>

namespace {
// Empty until SetFileChooser installs one, and then S_SelectClick uses the real open-file dialog.
TFrmPicture::FileChooser g_chooser;
}

void TFrmPicture::SetFileChooser(FileChooser chooser) { g_chooser = std::move(chooser); }

TFrmPicture::TFrmPicture(QWidget* parent) : TPhotoDialog("FrmPicture", "照片处理", parent)
{
    S_Select = Button("S_Select", "浏览", QStyle::SP_DialogOpenButton);
    m_buttons->insertWidget(0, S_Select);
    connect(S_Select, &QToolButton::clicked, this, &TFrmPicture::S_SelectClick);
}

void TFrmPicture::FormShow() { ImageEnView1->FitToView(); }

bool TFrmPicture::LoadPicture(const QString& fileName)
{
    QImageReader reader(fileName);
    // Orientation metadata in the file is applied, so a rotated photo shows upright.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        AppMessageBox(FormatLangText(Msg("MsgPictureUnreadable", "无法读取图片文件：%s"), {fileName}), MsgCaption1, MbNotice,
                      this);
        // On failure PictureFile and the picture on show stay as they were.
        return false;
    }
    PictureFile = fileName;
    ShowPicture(picture);
    return true;
}

void TFrmPicture::ShowPicture(const QImage& picture)
{
    // PictureFile is left unchanged, so a photo handed over by the editor keeps whatever file was
    // last loaded.
    m_original = picture;
    ImageEnView1->SetPicture(picture);
    ImageEnView1->FitToView();
}

void TFrmPicture::S_SelectClick()
{
    // Every format this system can read, under the dialog's own caption.
    QStringList patterns;
    // For example, the formats png and jpg give the patterns "*.png *.jpg".
    for (const QByteArray& format : QImageReader::supportedImageFormats()) patterns << "*." + QString::fromLatin1(format);
    const QString filter = Res("PictureFilter", "一般图像文件") + " (" + patterns.join(' ') + ")";
    const QString file = g_chooser ? g_chooser(this, filter) : ChooseOpenFile(this, QString(), QString(), filter);
    // An empty answer means the chooser was cancelled and nothing changes.
    if (!file.isEmpty()) LoadPicture(file);
}

void TFrmPicture::S_RestoreClick()
{
    if (!PictureLoaded()) return;
    ImageEnView1->SetPicture(m_original);
    ImageEnView1->FitToView();
}
