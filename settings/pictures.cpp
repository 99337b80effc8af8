// The settings program's pictures, painted in their own pixel grid and scaled as a whole, so
// the same drawing serves the device screen, a desktop and a 2x display.
#include "settings/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace kw {

namespace {

const QColor kSymbolBlack(20, 20, 20);
// This red serves the highlighted button symbols, the pad's direction dot and the delete cross
// alike.
const QColor kSymbolRed(210, 0, 0);
const QColor kMakerBlue(0, 0, 156);

// A round grey hardware button filling a square of side s, lit from the top left.
void drawRoundButton(QPainter& p, QRectF area) {
    // The highlight sits at 35% of the width and 30% of the height, and the shade reaches its
    // darkest at three quarters of the width from there. For the 25-pixel button that is a centre
    // of (8.75, 7.5) and a radius of 18.75.
    QRadialGradient shade(area.left() + area.width() * 0.35, area.top() + area.height() * 0.3,
                          area.width() * 0.75);
    shade.setColorAt(0.0, QColor(235, 235, 235));
    shade.setColorAt(0.7, QColor(170, 170, 170));
    shade.setColorAt(1.0, QColor(120, 120, 120));
    // The outline grows with the button: 1 unit at a width of 25, 0.96 for the icon's 24.
    p.setPen(QPen(QColor(80, 80, 80), area.width() / 25.0));
    p.setBrush(shade);
    // A pen paints half its width to each side of the path, so the half-unit inset keeps a 1-unit
    // outline within the area instead of clipped at the pixmap's edge.
    p.drawEllipse(area.adjusted(0.5, 0.5, -0.5, -0.5));
}

void drawCalendar(QPainter& p, const QColor& c) {
    p.setPen(QPen(c, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(7.5, 7.5, 10, 10));
    p.fillRect(QRectF(7.5, 7.5, 10, 2.5), c);
    for (double x : {10.8, 14.2}) p.drawLine(QPointF(x, 10), QPointF(x, 17.5));
    for (double y : {12.5, 15.0}) p.drawLine(QPointF(7.5, y), QPointF(17.5, y));
}

// The right page mirrors the left one about the spine at x = 12.5, so matching x values add up to
// 25, as in 6.5 and 18.5 or 11 and 14. Move a point on one side and its partner must move too.
void drawCardBook(QPainter& p, const QColor& c) {
    p.setPen(QPen(c, 1.1));
    p.setBrush(Qt::NoBrush);
    QPainterPath left;
    left.moveTo(12.5, 9);
    left.cubicTo(11, 8, 8.5, 8, 6.5, 8.5);
    left.lineTo(6.5, 16.5);
    left.cubicTo(8.5, 16, 11, 16, 12.5, 17);
    p.drawPath(left);
    QPainterPath right;
    right.moveTo(12.5, 9);
    right.cubicTo(14, 8, 16.5, 8, 18.5, 8.5);
    right.lineTo(18.5, 16.5);
    right.cubicTo(16.5, 16, 14, 16, 12.5, 17);
    p.drawPath(right);
    p.drawLine(QPointF(12.5, 9), QPointF(12.5, 17));
    p.setPen(QPen(c, 0.7));
    for (double y : {10.5, 12.5, 14.5}) {
        p.drawLine(QPointF(8, y), QPointF(11, y + 0.3));
        p.drawLine(QPointF(14, y + 0.3), QPointF(17, y));
    }
}

void drawEnvelope(QPainter& p, const QColor& c) {
    p.setPen(QPen(c, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(6.5, 8.5, 12, 8));
    p.drawPolyline(QPolygonF({QPointF(6.5, 8.5), QPointF(12.5, 13), QPointF(18.5, 8.5)}));
}

// The shaft ends at x = 15.5, inside the head that spans 14.5 to 19, so its round cap disappears
// under the triangle and no gap shows between them.
void drawCurvedArrow(QPainter& p, const QColor& c) {
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath bend;
    bend.moveTo(7.5, 17.5);
    bend.cubicTo(7.5, 12, 10.5, 9.5, 15.5, 9.5);
    p.drawPath(bend);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(14.5, 6), QPointF(19, 9.5), QPointF(14.5, 13)}));
}

