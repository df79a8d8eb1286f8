#pragma once
// A staff photo from a picture file: browse, mark the area, cut it to the photo's
// width and save it to the person editor (Photo()).
#include "ui/dialogs/staff/PhotoDialog.h"

#include <functional>

class TFrmPicture : public TPhotoDialog {
    Q_OBJECT
public:
    explicit TFrmPicture(QWidget* parent = nullptr);

    QToolButton* S_Select;
    // The file of the picture on show; empty when none was loaded from a file.
    QString PictureFile;

    // Shows a picture file; false (and a message) when it cannot be read.
    bool LoadPicture(const QString& fileName);
    // Shows the editor's current photo; Restore comes back to it.
    void ShowPicture(const QImage& picture);

    void FormShow() override;
    void S_SelectClick();
    void S_RestoreClick() override;

    // The open-file dialog; tests answer it instead.
    using FileChooser = std::function<QString(QWidget* parent, const QString& filter)>;
    static void SetFileChooser(FileChooser chooser);

protected:
    bool PictureLoaded() const override { return !m_original.isNull(); }

private:
    QImage m_original;
};
