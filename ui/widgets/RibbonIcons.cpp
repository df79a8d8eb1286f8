/*
 * Turns drawing code into QIcons. A static table maps each command name to a lambda that stacks
 * shared shape helpers on a 64 x 64 unit canvas, and render() paints that lambda at five pixel
 * sizes, adding a faded copy of each for the disabled state. CommandIcon looks a name up in the
 * table once and keeps the result in a cache, while ProgramIcon and StaffImage render their
 * drawings once into function-local statics. Helpers drawn later cover earlier ones, and some
 * leave the painter's pen or brush changed for the next step, so the order of calls inside each
 * lambda matters.
 */
#include "ui/widgets/RibbonIcons.h"

#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <functional>

// Every icon is drawn on a 64 x 64 canvas and scaled; badges sit in the lower right.
namespace {

using Paint = std::function<void(QPainter&)>;

// Gradient along y only: both ends share x = 0, so each point between y0 and y1 gets a blend of
// top and bottom, and shapes reaching beyond that band keep the end colours under the default pad
// spread.
QLinearGradient vgrad(qreal y0, qreal y1, QColor top, QColor bottom)
{
    QLinearGradient g(0, y0, 0, y1);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// Draws the terminal body used by several commands: a case, a screen with two text strokes, and a
// fingerprint window below. Translation comes before scaling, so dx and dy are in canvas units and
// s shrinks the shape toward the canvas origin. With dx −6 and s 0.9, the case's left edge 12
// moves to 12 × 0.9 − 6 = 4.8 and its right edge 52 to 40.8. save/restore keeps these transforms
// and pens out of later helpers.
void device(QPainter& p, qreal dx = 0, qreal dy = 0, qreal s = 1)
{
    p.save();
    p.translate(dx, dy);
    p.scale(s, s);
    p.setPen(QPen(QColor(0x2B, 0x33, 0x40), 2));
    p.setBrush(vgrad(4, 60, QColor(0x6B, 0x78, 0x8C), QColor(0x33, 0x3C, 0x4A)));
    p.drawRoundedRect(QRectF(12, 4, 40, 56), 7, 7);
    p.setPen(QPen(QColor(0x1A, 0x22, 0x2E), 1.5));
    p.setBrush(vgrad(9, 27, QColor(0xB8, 0xF0, 0xFF), QColor(0x3C, 0xA8, 0xE0)));
    p.drawRoundedRect(QRectF(17, 9, 30, 19), 2, 2);
    p.setPen(QPen(QColor(255, 255, 255, 160), 1.5));
    p.drawLine(QPointF(20, 14), QPointF(34, 14));
    p.drawLine(QPointF(20, 19), QPointF(29, 19));
    // Fingerprint window.
    p.setPen(QPen(QColor(0x10, 0x14, 0x1A), 1.5));
    p.setBrush(vgrad(34, 54, QColor(0x9C, 0xE6, 0x7A), QColor(0x3F, 0x9E, 0x2E)));
    p.drawRoundedRect(QRectF(22, 34, 20, 20), 5, 5);
    p.setPen(QPen(QColor(0x1C, 0x50, 0x14), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Three arcs for r = 3, 5 and 7, each in a box centred on (32, 44) that is 1.2 times as tall
    // as it is wide. Angles are in sixteenths of a degree, so each arc starts at 30° and sweeps
    // 300°, leaving a 60° gap on the right-hand side.
    for (int r = 3; r <= 7; r += 2) p.drawArc(QRectF(32 - r, 44 - r * 1.2, 2 * r, 2.4 * r), 30 * 16, 300 * 16);
    p.restore();
}

// A head-and-shoulders figure with the same dx, dy, s convention as device(); the shirt colour
// sets the body's gradient, lighter at the top, and, darkened, its outline.
void person(QPainter& p, qreal dx = 0, qreal dy = 0, qreal s = 1, QColor shirt = QColor(0x2F, 0x7B, 0xD6))
{
    p.save();
    p.translate(dx, dy);
    p.scale(s, s);
    p.setPen(QPen(shirt.darker(160), 2));
    p.setBrush(vgrad(34, 60, shirt.lighter(130), shirt));
    // The body runs from the bottom-left corner up to a shoulder line at y 34 and back down, and
    // is closed along the canvas's bottom edge.
    QPainterPath body;
    body.moveTo(8, 60);
    body.cubicTo(8, 40, 18, 34, 32, 34);
    body.cubicTo(46, 34, 56, 40, 56, 60);
    body.closeSubpath();
    p.drawPath(body);
    QRadialGradient face(28, 16, 16);
    face.setColorAt(0, QColor(0xFF, 0xE7, 0xCF));
    face.setColorAt(1, QColor(0xF0, 0xB4, 0x82));
    p.setPen(QPen(QColor(0xA8, 0x6E, 0x40), 2));
    p.setBrush(face);
    p.drawEllipse(QRectF(20, 5, 24, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4A, 0x33, 0x22));
    // The hair is a cap bounded by two curves over the upper part of the face; it is drawn after
    // the face so that it covers it.
    QPainterPath hair;
    hair.moveTo(20.5, 16);
    hair.cubicTo(20, 4, 44, 2, 43.5, 16);
    hair.cubicTo(38, 10, 28, 10, 20.5, 16);
    p.drawPath(hair);
    p.restore();
}

// A page whose top-right corner is cut off between (40, 4) and (52, 16); the fold triangle fills
// that cut. Same dx, dy, s convention as device().
void doc(QPainter& p, qreal dx = 0, qreal dy = 0, qreal s = 1, QColor accent = QColor(0x2F, 0x7B, 0xD6))
{
    p.save();
    p.translate(dx, dy);
    p.scale(s, s);
    QPainterPath page;
    page.moveTo(12, 4);
    page.lineTo(40, 4);
    page.lineTo(52, 16);
    page.lineTo(52, 60);
    page.lineTo(12, 60);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x6A, 0x78, 0x8A), 2));
    p.setBrush(vgrad(4, 60, Qt::white, QColor(0xE4, 0xEA, 0xF2)));
    p.drawPath(page);
    p.setBrush(QColor(0xC9, 0xD3, 0xE0));
    QPainterPath fold;
    fold.moveTo(40, 4);
    fold.lineTo(40, 16);
    fold.lineTo(52, 16);
    fold.closeSubpath();
    p.drawPath(fold);
    p.setPen(QPen(accent, 3, Qt::SolidLine, Qt::RoundCap));
    // Lines at y 24, 31, 38 and 45 (the next step, 52, is past 50). The first ends at x 34 and the
    // others at 45, so the top line reads as a heading over text.
    for (int y = 24; y <= 50; y += 7) p.drawLine(QPointF(19, y), QPointF(y == 24 ? 34 : 45, y));
    p.restore();
}

// A clock centred on c with radius r. Pen widths scale with r (r/7 for the rim, r/9 for the
// hands), so the look holds at radius 13 and at 25. Unlike the transforming helpers it does no
// save/restore, and it leaves the painter with no pen and the centre dot's brush.
void clockFace(QPainter& p, QPointF c, qreal r)
{
    p.setPen(QPen(QColor(0x1F, 0x5C, 0xA8), r / 7));
    QRadialGradient g(c, r);
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(0xD6, 0xE8, 0xFF));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
    p.setPen(QPen(QColor(0x1F, 0x2A, 0x3A), r / 9, Qt::SolidLine, Qt::RoundCap));
    // One hand points straight up 0.62 r; the other points right and slightly down, 0.48 r across
    // and 0.1 r down.
    p.drawLine(c, c + QPointF(0, -r * 0.62));
    p.drawLine(c, c + QPointF(r * 0.48, r * 0.1));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD0, 0x30, 0x30));
    p.drawEllipse(c, r / 10, r / 10);
}

