/*
 * Shows a picture in a scroll area on a child canvas sized to the picture at the zoom. The mouse
 * draws or moves a rectangle of the staff photo's aspect over it. The canvas's paint and mouse
 * events arrive through eventFilter. ToPicture turns widget positions into picture pixels, so
 * m_selection is kept in picture pixels and needs no change when the zoom changes. Paint scales it
 * back to the canvas. CutPhoto then turns such a rectangle into the stored photo.
 */
#include "ui/widgets/PhotoView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>

namespace {
// From the header's 100 by 120 this is 1.2 pixels of height per pixel of width. Drawn and set
// selections take their height from it.
constexpr double HeightPerWidth = double(StaffPhotoHeight) / StaffPhotoWidth;
// 300 dots per inch over 0.0254 metres per inch gives 11811 dots per metre.
constexpr int DotsPerMeterAt300Dpi = 11811;
}

QImage CutPhoto(const QImage& picture, const QRect& selection)
{
    // The selection is clipped to the picture before copying. Conversion to RGB32 drops any alpha.
    QImage cut = picture.copy(selection.intersected(picture.rect())).convertToFormat(QImage::Format_RGB32);
    // Scaling to width keeps the aspect: a 250 by 300 selection gives 100 by 120.
    cut = cut.scaledToWidth(StaffPhotoWidth, Qt::SmoothTransformation);
    cut.setDotsPerMeterX(DotsPerMeterAt300Dpi);
    cut.setDotsPerMeterY(DotsPerMeterAt300Dpi);
    return cut;
}

TPhotoView::TPhotoView(QWidget* parent) : QScrollArea(parent), m_canvas(new QWidget)
{
    m_canvas->setMouseTracking(false);
    m_canvas->installEventFilter(this);
    m_canvas->setCursor(Qt::CrossCursor);
    setWidget(m_canvas);
    setAlignment(Qt::AlignCenter);
    setBackgroundRole(QPalette::Dark);
}

void TPhotoView::SetPicture(const QImage& picture)
{
    m_picture = picture;
    // The old selection is in the old picture's pixels, so it is dropped. Calling SetZoom with the
    // unchanged zoom resizes the canvas to the new picture without emitting ZoomChanged.
    m_selection = QRect();
    SetZoom(m_zoom);
}

void TPhotoView::Select(const QPoint& topLeft, int width)
{
    // The height follows the width: width 200 gives 240. The intersection can shorten either side
    // where the rectangle runs past the picture.
    m_selection = QRect(topLeft, QSize(width, qRound(width * HeightPerWidth))).intersected(m_picture.rect());
    m_canvas->update();
}


void TPhotoView::SetZoom(int percent)
{
    percent = std::clamp(percent, 1, 500);
    const bool changed = percent != m_zoom;
    m_zoom = percent;
    // The canvas is an integer percent of the picture, at least 1 pixel each way: a 1000 by 800
    // picture at 25 % gives 250 by 200.
    m_canvas->resize(std::max(1, m_picture.width() * m_zoom / 100), std::max(1, m_picture.height() * m_zoom / 100));
    m_canvas->update();
    if (changed) emit ZoomChanged(m_zoom);
}

void TPhotoView::FitToView()
{
    if (m_picture.isNull()) return;
    const QSize room = viewport()->size();
    // The smaller ratio fits both sides. A 2000 by 1000 picture in an 800 by 600 viewport gives
    // min(40, 60) = 40 %. A picture smaller than the viewport stays at 100 %.
    const int fit = std::min(room.width() * 100 / std::max(1, m_picture.width()),
                             room.height() * 100 / std::max(1, m_picture.height()));
    SetZoom(std::min(100, fit));
}

QPoint TPhotoView::ToPicture(const QPoint& widgetPos) const
{
    // Integer division truncates, so at 200 % the widget point (101, 50) becomes picture pixel
    // (50, 25). Clamping to width and height, not width - 1, lets a drag reach the far edge.
    const QPoint p(widgetPos.x() * 100 / m_zoom, widgetPos.y() * 100 / m_zoom);
    return QPoint(std::clamp(p.x(), 0, m_picture.width()), std::clamp(p.y(), 0, m_picture.height()));
}

