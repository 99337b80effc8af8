// The Buttons page: the profile editor. Lists the applications, shows the device picture with
// its five buttons and the navigation pad, and the three assignments of the selected part.
#pragma once

class QWidget;

namespace kw {

QWidget* createButtonsPage(QWidget* parent);
// The frame's done button: stores what the page shows into the profile being edited and saves
// it, before the program ends.
void applyButtonsPage();

}  // namespace kw