// The line between the reels runs from edge to edge: 9.8 + 1.5 = 11.3 on the left and 15.2 - 1.5 =
// 13.7 on the right.
void drawCassette(QPainter& p, const QColor& c) {
    p.setPen(QPen(c, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(6, 8, 13, 9), 1, 1);
    p.drawEllipse(QPointF(9.8, 12), 1.5, 1.5);
    p.drawEllipse(QPointF(15.2, 12), 1.5, 1.5);
    p.drawLine(QPointF(11.3, 12), QPointF(13.7, 12));
    p.drawPolyline(QPolygonF({QPointF(8.5, 17), QPointF(9.5, 15), QPointF(15.5, 15),
                              QPointF(16.5, 17)}));
}

// Index 0 to 3 pick their own symbol and any other value gets the cassette, which is button 4. The
// button goes down first because it would cover the symbol, and each symbol sets its own pen and
// brush since the button's are still in the painter.
void drawHardwareButton(QPainter& p, int index, bool highlighted) {
    drawRoundButton(p, QRectF(0, 0, 25, 25));
    const QColor& c = highlighted ? kSymbolRed : kSymbolBlack;
    switch (index) {
        case 0: drawCalendar(p, c); break;
        case 1: drawCardBook(p, c); break;
        case 2: drawEnvelope(p, c); break;
        case 3: drawCurvedArrow(p, c); break;
        default: drawCassette(p, c); break;
    }
}

// The pad, 70 x 30: a grey oval with a cross; direction 0..4 adds the red dot, -1 none.
void drawPad(QPainter& p, int direction) {
    QLinearGradient shade(0, 0, 0, 30);
    shade.setColorAt(0, QColor(225, 225, 225));
    shade.setColorAt(1, QColor(150, 150, 150));
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(shade);
    p.drawEllipse(QRectF(8.5, 0.5, 53, 29));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    // Both bars of the cross are centred on (35, 15), the middle of the grid; the dot positions
    // below depend on that.
    p.drawRect(QRectF(31, 3, 8, 24));
    p.drawRect(QRectF(14, 11, 42, 8));
    if (direction < 0) return;
    // The order follows the picture ids: up, down, left, right, centre. The index is not checked
    // here, so direction must not exceed 4; renderPicture passes id - 119, which gives 0 to 4 for
    // the ids 119 to 123.
    static const QPointF dots[5] = {{35, 6.5}, {35, 23.5}, {19, 15}, {51, 15}, {35, 15}};
    p.setBrush(kSymbolRed);
    p.drawEllipse(dots[direction], 3, 3);
}

// The learning switch, 25 x 15: a rounded button with a white play or stop mark.
void drawLearnSwitch(QPainter& p, bool start) {
    // Border and shading are both derived from this one colour, green for start and red for stop,
    // so a new base colour carries through the whole button.
    QColor base = start ? QColor(20, 150, 40) : QColor(200, 20, 20);
    QLinearGradient shade(0, 0, 0, 15);
    shade.setColorAt(0, base.lighter(150));
    shade.setColorAt(1, base.darker(120));
    p.setPen(QPen(base.darker(160), 1));
    p.setBrush(shade);
    p.drawRoundedRect(QRectF(0.5, 0.5, 24, 14), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (start)
        p.drawPolygon(QPolygonF({QPointF(9.5, 3.5), QPointF(17, 7.5), QPointF(9.5, 11.5)}));
    else
        p.drawRect(QRectF(8.5, 3.5, 8, 8));
}

void drawHelp(QPainter& p) {
    p.setPen(QPen(QColor(0, 40, 140), 1));
    p.setBrush(QColor(30, 80, 200));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(QPen(QColor(255, 215, 0), 2.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath q;
    // The hook rises from the left, turns over the top to (10.7, 5.8) and curls back to the middle
    // at (8, 10); the separate dot below it completes the question mark.
    q.moveTo(5.3, 6);
    q.cubicTo(5.3, 2.8, 10.7, 2.8, 10.7, 5.8);
    q.cubicTo(10.7, 7.8, 8, 7.8, 8, 10);
    p.drawPath(q);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 215, 0));
    p.drawEllipse(QPointF(8, 12.8), 1.2, 1.2);
}

void drawFloppy(QPainter& p, bool stored) {
    // Blue stands for stored and red for not stored; the border and the slot in the shutter are
    // darker tones of the same colour.
    QColor body = stored ? QColor(30, 70, 190) : QColor(205, 20, 20);
    p.setPen(QPen(body.darker(150), 1));
    p.setBrush(body);
    QPainterPath outline;
    outline.moveTo(1.5, 1.5);
    outline.lineTo(14, 1.5);
    outline.lineTo(16.5, 4);
    outline.lineTo(16.5, 16.5);
    outline.lineTo(1.5, 16.5);
    outline.closeSubpath();
    p.drawPath(outline);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(215, 215, 215));
    p.drawRect(QRectF(5, 2, 8, 5));  // the shutter
    p.setBrush(body.darker(130));
    p.drawRect(QRectF(10, 2.8, 2, 3.4));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 10, 10, 6));  // the label
    p.setPen(QPen(QColor(150, 150, 150), 0.6));
    p.drawLine(QPointF(5, 12), QPointF(13, 12));
    p.drawLine(QPointF(5, 14), QPointF(13, 14));
}

