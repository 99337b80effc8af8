// The Buttons page's word on making a profile: that the profile of an application was made
// and waits for OK, or why its program could not be learned.
#pragma once
#include <QString>

#include "shared/profile_select.h"

namespace kw {

// The sentence for what a store learned about the application name; empty when it made
// nothing and nothing failed.
QString profileStatusText(ProfileLearning learned, const QString& name);

}  // namespace kw
