#pragma once
// The picture of the photo dialogs: shown at a zoom in percent, with a selection that
// the mouse draws and moves at the staff photo's aspect (width to height 1 : 1.2), the
// area outside it shaded. Cut makes the selection the whole picture at the photo's
// width.
#include <QImage>
#include <QRect>
#include <QScrollArea>

constexpr int StaffPhotoWidth = 100;
constexpr int StaffPhotoHeight = 120;

// The staff photo of a selection: alpha dropped, 300 dpi, 100 pixels wide, the height
// following the selection's aspect.
QImage CutPhoto(const QImage& picture, const QRect& selection);

class TPhotoView : public QScrollArea {
    Q_OBJECT
public:
    explicit TPhotoView(QWidget* parent = nullptr);

    void SetPicture(const QImage& picture);   // drops the selection
    const QImage& Picture() const { return m_picture; }

    // The selection in picture pixels; empty when there is none.
    QRect Selection() const { return m_selection; }
    bool HasSelection() const { return !m_selection.isEmpty(); }
    // Sets a selection of the fixed aspect at top-left with this width (cut to the picture).
    void Select(const QPoint& topLeft, int width);

    int Zoom() const { return m_zoom; }     // percent
    void SetZoom(int percent);
    // The zoom that shows the whole picture in the view (at most 100 %).
    void FitToView();

signals:
    void ZoomChanged(int percent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QPoint ToPicture(const QPoint& widgetPos) const;
    QRect Aspect(const QPoint& anchor, const QPoint& corner) const;
    void Paint(QWidget* canvas);

    QWidget* m_canvas;
    QImage m_picture;
    QRect m_selection;
    int m_zoom = 100;
    enum class Drag { None, Draw, Move } m_drag = Drag::None;
    QPoint m_anchor;          // picture pixels
};