void gear(QPainter& p, QPointF c, qreal r, QColor color = QColor(0x7C, 0x86, 0x94))
{
    QPainterPath path;
    const int teeth = 8;
    // Sixteen steps of π/8 each alternate between radius r (tooth tops) and 0.78 r (gaps), giving
    // eight teeth. Each step adds both ends of its segment at one radius, so the radius jumps
    // between steps form the tooth sides.
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = (i * M_PI) / teeth, a1 = ((i + 1) * M_PI) / teeth;
        const qreal rr = (i % 2 == 0) ? r : r * 0.78;
        const QPointF p0 = c + QPointF(std::cos(a0) * rr, std::sin(a0) * rr);
        const QPointF p1 = c + QPointF(std::cos(a1) * rr, std::sin(a1) * rr);
        if (i == 0) path.moveTo(p0);
        else path.lineTo(p0);
        path.lineTo(p1);
    }
    path.closeSubpath();
    // The path's default odd-even fill makes this inner circle a hole, so whatever lies under the
    // gear shows through it.
    path.addEllipse(c, r * 0.32, r * 0.32);
    p.setPen(QPen(color.darker(170), r / 10));
    p.setBrush(vgrad(c.y() - r, c.y() + r, color.lighter(150), color));
    p.drawPath(path);
}

