/*
 * Gives main() the build's PARRY_RELEASE text for jsBoot().
 */
#include "release.h"

// The view owns nothing; PARRY_RELEASE must outlive it, as literals do.
std::string_view release() { return PARRY_RELEASE; }
