#pragma once
// What the two photo dialogs share: the picture view with its zoom bar, and Cut,
// Save, Restore and Exit. Save accepts the dialog when the picture is the staff
// photo's width; Photo() then holds it.
#include "ui/dialogs/DialogBase.h"
#include "ui/widgets/PhotoView.h"

#include <QStyle>

class QGroupBox;
class QSlider;
class QToolButton;
class QBoxLayout;

class TPhotoDialog : public TDialogBase {
    Q_OBJECT
public:
    TPhotoDialog(const char* name, const char* caption, QWidget* parent);

    TPhotoView* ImageEnView1;
    QGroupBox* GroupBox1;
    QSlider* TrackBar1;
    QToolButton *S_Save, *S_Restore, *S_Cut, *S_Exit;

    // The photo handed over by Save.
    const QImage& Photo() const { return m_photo; }

    void S_CutClick();
    void S_SaveClick();
    void S_ExitClick();
    virtual void S_RestoreClick() = 0;
    void TrackBar1Change(int position);

protected:
    // A picture was loaded (Cut, Save and Restore do nothing before).
    virtual bool PictureLoaded() const = 0;
    QToolButton* Button(const char* name, const char* caption, QStyle::StandardPixmap icon);
    // The row of buttons under the picture (subclasses add theirs in front), on its
    // own panel; the picture's row above, where subclasses may add to its left.
    QWidget* m_buttonPanel = nullptr;
    QBoxLayout* m_buttons = nullptr;
    QBoxLayout* m_top = nullptr;

private:
    QImage m_photo;
};