// A block arrow of length len centred on at, built pointing along +x and then rotated clockwise by
// angleDeg, because y points down: 90 points down, −90 up, 180 left. The shaft is 0.28 len thick
// and the head is half the length. For len 26 the shaft runs from x −13 to 0, the head from 0 to
// 13, and the head's base spans about ±10.8 units.
void arrow(QPainter& p, QPointF at, qreal len, qreal angleDeg, QColor color)
{
    p.save();
    p.translate(at);
    p.rotate(angleDeg);
    QPainterPath a;
    const qreal w = len * 0.28, hw = len * 0.55, hl = len * 0.5;
    a.moveTo(-len / 2, -w / 2);
    a.lineTo(len / 2 - hl, -w / 2);
    a.lineTo(len / 2 - hl, -hw / 2 - w / 2);
    a.lineTo(len / 2, 0);
    a.lineTo(len / 2 - hl, hw / 2 + w / 2);
    a.lineTo(len / 2 - hl, w / 2);
    a.lineTo(-len / 2, w / 2);
    a.closeSubpath();
    p.setPen(QPen(color.darker(170), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(vgrad(-hw, hw, color.lighter(140), color));
    p.drawPath(a);
    p.restore();
}

// The disc that carries a badge, radius 13 around (49, 49), reaching to the canvas's lower-right
// edges; the gradient's centre sits up and left of the disc's centre to light that side. It ends
// by setting a thick, round-capped white pen, which plusBadge, crossBadge and checkBadge draw
// their marks with, so it must run before those strokes.
void badgeCircle(QPainter& p, QColor color)
{
    p.setPen(QPen(color.darker(160), 1.8));
    QRadialGradient g(QPointF(46, 44), 18);
    g.setColorAt(0, color.lighter(150));
    g.setColorAt(1, color);
    p.setBrush(g);
    p.drawEllipse(QPointF(49, 49), 13, 13);
    p.setPen(QPen(Qt::white, 4.2, Qt::SolidLine, Qt::RoundCap));
}

void plusBadge(QPainter& p)
{
    badgeCircle(p, QColor(0x2E, 0xA0, 0x3A));
    // Two 14-unit strokes crossing at the disc's centre, drawn with the pen that badgeCircle
    // leaves set.
    p.drawLine(QPointF(49, 42), QPointF(49, 56));
    p.drawLine(QPointF(42, 49), QPointF(56, 49));
}

void crossBadge(QPainter& p)
{
    badgeCircle(p, QColor(0xD6, 0x2F, 0x2F));
    p.drawLine(QPointF(44, 44), QPointF(54, 54));
    p.drawLine(QPointF(54, 44), QPointF(44, 54));
}

void checkBadge(QPainter& p)
{
    badgeCircle(p, QColor(0x2E, 0xA0, 0x3A));
    // drawPolyline draws an open stroke, so the brush that badgeCircle leaves set fills nothing
    // here.
    p.drawPolyline(QPolygonF{QPointF(43, 49), QPointF(48, 54), QPointF(56, 43)});
}

void pencilBadge(QPainter& p)
{
    // Unlike the other badges there is no disc: a pencil rotated 45° about (47, 47), with its
    // body, pointed tip and end cap drawn in that order.
    p.save();
    p.translate(47, 47);
    p.rotate(45);
    p.setPen(QPen(QColor(0x7A, 0x4A, 0x10), 1.6));
    p.setBrush(vgrad(-5, 5, QColor(0xFF, 0xD2, 0x5A), QColor(0xF0, 0x9A, 0x1C)));
    p.drawRect(QRectF(-14, -5, 22, 10));
    p.setBrush(QColor(0xF5, 0xD9, 0xB0));
    p.drawPolygon(QPolygonF{QPointF(8, -5), QPointF(17, 0), QPointF(8, 5)});
    p.setBrush(QColor(0xE8, 0x7A, 0x9A));
    p.drawRect(QRectF(-18, -5, 4, 10));
    p.restore();
}

void refreshBadge(QPainter& p, QColor color)
{
    badgeCircle(p, color);
    // The pen is replaced because the 260° arc needs a thinner stroke than badgeCircle's; the
    // filled triangle drawn after it forms the arrowhead at one end.
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(42, 42, 14, 14), 60 * 16, 260 * 16);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF{QPointF(52, 38), QPointF(58, 44), QPointF(51, 46)});
}

