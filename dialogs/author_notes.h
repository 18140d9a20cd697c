// The author notes shown by the A key and the second line of the version dialog, UTF-8.
#pragma once

namespace kelmora {

// The game's development diary: dated entries, lines separated by CR LF, no trailing separator.
extern const char AUTHOR_NOTES[];

// The line under "Kelmora, Version " and the project version (KELMORA_VERSION) in the version
// dialog.
extern const char VERSION_SECOND_LINE[];

}  // namespace kelmora
