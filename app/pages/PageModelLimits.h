// Limits the page models share.
#pragma once

// The most characters a code (a G, M or register word, a cycle code) may
// have on a page: the controls the codes go to read no more, although the
// definition's text fields hold longer texts.
inline constexpr int kPageCodeMaxChars = 31;