void magnifier(QPainter& p, QPointF c, qreal r)
{
    // The handle is drawn first and runs diagonally from 0.7 r to 1.7 r down and to the right of
    // c, so the lens drawn after it covers its inner end. The lens fill is partly transparent,
    // letting what lies under it show.
    p.setPen(QPen(QColor(0x4A, 0x3A, 0x2A), r / 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(r * 0.7, r * 0.7), c + QPointF(r * 1.7, r * 1.7));
    p.setPen(QPen(QColor(0x50, 0x5A, 0x68), r / 4));
    QRadialGradient g(c - QPointF(r / 3, r / 3), r * 1.2);
    g.setColorAt(0, QColor(255, 255, 255, 230));
    g.setColorAt(1, QColor(0x9F, 0xD4, 0xFF, 200));
    p.setBrush(g);
    p.drawEllipse(c, r, r);
}

void fingerprint(QPainter& p, qreal dx = 0, qreal dy = 0, qreal s = 1)
{
    p.save();
    p.translate(dx, dy);
    p.scale(s, s);
    p.setPen(QPen(QColor(0x8A, 0x5A, 0x3A), 2));
    p.setBrush(vgrad(4, 60, QColor(0xFF, 0xEE, 0xDD), QColor(0xF2, 0xC8, 0xA4)));
    p.drawEllipse(QRectF(12, 4, 40, 56));
    p.setPen(QPen(QColor(0x7A, 0x3E, 0x1E), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Arcs for r = 4, 8.5, 13 and 17.5 (the next step, 22, exceeds 18). Each is 1.35 times as tall
    // as it is wide around (32, 34) and sweeps 290° from 25°.
    for (qreal r = 4; r <= 18; r += 4.5) p.drawArc(QRectF(32 - r, 34 - r * 1.35, 2 * r, 2.7 * r), 25 * 16, 290 * 16);
    p.restore();
}

void monitorScreen(QPainter& p)
{
    // A monitor at fixed canvas coordinates: frame, screen, a zig-zag trace across the screen,
    // then neck and foot. There is no save/restore, so callers draw it before anything with its
    // own transform.
    p.setPen(QPen(QColor(0x2B, 0x33, 0x40), 2));
    p.setBrush(vgrad(6, 46, QColor(0x5A, 0x66, 0x78), QColor(0x2E, 0x36, 0x44)));
    p.drawRoundedRect(QRectF(4, 6, 56, 40), 4, 4);
    p.setBrush(vgrad(10, 42, QColor(0xC8, 0xF2, 0xFF), QColor(0x3A, 0x9E, 0xDA)));
    p.drawRect(QRectF(9, 11, 46, 30));
    p.setPen(QPen(QColor(0x10, 0x5A, 0x20), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{QPointF(11, 30), QPointF(20, 30), QPointF(24, 20), QPointF(30, 38), QPointF(35, 26),
                             QPointF(39, 30), QPointF(53, 30)});
    p.setPen(QPen(QColor(0x2B, 0x33, 0x40), 2));
    p.setBrush(QColor(0x6B, 0x78, 0x8C));
    p.drawRect(QRectF(26, 46, 12, 7));
    p.drawRoundedRect(QRectF(16, 53, 32, 6), 2, 2);
}

void bell(QPainter& p)
{
    p.setPen(QPen(QColor(0x8A, 0x5A, 0x00), 2));
    p.setBrush(vgrad(6, 52, QColor(0xFF, 0xE3, 0x6A), QColor(0xE0, 0x9A, 0x10)));
    // The bell body is two mirrored curve pairs joined by a flat rim at y 48; the clapper and a
    // white highlight arc are drawn over it.
    QPainterPath b;
    b.moveTo(32, 6);
    b.cubicTo(18, 6, 16, 20, 16, 30);
    b.cubicTo(16, 40, 12, 44, 8, 48);
    b.lineTo(56, 48);
    b.cubicTo(52, 44, 48, 40, 48, 30);
    b.cubicTo(48, 20, 46, 6, 32, 6);
    p.drawPath(b);
    p.setBrush(QColor(0xB0, 0x70, 0x00));
    p.drawEllipse(QPointF(32, 53), 6, 6);
    p.setPen(QPen(QColor(255, 255, 255, 170), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(22, 12, 14, 26), 100 * 16, 70 * 16);
}

void calendar(QPainter& p)
{
    p.setPen(QPen(QColor(0x5A, 0x66, 0x78), 2));
    p.setBrush(vgrad(8, 58, Qt::white, QColor(0xE4, 0xEA, 0xF2)));
    p.drawRoundedRect(QRectF(6, 8, 52, 50), 4, 4);
    p.setBrush(vgrad(8, 22, QColor(0xF0, 0x60, 0x50), QColor(0xC0, 0x28, 0x20)));
    // The header band is drawn over the top of the page; the grid of day cells follows, and the
    // two rings are drawn last so they cross the band.
    p.drawRoundedRect(QRectF(6, 8, 52, 14), 4, 4);
    p.setPen(Qt::NoPen);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            // Cells are numbered r * 4 + c. Those numbered 1, 6 and 11 (remainder 1 mod 5) get the
            // accent brush, giving one marked cell per row, stepping right: (0,1), (1,2), (2,3).
            p.setBrush((r * 4 + c) % 5 == 1 ? QColor(0x2F, 0x7B, 0xD6) : QColor(0xA8, 0xB4, 0xC4));
            p.drawRect(QRectF(12 + c * 11, 27 + r * 10, 8, 7));
        }
    p.setPen(QPen(QColor(0x5A, 0x66, 0x78), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(18, 4), QPointF(18, 12));
    p.drawLine(QPointF(46, 4), QPointF(46, 12));
}

void database(QPainter& p, QColor color = QColor(0xE0, 0xA0, 0x20))
{
    p.setPen(QPen(color.darker(170), 2));
    QLinearGradient g(8, 0, 56, 0);
    g.setColorAt(0, color.darker(115));
    g.setColorAt(0.4, color.lighter(140));
    g.setColorAt(1, color.darker(125));
    p.setBrush(g);
    QPainterPath body;
    body.moveTo(10, 14);
    body.lineTo(10, 50);
    // QPainterPath::arcTo takes whole degrees and adds the lower half of the bottom ellipse. The
    // drawArc calls below take sixteenths of a degree and add two band lines. The top ellipse is
    // drawn last so it covers the body's flat top edge. The horizontal gradient, lightest at 40%,
    // gives the sides their roundness.
    body.arcTo(QRectF(10, 42, 44, 16), 180, 180);
    body.lineTo(54, 14);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(10, 22, 44, 16), 180 * 16, 180 * 16);
    p.drawArc(QRectF(10, 34, 44, 16), 180 * 16, 180 * 16);
    p.setBrush(color.lighter(160));
    p.drawEllipse(QRectF(10, 6, 44, 16));
}

void keyShape(QPainter& p, qreal dx = 0, qreal dy = 0, qreal s = 1)
{
    p.save();
    p.translate(dx, dy);
    p.scale(s, s);
    p.setPen(QPen(QColor(0x8A, 0x5A, 0x00), 2));
    p.setBrush(vgrad(10, 54, QColor(0xFF, 0xE3, 0x6A), QColor(0xD8, 0x92, 0x10)));
    QPainterPath k;
    k.addEllipse(QPointF(20, 32), 14, 14);
    k.addRect(QRectF(30, 28, 28, 8));
    k.addRect(QRectF(46, 36, 5, 9));
    k.addRect(QRectF(53, 36, 5, 6));
    // Winding fill plus simplified() merges the overlapping ring, shaft and bits into one outline,
    // so no seams show where they meet. The hole is a white disc painted over it, not a cut-out.
    k.setFillRule(Qt::WindingFill);
    p.drawPath(k.simplified());
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 32), 4.5, 4.5);
    p.restore();
}

void folder(QPainter& p)
{
    p.setPen(QPen(QColor(0x9A, 0x6A, 0x10), 2));
    p.setBrush(vgrad(10, 56, QColor(0xFF, 0xDA, 0x70), QColor(0xE8, 0xA8, 0x28)));
    QPainterPath f;
    f.moveTo(4, 14);
    f.lineTo(24, 14);
    f.lineTo(28, 20);
    f.lineTo(60, 20);
    f.lineTo(60, 56);
    f.lineTo(4, 56);
    f.closeSubpath();
    p.drawPath(f);
}

void swatch(QPainter& p, QColor a, QColor b)
{
    p.setPen(QPen(a.darker(170), 2));
    p.setBrush(vgrad(8, 56, a, b));
    // A rounded square fading from a to b, with a translucent white highlight stroke near the top;
    // the S_blue, S_Black and S_Silver entries use it.
    p.drawRoundedRect(QRectF(8, 8, 48, 48), 9, 9);
    p.setPen(QPen(QColor(255, 255, 255, 140), 3));
    p.drawLine(QPointF(16, 18), QPointF(40, 18));
}

void switchArrows(QPainter& p)
{
    // A clock at the upper left, with two opposite arrows over its lower right: one pointing right
    // at y 44 and one pointing left at y 56.
    clockFace(p, QPointF(26, 28), 20);
    arrow(p, QPointF(44, 44), 24, 0, QColor(0x2E, 0xA0, 0x3A));
    arrow(p, QPointF(40, 56), 24, 180, QColor(0xE0, 0x70, 0x10));
}

const QHash<QString, Paint>& painters()
{
    // Built once on first use as a function-local static. Each entry's lambda calls helpers in
    // stacking order, background shape first and badge or arrow last. Two names can share one
    // drawing, as S_ModifyC and S_MachineNumber do.
    static const QHash<QString, Paint> table{
        {"S_AddC", [](QPainter& p) { device(p); plusBadge(p); }},
        {"S_ModifyC", [](QPainter& p) { device(p); pencilBadge(p); }},
        {"S_DelC", [](QPainter& p) { device(p); crossBadge(p); }},
        {"S_SyncTime", [](QPainter& p) { clockFace(p, QPointF(29, 29), 25); refreshBadge(p, QColor(0x2E, 0xA0, 0x3A)); }},
        {"S_Init", [](QPainter& p) { device(p); refreshBadge(p, QColor(0xE0, 0x70, 0x10)); }},
        {"S_Set", [](QPainter& p) { device(p, -4); gear(p, QPointF(48, 48), 14); }},
        {"S_SetRing", [](QPainter& p) { bell(p); }},
        {"S_SetGroup", [](QPainter& p) { calendar(p); clockFace(p, QPointF(48, 48), 13); }},
        {"S_Status", [](QPainter& p) { switchArrows(p); }},
        {"S_ReadNewRec", [](QPainter& p) {
             doc(p, -4);
             arrow(p, QPointF(48, 46), 26, 90, QColor(0x2E, 0xA0, 0x3A));
             p.setPen(QPen(QColor(0xB0, 0x70, 0x00), 1.2));
             p.setBrush(QColor(0xFF, 0xD0, 0x30));
             QPolygonF star;
             // Ten points alternating between radius 10 and 4.5, 36° apart and starting straight
             // up, give a five-pointed star centred on (44, 12).
             for (int i = 0; i < 10; ++i) {
                 const qreal r = i % 2 ? 4.5 : 10, a = -M_PI / 2 + i * M_PI / 5;
                 star << QPointF(44 + r * std::cos(a), 12 + r * std::sin(a));
             }
             p.drawPolygon(star);
         }},
        {"S_ReadRec", [](QPainter& p) {
             doc(p, 2, -2, 0.85);
             // The second, smaller page is drawn lower and further left, so it overlaps the first.
             doc(p, -4, 6, 0.85);
             arrow(p, QPointF(48, 46), 26, 90, QColor(0x2E, 0xA0, 0x3A));
         }},
        {"S_DelRec", [](QPainter& p) { doc(p, -4); crossBadge(p); }},
        {"S_Backup", [](QPainter& p) { device(p, -6, 0, 0.9); arrow(p, QPointF(48, 46), 26, 90, QColor(0x2F, 0x7B, 0xD6)); }},
        {"S_Restore", [](QPainter& p) { device(p, -6, 0, 0.9); arrow(p, QPointF(48, 46), 26, -90, QColor(0xE0, 0x70, 0x10)); }},
        {"S_Start", [](QPainter& p) {
             monitorScreen(p);
             badgeCircle(p, QColor(0x2E, 0xA0, 0x3A));
             // The pen that badgeCircle leaves set is cleared so that the play triangle is a plain
             // fill.
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             p.drawPolygon(QPolygonF{QPointF(45, 42), QPointF(56, 49), QPointF(45, 56)});
         }},
        {"S_End", [](QPainter& p) {
             monitorScreen(p);
             badgeCircle(p, QColor(0xD6, 0x2F, 0x2F));
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             p.drawRect(QRectF(43.5, 43.5, 11, 11));
         }},
        {"S_AddU", [](QPainter& p) { person(p, -4); plusBadge(p); }},
        {"S_ModifyU", [](QPainter& p) { person(p, -4); pencilBadge(p); }},
        {"S_DelU", [](QPainter& p) { person(p, -4); crossBadge(p); }},
        {"S_Move", [](QPainter& p) { folder(p); person(p, 4, 12, 0.7); arrow(p, QPointF(46, 48), 24, 0, QColor(0x2F, 0x7B, 0xD6)); }},
        {"S_SetPower", [](QPainter& p) { person(p, -6); keyShape(p, 22, 26, 0.62); }},
        {"S_Copypower", [](QPainter& p) {
             person(p, 10, -2, 0.8, QColor(0x7A, 0x9A, 0xC8));
             // The lighter figure at the back is drawn first, so the front figure overlaps it.
             person(p, -6, 8, 0.85);
             keyShape(p, 24, 30, 0.55);
         }},
        {"S_DownFP", [](QPainter& p) { fingerprint(p, -6); arrow(p, QPointF(48, 46), 26, 90, QColor(0x2E, 0xA0, 0x3A)); }},
        {"S_UpFP", [](QPainter& p) { person(p, -8, 0, 0.9); fingerprint(p, 26, 24, 0.5); arrow(p, QPointF(50, 16), 22, -90, QColor(0xE0, 0x70, 0x10)); }},
        {"S_DelU2", [](QPainter& p) { device(p, -8, 0, 0.9); person(p, 26, 22, 0.42); crossBadge(p); }},
        {"S_SearchU", [](QPainter& p) { person(p, -8); magnifier(p, QPointF(42, 40), 10); }},
        {"S_Search", [](QPainter& p) { doc(p, -6); magnifier(p, QPointF(40, 38), 11); }},
        {"S_Export", [](QPainter& p) {
             doc(p, -8, 0, 1, QColor(0x1E, 0x7B, 0x3A));
             arrow(p, QPointF(46, 46), 28, 0, QColor(0x2E, 0xA0, 0x3A));
         }},
        {"S_BaseSet", [](QPainter& p) { gear(p, QPointF(32, 32), 26); }},
        {"S_State", [](QPainter& p) { doc(p, 0, 0, 1, QColor(0xE0, 0x70, 0x10)); checkBadge(p); }},
        {"S_AutoDown", [](QPainter& p) { clockFace(p, QPointF(28, 28), 24); arrow(p, QPointF(48, 46), 24, 90, QColor(0x2E, 0xA0, 0x3A)); }},
        {"S_OP", [](QPainter& p) { keyShape(p, 2, 0, 0.95); }},
        {"S_DB", [](QPainter& p) { database(p); }},
        {"S_Exit", [](QPainter& p) {
             p.setPen(QPen(QColor(0x6A, 0x40, 0x20), 2));
             p.setBrush(vgrad(6, 58, QColor(0xC8, 0x8A, 0x50), QColor(0x8A, 0x52, 0x26)));
             p.drawRect(QRectF(10, 6, 30, 52));
             p.setBrush(QColor(0xFF, 0xD0, 0x30));
             p.drawEllipse(QPointF(34, 34), 3, 3);
             arrow(p, QPointF(46, 32), 28, 0, QColor(0xD6, 0x2F, 0x2F));
         }},
        {"S_blue", [](QPainter& p) { swatch(p, QColor(0xDD, 0xEC, 0xFF), QColor(0x6F, 0xA4, 0xE8)); }},
        {"S_Black", [](QPainter& p) { swatch(p, QColor(0x80, 0x80, 0x80), QColor(0x20, 0x20, 0x20)); }},
        {"S_Silver", [](QPainter& p) { swatch(p, QColor(0xF6, 0xF7, 0xF9), QColor(0xA7, 0xAE, 0xBA)); }},
        {"S_All", [](QPainter& p) { doc(p); checkBadge(p); }},
        {"S_Other", [](QPainter& p) { doc(p); refreshBadge(p, QColor(0x2F, 0x7B, 0xD6)); }},
        {"S_MachineNumber", [](QPainter& p) { device(p); pencilBadge(p); }},
        {"S_Setlan", [](QPainter& p) {
             p.setPen(QPen(QColor(0x1F, 0x5C, 0xA8), 3));
             p.setBrush(vgrad(4, 60, QColor(0xB8, 0xE4, 0xFF), QColor(0x3C, 0x8C, 0xD8)));
             p.drawEllipse(QPointF(32, 32), 27, 27);
             // A globe: after the filled circle, a narrow ellipse for a meridian and the two axes
             // are stroked with no fill.
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(20, 5, 24, 54));
             p.drawLine(QPointF(5, 32), QPointF(59, 32));
             p.drawLine(QPointF(32, 5), QPointF(32, 59));
         }},
        {"S_UnitInfo", [](QPainter& p) {
             badgeCircle(p, QColor(0x2F, 0x7B, 0xD6));
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0x2F, 0x7B, 0xD6));
             p.drawEllipse(QPointF(32, 32), 27, 27);
             p.setBrush(Qt::white);
             p.drawEllipse(QPointF(32, 18), 4.5, 4.5);
             p.drawRoundedRect(QRectF(28, 27, 8, 24), 3, 3);
         }},
        {"S_OpenDoor", [](QPainter& p) {
             p.setPen(QPen(QColor(0x6A, 0x40, 0x20), 2));
             p.setBrush(QColor(0x40, 0x30, 0x20));
             p.drawRect(QRectF(12, 6, 38, 52));
             p.setBrush(vgrad(6, 58, QColor(0xC8, 0x8A, 0x50), QColor(0x8A, 0x52, 0x26)));
             // The door leaf is a quadrilateral that widens downward past the dark frame, so the
             // door looks swung open; the knob is drawn on it last.
             p.drawPolygon(QPolygonF{QPointF(12, 6), QPointF(36, 12), QPointF(36, 62), QPointF(12, 58)});
             p.setBrush(QColor(0xFF, 0xD0, 0x30));
             p.drawEllipse(QPointF(31, 36), 2.5, 2.5);
         }},
        {"S_Message", [](QPainter& p) {
             p.setPen(QPen(QColor(0x1F, 0x5C, 0xA8), 2));
             p.setBrush(vgrad(8, 48, Qt::white, QColor(0xCF, 0xE4, 0xFF)));
             QPainterPath b;
             b.addRoundedRect(QRectF(4, 8, 56, 38), 10, 10);
             b.moveTo(16, 44);
             b.lineTo(12, 58);
             b.lineTo(28, 45);
             // The bubble and its tail are one path; simplified() merges them so the outline has
             // no line across the tail's base.
             p.drawPath(b.simplified());
             p.setPen(QPen(QColor(0x2F, 0x7B, 0xD6), 3, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(14, 20), QPointF(50, 20));
             p.drawLine(QPointF(14, 32), QPointF(40, 32));
         }},
        {"S_AttPic", [](QPainter& p) {
             p.setPen(QPen(QColor(0x5A, 0x66, 0x78), 2));
             p.setBrush(vgrad(8, 56, QColor(0xB8, 0xE4, 0xFF), QColor(0x8C, 0xC8, 0x70)));
             p.drawRoundedRect(QRectF(4, 8, 56, 48), 4, 4);
             person(p, 10, 14, 0.68);
         }},
        {"S_ClearMG", [](QPainter& p) { person(p, -4, 0, 1, QColor(0xB0, 0x40, 0x40)); crossBadge(p); }},
        {"S_DownLoadLog", [](QPainter& p) { doc(p, -4, 0, 1, QColor(0x80, 0x80, 0x80)); arrow(p, QPointF(48, 46), 24, 90, QColor(0x2E, 0xA0, 0x3A)); }},
        {"S_ListLog", [](QPainter& p) { doc(p, -6, 0, 1, QColor(0x80, 0x80, 0x80)); magnifier(p, QPointF(40, 38), 11); }},
        {"S_AddD", [](QPainter& p) { folder(p); plusBadge(p); }},
        {"S_ModifyD", [](QPainter& p) { folder(p); pencilBadge(p); }},
        {"S_DelD", [](QPainter& p) { folder(p); crossBadge(p); }},
        {"S_AllU", [](QPainter& p) { person(p, -4); checkBadge(p); }},
        {"S_NoneU", [](QPainter& p) { person(p, -4, 0, 1, QColor(0x90, 0x98, 0xA4)); }},
        {"SP_Stop", [](QPainter& p) {
             p.setPen(QPen(QColor(0x8A, 0x10, 0x10), 2));
             p.setBrush(vgrad(6, 58, QColor(0xF0, 0x60, 0x50), QColor(0xB0, 0x18, 0x18)));
             QPolygonF oct;
             for (int i = 0; i < 8; ++i) {
                 // Vertices of radius 27 start at π/8 and step π/4, which puts flat edges at the
                 // top, bottom and sides.
                 const qreal a = M_PI / 8 + i * M_PI / 4;
                 oct << QPointF(32 + 27 * std::cos(a), 32 + 27 * std::sin(a));
             }
             p.drawPolygon(oct);
             p.setPen(QPen(Qt::white, 6));
             p.drawLine(QPointF(20, 32), QPointF(44, 32));
         }},
    };
    return table;
}

