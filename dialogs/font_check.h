// Whether the installed fonts show the game's text, and which font to install where they do not.
#pragma once

#include <QFont>
#include <QString>

namespace kelmora {

// True when an installed font has a glyph for every character of text drawn in font:
// a face the font names or, for what none of those has, any face that Qt and fontconfig
// fall back to. Spaces and line breaks need none.
bool InstalledFontsShow(const QFont& font, const QString& text);

// Empty when the installed fonts show text drawn in font; else one line for stderr
// that names the face the font asks for that has every character of it, and the Debian
// package that installs that face.
QString MissingFontWarning(const QFont& font, const QString& text);

// Writes MissingFontWarning to stderr, once per face: with no font installed that has
// them, the characters would show as boxes with nothing said.
void WarnIfFontsCannotShow(const QFont& font, const QString& text);

}  // namespace kelmora
