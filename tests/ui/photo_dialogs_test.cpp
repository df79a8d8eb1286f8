// The photo dialogs: the cut to the staff photo, its refusals, Restore, the zoom bar,
// a picture file, and the camera dialog without a camera.
#include "ui/GuiTestSupport.h"
#include "ui/dialogs/staff/UnitPhoto.h"
#include "ui/dialogs/staff/UnitPicture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QSlider>
#include <QToolButton>

// A 200x240 area is scaled to 100 pixels wide with its proportions kept, so the height is 240 *
// 100 / 200 = 120. The half-transparent fill checks that the alpha channel is dropped. The last
// check turns dots per metre into dots per inch.
TEST(PhotoDialogs, CutGivesAHundredPixelPhotoWithoutAlpha)
{
    QImage picture(640, 480, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30, 128));
    const QImage cut = CutPhoto(picture, QRect(100, 50, 200, 240));
    EXPECT_EQ(cut.size(), QSize(100, 120));
    EXPECT_FALSE(cut.hasAlphaChannel());
    EXPECT_EQ(qRound(cut.dotsPerMeterX() * 0.0254), 300);
}

TEST(PhotoDialogs, PictureFileIsCutRestoredAndSaved)
{
    TAppFolder folder;
    TMessageBoxRecorder boxes;
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString file = folder.file("face.png");
    ASSERT_TRUE(picture.save(file));

    TFrmPicture d;
    // Nothing loaded: Cut and Save do nothing at all.
    d.S_Cut->click();
    d.S_Save->click();
    EXPECT_TRUE(boxes.boxes.empty());

    // Replaces the open-file dialog with a lambda that returns the prepared file. The lambda also
    // checks that the offered filter includes PNG.
    TFrmPicture::SetFileChooser([&](QWidget*, const QString& filter) {
        EXPECT_TRUE(filter.contains("*.png"));
        return file;
    });
    d.S_Select->click();
    // Resets the static chooser so that later tests do not inherit this lambda.
    TFrmPicture::SetFileChooser({});
    EXPECT_EQ(d.PictureFile, file);
    ASSERT_EQ(d.ImageEnView1->Picture().size(), QSize(400, 300));

    d.S_Cut->click();   // no selection
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString::fromUtf8("尚未选择任何区域！"));
    // Without a cut the picture is still 400 pixels wide, so Save is refused with the size box and
    // the dialog is not accepted.
    d.S_Save->click();  // 400 wide
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, QString::fromUtf8("照片尺寸不对，请选择合适的图片范围裁剪后保存！"));
    EXPECT_NE(d.result(), QDialog::Accepted);

    // The second argument is a width, and the height follows at 6/5 of it: 150 gives 180, the same
    // 5:6 shape as 100x120.
    d.ImageEnView1->Select(QPoint(20, 10), 150);
    EXPECT_EQ(d.ImageEnView1->Selection(), QRect(20, 10, 150, 180));
    d.S_Cut->click();
    EXPECT_EQ(d.ImageEnView1->Picture().size(), QSize(100, 120));
    // Restore brings back the whole loaded picture, so a second selection can start again from
    // 400x300.
    d.S_Restore->click();
    EXPECT_EQ(d.ImageEnView1->Picture().size(), QSize(400, 300));
    d.ImageEnView1->Select(QPoint(0, 0), 100);
    d.S_Cut->click();
    d.S_Save->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Photo().size(), QSize(100, 120));
    // The successful save adds no box to the two counted above.
    EXPECT_EQ(boxes.boxes.size(), 2u);
}

TEST(PhotoDialogs, UnreadableFileIsReportedAndZoomFollowsTheBar)
{
    TAppFolder folder;
    TMessageBoxRecorder boxes;
    folder.write("broken.jpg", "not a picture");
    TFrmPicture d;
    // A file that does not decode fails to load with exactly one box, and it is not recorded as
    // the picture file.
    EXPECT_FALSE(d.LoadPicture(folder.file("broken.jpg")));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(d.PictureFile.isEmpty());

    QImage photo(100, 120, QImage::Format_RGB32);
    photo.fill(Qt::red);
    d.ShowPicture(photo);
    // Zoom and the track bar follow each other both ways: the bar sets the view's zoom, and
    // setting the zoom moves the bar.
    d.TrackBar1->setValue(250);
    EXPECT_EQ(d.ImageEnView1->Zoom(), 250);
    d.ImageEnView1->SetZoom(60);
    EXPECT_EQ(d.TrackBar1->value(), 60);
    // A picture already 100 pixels wide is saved without a cut.
    d.S_Save->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(PhotoDialogs, CameraDialogWithoutCameraOffersOnlyItsCloseBox)
{
    TMessageBoxRecorder boxes;
    TFrmPhoto d;
    // The checks below only hold when this combo box lists nothing, so the test is skipped when it
    // has entries.
    if (d.C_sxt->count() > 0) GTEST_SKIP() << "this machine has a camera";
    EXPECT_FALSE(d.Panel2->isEnabled());
    EXPECT_FALSE(d.S_Exit->isEnabled());
    d.show();
    // The dialog accepts its close with no question box, even though it has nothing to show.
    EXPECT_TRUE(d.close());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(PhotoDialogs, TakenFrameIsCutAndSaved)
{
    TMessageBoxRecorder boxes;
    TFrmPhoto d;
    QImage frame(320, 240, QImage::Format_RGB32);
    frame.fill(Qt::gray);
    d.TakeFrame(frame);
    // The frame is 320 wide, so this save is refused with a box.
    d.S_SaveClick();
    ASSERT_EQ(boxes.boxes.size(), 1u);   // wider than 100
    d.ImageEnView1->Select(QPoint(100, 20), 100);
    d.S_CutClick();
    // Restore undoes the 100-wide cut, back to the full 320x240 frame.
    d.S_RestoreClick();
    EXPECT_EQ(d.ImageEnView1->Picture().size(), QSize(320, 240));
    d.ImageEnView1->Select(QPoint(100, 20), 150);
    // A 150-wide selection is scaled down to a width of 100, which is the size Save accepts.
    d.S_CutClick();
    d.S_SaveClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Photo().width(), 100);
}
