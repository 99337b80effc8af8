// Every picture of the settings program, drawn rather than stored, so that each is crisp at
// the size it is shown: the program icon, the hardware buttons and the navigation pad, the
// learning-mode, help, save and delete symbols and the maker's word.
#pragma once
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace kw {

// Picture ids.
inline constexpr int kIconApp = 108;              // 32 x 32 (and 16 x 16)
inline constexpr int kPictureButtonFirst = 109;   // 109 + 2p normal, 110 + 2p highlighted
inline constexpr int kPicturePadFirst = 119;      // 119..123: up, down, left, right, centre
inline constexpr int kPicturePad = 124;           // the plain pad
inline constexpr int kPictureStopLearning = 128;  // 25 x 15
inline constexpr int kPictureStartLearning = 132; // 25 x 15
inline constexpr int kPictureHelp = 136;          // 16 x 16
inline constexpr int kPictureSaved = 139;         // 18 x 18
inline constexpr int kPictureUnsaved = 140;       // 18 x 18
inline constexpr int kPictureDelete = 141;        // 16 x 14
inline constexpr int kPictureMaker = 143;         // 33 x 169

// Hardware button p (0..4), normal or highlighted.
inline constexpr int buttonPicture(int p, bool highlighted) {
    return kPictureButtonFirst + 2 * p + (highlighted ? 1 : 0);
}

// The picture's size in pixels at scale 1; an empty size for an unknown id.
QSize pictureSize(int id);
// The picture drawn with scale x its size in device pixels; its device pixel ratio is scale,
// so that it keeps its size in layout units and shows every device pixel on a 2x screen.
// A null pixmap for an unknown id.
QPixmap picture(int id, qreal scale = 1.0);
// The program icon at 16 and 32 pixels.
QIcon appIcon();

}  // namespace kw