void drawDelete(QPainter& p) {
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(250, 250, 235));
    p.drawRect(QRectF(1.5, 2.5, 11, 9));
    p.setPen(QPen(QColor(150, 150, 150), 0.7));
    for (double y : {5.0, 7.0, 9.0}) p.drawLine(QPointF(3, y), QPointF(11, y));
    // The cross is drawn last and reaches past the sheet on the right and below. With half its 1.8
    // width added, it ends at about 15.4 and 13.4, still inside the 16 x 14 picture.
    p.setPen(QPen(kSymbolRed, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 1.5), QPointF(14.5, 12.5));
    p.drawLine(QPointF(14.5, 1.5), QPointF(4, 12.5));
}

// The maker's word in blue, read from bottom to top.
void drawMaker(QPainter& p) {
    // The two steps turn text coordinates (x, y) into picture coordinates (y, 169 - x). The text's
    // start lands at the bottom, and the 169 x 33 text box covers the 33 x 169 picture exactly.
    // The translation must come first, or the rotated text would lie above the picture.
    p.translate(0, 169);
    p.rotate(-90);
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    // A size in pixels is a size in grid units here, so the word scales with the picture and does
    // not depend on the screen's dots per inch.
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kMakerBlue);
    p.drawText(QRectF(0, 0, 169, 33), Qt::AlignCenter, QStringLiteral("quillWORX"));
}

// The program icon, in a 32 x 32 grid.
void drawIcon(QPainter& p) {
    drawRoundButton(p, QRectF(2, 6, 24, 24));
    p.setPen(QPen(QColor(70, 70, 70), 1.2, Qt::SolidLine, Qt::RoundCap));
    for (double y : {14.0, 18.0, 22.0}) p.drawLine(QPointF(8, y), QPointF(20, y));
    // The wand from the bottom right up to the button's top right, a star at its tip.
    p.setPen(QPen(QColor(30, 30, 30), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(29, 29), QPointF(20, 12));
    // The white tip covers the wand's upper end; its flat cap keeps it from growing beyond the two
    // points.
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(21.2, 14.3), QPointF(20, 12));
    QPolygonF star;
    // Ten corners, 36 degrees apart, alternate between radius 7 and radius 3 around (20, 8). The
    // first angle is -90 degrees, which points up because y grows downwards: corner 0 is (20, 1),
    // corner 1 about (21.8, 5.6).
    for (int i = 0; i < 10; ++i) {
        double r = (i % 2 == 0) ? 7.0 : 3.0;
        double a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(20 + r * std::cos(a), 8 + r * std::sin(a));
    }
    p.setPen(QPen(QColor(180, 130, 0), 0.8));
    p.setBrush(QColor(255, 220, 0));
    p.drawPolygon(star);
}

}  // namespace

