// What every page of the settings program shares: controls placed in dialog units and scaled
// with the page, the page title painted at the top with its rule, tappable pictures and the
// help symbol.
#pragma once
#include <QString>
#include <string>
#include <string_view>

class QPainter;
class QToolButton;
class QWidget;

namespace kw {

// The page area every template fits in, in dialog units.
inline constexpr int kPageWidthDlu = 141;
inline constexpr int kPageHeightDlu = 146;
// Pixels per dialog unit at which the pictures show at their own size (the device screen).
inline constexpr double kDeviceDluScale = 1.7;

// A page that paints its title (text id, English text) and keeps the controls placed with
// placeDlu in their template positions when it is resized. The title is looked up in the
// language setting when the page is made.
QWidget* createPage(QWidget* parent, unsigned titleId, std::u16string_view englishTitle);

// Places a control of the page at (x, y) size (w, h) in dialog units, now and after resizes.
void placeDlu(QWidget* control, int x, int y, int w, int h);
// Pixels per dialog unit of the page, and the pictures' scale that goes with it.
double dluScale(const QWidget* page);
double pictureScale(const QWidget* page);
// Lays the page's controls out again for its current size.
void layoutPage(QWidget* page);

// A tappable picture at a template position.
QToolButton* createPictureButton(QWidget* page, int pictureId, int x, int y, int w, int h);
// Shows another picture on a tappable picture (highlighting, save symbols).
void setPicture(QToolButton* button, int pictureId);
// The picture a tappable picture shows.
int pictureOf(const QToolButton* button);

// The help symbol (control 1016) in the top right corner; tapping it posts the page's help
// request, which opens the topic.
QToolButton* addHelpSymbol(QWidget* page, std::u16string_view topic);

// The page title font height for a screen of dpiY dots per inch: -19 points at that density,
// halved; -13 at 96 dots per inch.
int pageHeaderFontHeight(int dpiY);
// Paints the title on the page's top, 3 pixels in and down, in dark blue, and the black rule
// 21 pixels (at 96 dots per inch) below the top, across the page.
void drawPageHeader(QWidget* page, QPainter& painter, const QString& title);

}  // namespace kw
