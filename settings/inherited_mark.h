// An action box whose value is not the profile's own but the default profile's: its text is
// grey with "(default)" at its right end, and a screen reader hears where it comes from. The
// profile's bytes are not touched; only the showing changes.
#pragma once

class QComboBox;

namespace kw {

void markInherited(QComboBox* box, bool inherited);
bool isMarkedInherited(const QComboBox* box);

}  // namespace kw
