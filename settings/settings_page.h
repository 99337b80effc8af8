// The Settings page: the hold delay, the interface language and the learning of the hardware
// buttons' key codes, with the switching off of a button.
#pragma once
#include <cstdint>

#include "plat/types.h"

class QWidget;

namespace kw {

struct SettingsPageState {
    int learnPart = 0;   // hardware button selected for learning (0..4)
    int learnShown = 0;  // hardware button drawn highlighted
    bool learning = false;
};

extern SettingsPageState settingsPageState;

// Builds the page (when it is first shown) and sets appState.settingsPage.
QWidget* createSettingsPage(QWidget* parent);

// Takes every key code 0x20..0xCF as a hot key for the window (on), or gives them up (off),
// taking each from whoever holds it first. Nothing happens without "coredll.dll".
void setLearningKeys(plat::Window window, bool on);

// A key pressed while learning: shown, stored as the selected button's code, remapped set.
void onLearnedKey(std::uint32_t code);

// The done button's share of this page: the slider becomes the hold delay, the list the
// language (and with it the help prefix), and learning mode ends without a reload. Nothing
// when the page was never opened.
void applySettingsPage();

}  // namespace kw
