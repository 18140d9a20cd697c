// Preloaded into the game: every memfd_create fails, so no shared-memory buffer can be made.
#include <cerrno>

extern "C" {

int memfd_create(const char* name, unsigned int flags);

int memfd_create(const char* /*name*/, unsigned int /*flags*/) {
    errno = EMFILE;
    return -1;
}
}
