// The touchscreen device node of evdevtouch: opening it exclusively, learning its axes, and
// reading its event records into samples.
#pragma once
#include <string>
#include <vector>

#include "translate.h"

namespace evdevtouch {

// Opens the node read-only and grabs it (EVIOCGRAB) so that no other client sees its events;
// fills the axis ranges and whether it has BTN_TOUCH. -1 (with a message in error) when the
// node cannot be opened or grabbed, or has no X/Y axes.
int openTouchDevice(const std::string& path, TranslatorConfig& config, std::string& error);

// Refills the translator's position and touch state from the device (after dropped events).
void resyncFromDevice(int fd, Translator& translator);

enum class ReadResult { samples, again, ended };

// One read() of whatever records are waiting (the descriptor may be non-blocking); samples
// are appended. ended: end of file or a read error other than EAGAIN/EINTR (device gone).
ReadResult readEvents(int fd, EventReader& reader, std::vector<Sample>& samples);

}  // namespace evdevtouch
