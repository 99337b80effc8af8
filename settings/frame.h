// The main window and the page frame: three pages (Buttons, Settings, About) with their tabs at
// the bottom and a done button, the window procedure through which the service and the hot-key
// broker reach the program, and the shutdown.
#pragma once
#include <cstdint>

#include "plat/types.h"

class QTabWidget;
class QWidget;

namespace kw {

// Creates the main window with its frame and the Buttons page, shows it and makes it the
// platform window of class "keyWARDENCls" titled "keyWarden". Null when that fails.
QWidget* createMainWindow();

// The main window's procedure for platform messages (hot keys, close and destroy requests).
plat::LResult mainWindowProc(plat::Window window, std::uint32_t message, plat::WParam wParam,
                             plat::LParam lParam);

// The close request and the destroy message: the first one destroys the frame, writes the
// settings, tells the service to refresh and ends the message loop with 0; later ones do
// nothing more.
void closeMainWindow();

// The done button: the pages are applied, then the main window is destroyed.
void frameDone();

// The frame's tabs (null before the main window exists), for tests and screenshots.
QTabWidget* frameTabs();

}  // namespace kw