QIcon render(const Paint& paint)
{
    QIcon icon;
    // Each size is painted anew from the drawing instead of being scaled from another pixmap. The
    // scale size / 64 fits the 64-unit canvas, for example 0.375 at 24 pixels.
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        // The pixmap starts transparent, so only the drawn shapes cover whatever lies under the
        // icon.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 64.0, size / 64.0);
        paint(p);
        // The painter must end before the pixmap is added to the icon and read back as an image
        // below.
        p.end();
        icon.addPixmap(pm);
        // Disabled: half the colour and faded, so the ribbon stays readable.
        QImage grey = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        // Converting to ARGB32 gives unpremultiplied pixels, so the colour channels can change
        // without touching alpha. Each channel becomes the mean of itself and qGray's weighted
        // grey, and alpha is cut to 11/20. A pixel (200, 100, 0, 255) has grey (200·11 + 100·16 +
        // 0·5)/32 = 118 and becomes (159, 109, 59, 140).
        for (int y = 0; y < grey.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
            for (int x = 0; x < grey.width(); ++x) {
                const QRgb c = line[x];
                const int g = qGray(c);
                line[x] = qRgba((qRed(c) + g) / 2, (qGreen(c) + g) / 2, (qBlue(c) + g) / 2, qAlpha(c) * 11 / 20);
            }
        }
        // Each size gets its own disabled pixmap, so QIcon can pick a matching size in both modes.
        icon.addPixmap(QPixmap::fromImage(grey), QIcon::Disabled);
    }
    return icon;
}

} // namespace

