// Pages laid out from their templates' dialog units. One scale for the whole page keeps the
// template's proportions on the device's 240 x 320 screen and on a desktop window alike; the
// font and the pictures grow with it, so nothing is clipped at either size.
#include "settings/page_layout.h"

#include <QEvent>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "settings/access_names.h"
#include "settings/help.h"
#include "settings/lang_text_qt.h"
#include "settings/pictures.h"

namespace kw {

namespace {

constexpr const char* kDluProperty = "kwDlu";
constexpr const char* kPictureProperty = "kwPicture";
constexpr const char* kScaleProperty = "kwScale";

// Paints the page's title and keeps its controls in place; one per page.
struct PageHooks : QObject {
    QString title;

    explicit PageHooks(QWidget* page, QString pageTitle) : QObject(page), title(std::move(pageTitle)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* page = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint) {
            QPainter painter(page);
            drawPageHeader(page, painter, title);
        } else if (event->type() == QEvent::Resize) {
            layoutPage(page);
        }
        return false;
    }
};

double scaleFor(QSize size) {
    double s = std::min(size.width() / double(kPageWidthDlu), size.height() / double(kPageHeightDlu));
    // Below 1 pixel per unit nothing is readable; above 4 a desktop page turns into a poster.
    return std::clamp(s, 1.0, 4.0);
}

QWidget* pageOf(const QWidget* control) {
    QWidget* w = control->parentWidget();
    while (w && !w->property(kScaleProperty).isValid()) w = w->parentWidget();
    return w;
}

void refreshPicture(QToolButton* button, double scale) {
    int id = pictureOf(button);
    if (id == 0) return;
    qreal dpr = button->devicePixelRatioF();
    QPixmap pixmap = picture(id, scale * dpr);
    pixmap.setDevicePixelRatio(dpr);
    button->setIcon(QIcon(pixmap));
    button->setIconSize(pixmap.deviceIndependentSize().toSize());
}

}  // namespace

QWidget* createPage(QWidget* parent, unsigned titleId, std::u16string_view englishTitle) {
    auto* page = new QWidget(parent);
    page->setProperty(kScaleProperty, kDeviceDluScale);
    page->setAutoFillBackground(true);
    page->installEventFilter(new PageHooks(page, toQString(getLangText(titleId, englishTitle))));
    return page;
}

double dluScale(const QWidget* page) {
    QVariant v = page ? page->property(kScaleProperty) : QVariant();
    return v.isValid() ? v.toDouble() : kDeviceDluScale;
}

double pictureScale(const QWidget* page) { return dluScale(page) / kDeviceDluScale; }

void placeDlu(QWidget* control, int x, int y, int w, int h) {
    control->setProperty(kDluProperty, QRect(x, y, w, h));
    if (QWidget* page = pageOf(control)) {
        double s = dluScale(page);
        int left = std::max(0, static_cast<int>((page->width() - kPageWidthDlu * s) / 2));
        control->setGeometry(left + static_cast<int>(std::lround(x * s)),
                             static_cast<int>(std::lround(y * s)),
                             static_cast<int>(std::lround(w * s)),
                             static_cast<int>(std::lround(h * s)));
    }
}

void layoutPage(QWidget* page) {
    double s = scaleFor(page->size());
    page->setProperty(kScaleProperty, s);
    // The device's 8-point face is 11 pixels high at its 1.7 pixels per unit.
    int pixels = static_cast<int>(std::lround(6.5 * s));
    if (page->font().pixelSize() != pixels) {
        QFont font = page->font();
        font.setPixelSize(pixels);
        page->setFont(font);
        // A drop-down list is a window of its own, which a font set on the page never
        // reaches: without this it keeps the small unscaled face on a large screen.
        for (QComboBox* box : page->findChildren<QComboBox*>()) box->view()->window()->setFont(font);
    }
    for (QWidget* control : page->findChildren<QWidget*>()) {
        QVariant dlu = control->property(kDluProperty);
        if (!dlu.isValid()) continue;
        QRect r = dlu.toRect();
        placeDlu(control, r.x(), r.y(), r.width(), r.height());
        if (auto* button = qobject_cast<QToolButton*>(control)) refreshPicture(button, s / kDeviceDluScale);
    }
    page->update();
}

QToolButton* createPictureButton(QWidget* page, int pictureId, int x, int y, int w, int h) {
    auto* button = new QToolButton(page);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; background: transparent; }"));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    placeDlu(button, x, y, w, h);
    setPicture(button, pictureId);
    return button;
}

void setPicture(QToolButton* button, int pictureId) {
    button->setProperty(kPictureProperty, pictureId);
    refreshPicture(button, pictureScale(pageOf(button)));
}

int pictureOf(const QToolButton* button) {
    QVariant v = button->property(kPictureProperty);
    return v.isValid() ? v.toInt() : 0;
}

QToolButton* addHelpSymbol(QWidget* page, std::u16string_view topic) {
    QToolButton* help = createPictureButton(page, kPictureHelp, 124, 2, 11, 10);
    help->setObjectName(QStringLiteral("control1016"));
    help->setAccessibleName(accessName(AccessName::help));
    std::u16string topicText(topic);
    QPointer<QWidget> target(page);
    QObject::connect(help, &QToolButton::clicked, page, [target, topicText] {
        // Posted, like the help request message: the tap finishes before the viewer starts.
        QTimer::singleShot(0, target, [topicText] { openHelp(topicText); });
    });
    return help;
}

int pageHeaderFontHeight(int dpiY) {
    int h = (-19 * dpiY) / 72;  // truncates toward zero
    return h >> 1;              // arithmetic: -25 becomes -13
}

void drawPageHeader(QWidget* page, QPainter& painter, const QString& title) {
    QRect client = page->rect();
    // The page's density: 96 dots per inch at the device scale, more where the page is larger.
    int dpi = static_cast<int>(std::lround(96.0 * dluScale(page) / kDeviceDluScale));
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(-pageHeaderFontHeight(dpi));
    font.setWeight(QFont::DemiBold);  // 600
    QFont previous = painter.font();
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 156));
    QRect text = client;
    text.setLeft(3);
    text.setTop(client.top() + 3);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
    painter.setFont(previous);
    int ruleY = client.top() + static_cast<int>(std::lround(21.0 * dpi / 96.0));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(0, ruleY, client.right(), ruleY);
}

}  // namespace kw
