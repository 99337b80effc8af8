// The window services the actions and the button events call on: the application-switch target,
// full-screen mode of the foreground window with its 200 ms keep-alive timer, and macro playback
// through the touch filter library.
#pragma once
#include <string_view>

namespace kw {

// Sets serviceState.switchTarget to the lowest candidate window in the stacking order, or none.
void chooseSwitchTarget();
void toggleFullScreen();
// Stops the timer and, when lastForeground is at the top of the screen, restores it.
void leaveFullScreen();
// One step of IDT_FULLSCREEN.
void fullScreenStep();
// Hands a macro file to the touch filter library's playbackMacro.
void playMacro(std::u16string_view path);

}  // namespace kw