QIcon CommandIcon(const QString& name)
{
    // Looks the name up in the cache first. On a miss it renders the table's drawing, or stores an
    // empty QIcon for an unknown name, so each name is painted at most once for the program's
    // life.
    static QHash<QString, QIcon> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return *it;
    const auto& table = painters();
    const auto p = table.find(name);
    QIcon icon = p == table.end() ? QIcon() : render(*p);
    cache.insert(name, icon);
    return icon;
}

QIcon ProgramIcon()
{
    // Rendered once, on the first call: a shaded disc with four white arcs, r = 5 to 20 in steps
    // of 5, each sweeping 290°.
    static const QIcon icon = render([](QPainter& p) {
        QRadialGradient g(QPointF(26, 22), 36);
        g.setColorAt(0, QColor(0x8F, 0xD0, 0xFF));
        g.setColorAt(1, QColor(0x10, 0x4E, 0xA8));
        p.setPen(QPen(QColor(0x0A, 0x30, 0x70), 2));
        p.setBrush(g);
        p.drawEllipse(QPointF(32, 32), 29, 29);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        for (int r = 5; r <= 20; r += 5) p.drawArc(QRectF(32 - r, 34 - r * 1.25, 2 * r, 2.5 * r), 25 * 16, 290 * 16);
    });
    return icon;
}