// The rectangle of the fixed aspect from the anchor towards the corner, inside the picture.
QRect TPhotoView::Aspect(const QPoint& anchor, const QPoint& corner) const
{
    // Width sets the height unless the pointer went further vertically; then height sets the
    // width. For anchor (0,0) and corner (50,100), 50 by 60 becomes 100 tall and qRound(83.3) = 83
    // wide.
    int width = std::abs(corner.x() - anchor.x());
    int height = qRound(width * HeightPerWidth);
    if (std::abs(corner.y() - anchor.y()) > height) {
        height = std::abs(corner.y() - anchor.y());
        width = qRound(height / HeightPerWidth);
    }
    // Room left in the drawing direction bounds the size.
    const int roomX = corner.x() >= anchor.x() ? m_picture.width() - anchor.x() : anchor.x();
    const int roomY = corner.y() >= anchor.y() ? m_picture.height() - anchor.y() : anchor.y();
    // The room left in each direction caps the width. Continuing the example with only 60 pixels
    // to the right, the width becomes 60 and the height 72.
    width = std::min({width, roomX, int(roomY / HeightPerWidth)});
    height = qRound(width * HeightPerWidth);
    const int left = corner.x() >= anchor.x() ? anchor.x() : anchor.x() - width;
    const int top = corner.y() >= anchor.y() ? anchor.y() : anchor.y() - height;
    return QRect(left, top, width, height);
}

bool TPhotoView::eventFilter(QObject* watched, QEvent* event)
{
    // Events of other objects, and every canvas event while there is no picture, take the scroll
    // area's default path.
    if (watched != m_canvas || m_picture.isNull()) return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint:
        Paint(m_canvas);
        return true;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) break;
        const QPoint p = ToPicture(e->position().toPoint());
        // A press inside the selection starts a move, keeping the anchor as the offset from its
        // top-left. A press elsewhere starts a new rectangle there.
        if (m_selection.contains(p)) {
            m_drag = Drag::Move;
            m_anchor = p - m_selection.topLeft();
        } else {
            m_drag = Drag::Draw;
            m_anchor = p;
            m_selection = QRect();
        }
        m_canvas->update();
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint p = ToPicture(e->position().toPoint());
        if (m_drag == Drag::Draw) {
            m_selection = Aspect(m_anchor, p);
        } else if (m_drag == Drag::Move) {
            QRect moved = m_selection;
            moved.moveTopLeft(p - m_anchor);
            // A move keeps the size and slides the rectangle back inside the picture on each axis.
            moved.moveLeft(std::clamp(moved.left(), 0, m_picture.width() - moved.width()));
            moved.moveTop(std::clamp(moved.top(), 0, m_picture.height() - moved.height()));
            m_selection = moved;
        }
        m_canvas->update();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (m_selection.width() < 2) m_selection = QRect();   // a click is no selection
        m_drag = Drag::None;
        m_canvas->update();
        return true;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void TPhotoView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // Each Ctrl+wheel event changes the zoom by 10 points, whatever its delta; SetZoom clamps
        // the result to 1..500.
        SetZoom(m_zoom + (event->angleDelta().y() > 0 ? 10 : -10));
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

void TPhotoView::Paint(QWidget* canvas)
{
    QPainter painter(canvas);
    // Smoothing is used only when the picture is shrunk.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom < 100);
    painter.drawImage(canvas->rect(), m_picture);
    if (m_selection.isEmpty()) return;
    const double k = m_zoom / 100.0;
    const QRectF shown(m_selection.x() * k, m_selection.y() * k, m_selection.width() * k, m_selection.height() * k);
    QPainterPath outside;
    outside.addRect(QRectF(canvas->rect()));
    // Both rectangles in one path fill with the path's default odd-even rule, so the selection
    // stays a hole and only the area around it is shaded.
    outside.addRect(shown);
    painter.fillPath(outside, QColor(0, 0, 0, 110));
    painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
    // The outline is pulled in by one pixel at the right and bottom, so it lies inside the
    // selection.
    painter.drawRect(shown.adjusted(0, 0, -1, -1));
}