// The ids 109 to 118 are buttons and 119 to 124 pads. An id without a size is what renderPicture
// rejects as unknown, so a new picture needs an entry here and a branch there; with the entry
// alone it would be drawn as the maker's word.
QSize pictureSize(int id) {
    if (id == kIconApp) return {32, 32};
    if (id >= kPictureButtonFirst && id < kPicturePadFirst) return {25, 25};
    if (id >= kPicturePadFirst && id <= kPicturePad) return {70, 30};
    switch (id) {
        case kPictureStopLearning:
        case kPictureStartLearning: return {25, 15};
        case kPictureHelp: return {16, 16};
        case kPictureSaved:
        case kPictureUnsaved: return {18, 18};
        case kPictureDelete: return {16, 14};
        case kPictureMaker: return {33, 169};
        default: return {};
    }
}

namespace {

// The drawing in device pixels, with no device pixel ratio set.
QPixmap renderPicture(int id, qreal scale) {
    QSize size = pictureSize(id);
    // Written as a negation so that a NaN scale is refused along with zero and negative ones.
    if (size.isEmpty() || !(scale > 0)) return {};
    // Rounding up keeps the last partial row and column: 25 x 15 at scale 1.5 is 37.5 x 22.5 and
    // becomes 38 x 23.
    QPixmap pixmap(static_cast<int>(std::ceil(size.width() * scale)),
                   static_cast<int>(std::ceil(size.height() * scale)));
    // A new pixmap's content is undefined, and the drawings leave parts of it unpainted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale, scale);
    // Buttons come in pairs, normal then highlighted: id 112 is offset 3, so button 3 / 2 = 1 with
    // remainder 1, the highlighted card book. The plain pad's id becomes direction -1.
    if (id == kIconApp)
        drawIcon(p);
    else if (id >= kPictureButtonFirst && id < kPicturePadFirst)
        drawHardwareButton(p, (id - kPictureButtonFirst) / 2, (id - kPictureButtonFirst) % 2 == 1);
    else if (id >= kPicturePadFirst && id <= kPicturePad)
        drawPad(p, id == kPicturePad ? -1 : id - kPicturePadFirst);
    else if (id == kPictureStopLearning || id == kPictureStartLearning)
        drawLearnSwitch(p, id == kPictureStartLearning);
    else if (id == kPictureHelp)
        drawHelp(p);
    else if (id == kPictureSaved || id == kPictureUnsaved)
        drawFloppy(p, id == kPictureSaved);
    else if (id == kPictureDelete)
        drawDelete(p);
    else
        drawMaker(p);
    // Painting has to end before the pixmap is handed back, as p itself is destroyed only after
    // the return value is formed.
    p.end();
    return pixmap;
}

}  // namespace

QPixmap picture(int id, qreal scale) {
    QPixmap pixmap = renderPicture(id, scale);
    // At scale 2 the help picture has 32 x 32 device pixels and still takes 16 x 16 layout units.
    if (!pixmap.isNull()) pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

// The pixmaps come straight from renderPicture and so keep a ratio of 1: the icon holds true 16
// and 32 pixel images, where picture(kIconApp, 0.5) would claim a 32-unit size for 16 pixels.
QIcon appIcon() {
    QIcon icon;
    icon.addPixmap(renderPicture(kIconApp, 0.5));
    icon.addPixmap(renderPicture(kIconApp, 1.0));
    return icon;
}

}  // namespace kw