QIcon StaffImage(int index)
{
    // All five images are rendered together on the first call and then kept; an index outside 0–4
    // gives an empty icon instead of reading past the array.
    static const QIcon images[] = {
        render([](QPainter& p) {   // a department: two persons
            person(p, 8, 6, 0.8, QColor(0x4C, 0x9A, 0x3A));
            person(p, -6, 10, 0.8);
        }),
        render([](QPainter& p) {   // the company: three persons
            person(p, 16, 4, 0.7, QColor(0x4C, 0x9A, 0x3A));
            person(p, -4, 4, 0.7, QColor(0xE0, 0x70, 0x10));
            person(p, 6, 16, 0.75);
        }),
        render([](QPainter& p) { person(p); }),
        render([](QPainter& p) {   // empty check box
            p.setPen(QPen(QColor(0x50, 0x5A, 0x68), 4));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(8, 8, 48, 48));
        }),
        render([](QPainter& p) {   // ticked check box
            p.setPen(QPen(QColor(0x50, 0x5A, 0x68), 4));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(8, 8, 48, 48));
            p.setPen(QPen(QColor(0x2E, 0xA0, 0x3A), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF{QPointF(17, 32), QPointF(28, 44), QPointF(47, 19)});
        }),
    };
    return index >= 0 && index < 5 ? images[index] : QIcon();
}
