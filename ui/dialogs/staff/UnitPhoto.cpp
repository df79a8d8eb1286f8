/*
 * Shows the live picture of a chosen camera and copies its current frame into the shared photo
 * view on Take. One QCamera and one QMediaCaptureSession exist at a time. C_sxtChange replaces
 * them when the combo changes, and StopCamera tears them down on close and destruction. The taken
 * frame is kept in m_taken, which also tells the base dialog whether a picture is loaded and is
 * what Restore shows again.
 */
#include "ui/dialogs/staff/UnitPhoto.h"

#include "core/Language.h"

#include <QBoxLayout>
#include <QCamera>
#include <QCameraDevice>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

TFrmPhoto::TFrmPhoto(QWidget* parent) : TPhotoDialog("FrmPhoto", "照片拍摄", parent)
{
    Label1 = new QLabel(U("摄像头设备"), this);
    Label1->setObjectName("Label1");
    C_sxt = new QComboBox(this);
    C_sxt->setObjectName("C_sxt");
    VideoWindow1 = new QVideoWidget(this);
    VideoWindow1->setObjectName("VideoWindow1");
    VideoWindow1->setFixedSize(320, 240);
    VideoWindow1->setStyleSheet("background: black;");
    S_Take = Button("S_Take", "拍照", QStyle::SP_MediaPlay);
    m_buttons->insertWidget(0, S_Take);

    // The buttons lie on Panel2, which is disabled as a whole without a camera.
    Panel2 = m_buttonPanel;
    Panel2->setObjectName("Panel2");

    auto* camera = new QHBoxLayout;
    camera->addWidget(Label1);
    camera->addWidget(C_sxt, 1);
    auto* live = new QVBoxLayout;
    live->addLayout(camera);
    live->addWidget(VideoWindow1);
    live->addStretch(1);
    m_top->insertLayout(0, live);

    connect(S_Take, &QToolButton::clicked, this, &TFrmPhoto::S_TakeClick);

    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    // With no camera the combo stays empty and unconnected, so C_sxtChange never runs and Take
    // cannot be pressed.
    if (cameras.isEmpty()) {
        Panel2->setEnabled(false);
        return;
    }
    for (const QCameraDevice& device : cameras) C_sxt->addItem(device.description());
    C_sxt->setCurrentIndex(0);
    connect(C_sxt, &QComboBox::currentIndexChanged, this, &TFrmPhoto::C_sxtChange);
    // The first item became current before the connect above, so the first camera is started by
    // this direct call.
    C_sxtChange(0);
}

TFrmPhoto::~TFrmPhoto() { StopCamera(); }

void TFrmPhoto::StopCamera()
{
    // The session is released before the camera it points at. Both resets do nothing when no
    // camera runs, so a second call is harmless.
    if (m_camera) m_camera->stop();
    m_session.reset();
    m_camera.reset();
}

void TFrmPhoto::C_sxtChange(int index)
{
    StopCamera();
    // The list is read again, so an index beyond the devices now present, or -1, leaves no camera
    // running.
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (index < 0 || index >= cameras.size()) return;
    m_camera = std::make_unique<QCamera>(cameras[index]);
    m_session = std::make_unique<QMediaCaptureSession>();
    m_session->setCamera(m_camera.get());
    m_session->setVideoOutput(VideoWindow1);
    m_camera->start();
}

void TFrmPhoto::S_TakeClick()
{
    // There is no frame before the sink has delivered one, and then Take does nothing.
    const QImage frame = VideoWindow1->videoSink() ? VideoWindow1->videoSink()->videoFrame().toImage() : QImage();
    if (!frame.isNull()) TakeFrame(frame);
}

void TFrmPhoto::TakeFrame(const QImage& frame)
{
    // Kept in memory: nothing is written to the program folder.
    m_taken = frame;
    ImageEnView1->SetPicture(frame);
    ImageEnView1->setFocus();
}

void TFrmPhoto::S_RestoreClick()
{
    // Returns the view to the frame as taken, dropping marks and cuts made since.
    if (PictureLoaded()) ImageEnView1->SetPicture(m_taken);
}

void TFrmPhoto::closeEvent(QCloseEvent* event)
{
    StopCamera();
    TPhotoDialog::closeEvent(event);
}
