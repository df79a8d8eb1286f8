#pragma once
// A staff photo from a camera: the live picture of the chosen camera, Take copies its
// current frame into the view, where it is marked, cut and saved like a picture file.
// Without a camera the buttons are disabled and only the window's close box remains.
#include "ui/dialogs/staff/PhotoDialog.h"

#include <memory>

class QCamera;
class QComboBox;
class QImageCapture;
class QLabel;
class QMediaCaptureSession;
class QVideoWidget;
class QWidget;

class TFrmPhoto : public TPhotoDialog {
    Q_OBJECT
public:
    explicit TFrmPhoto(QWidget* parent = nullptr);
    ~TFrmPhoto() override;

    QLabel* Label1;
    QComboBox* C_sxt;
    QVideoWidget* VideoWindow1;
    QWidget* Panel2;
    QToolButton* S_Take;

    void C_sxtChange(int index);
    void S_TakeClick();
    void S_RestoreClick() override;
    // Shows a taken frame (S_Take hands over the camera's current one).
    void TakeFrame(const QImage& frame);

protected:
    bool PictureLoaded() const override { return !m_taken.isNull(); }
    void closeEvent(QCloseEvent* event) override;

private:
    void StopCamera();
    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    QImage m_taken;
};
