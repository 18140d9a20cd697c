// Whether the installed fonts show the game's text, and which font to install where they do not.
#include "dialogs/font_check.h"

#include <QFontMetrics>
#include <QSet>
#include <cstdio>

namespace kelmora {
namespace {

// The Linux stand-ins the title and the dialogs name, each with the package the game's
// own package depends on for it.
struct FacePackage {
    const char* face;
    const char* package;
};
constexpr FacePackage FACE_PACKAGES[] = {
    {"IPAPMincho", "fonts-ipafont-mincho"},
    {"IPAPGothic", "fonts-ipafont-gothic"},
    {"C059", "fonts-urw-base35"},
};

const FacePackage* PackagedFaceOf(const QFont& font) {
    for (const QString& family : font.families()) {
        for (const FacePackage& known : FACE_PACKAGES) {
            if (family == QLatin1String(known.face)) return &known;
        }
    }
    return nullptr;
}

QString FaceName(const QFont& font) {
    const FacePackage* known = PackagedFaceOf(font);
    if (known != nullptr) return QString::fromLatin1(known->face);
    return font.families().isEmpty() ? font.family() : font.families().constFirst();
}

}  // namespace

bool InstalledFontsShow(const QFont& font, const QString& text) {
    const QFontMetrics metrics(font);
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c)) continue;
        if (!metrics.inFontUcs4(c)) return false;
    }
    return true;
}

QString MissingFontWarning(const QFont& font, const QString& text) {
    if (InstalledFontsShow(font, text)) return {};
    QString warning = QStringLiteral(
                          "kelmora: text drawn in %1 has characters that no installed font has, "
                          "so they show as boxes")
                          .arg(FaceName(font));
    if (const FacePackage* known = PackagedFaceOf(font)) {
        warning += QStringLiteral(": install %1 (Debian package %2)")
                       .arg(QLatin1String(known->face), QLatin1String(known->package));
    }
    return warning;
}

void WarnIfFontsCannotShow(const QFont& font, const QString& text) {
    static QSet<QString> warned;   // faces
    static QSet<QString> checked;  // face and text
    const QString face = FaceName(font);
    if (warned.contains(face)) return;
    const QString key = face + QLatin1Char('\n') + text;
    if (checked.contains(key)) return;
    checked.insert(key);
    const QString warning = MissingFontWarning(font, text);
    if (warning.isEmpty()) return;
    warned.insert(face);
    std::fprintf(stderr, "%s\n", warning.toUtf8().constData());
}

}  // namespace kelmora
