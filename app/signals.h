// The signals the game answers: termination signals close the window, a closed pipe ends nothing.
#pragma once

#include <chrono>

namespace kelmora {

// How long a termination signal waits for the window to close before it ends the
// process the signal's own way: a tick blocked on a display server that no longer
// answers (stopped, or gone without closing its socket) never returns to the event
// loop. The game keeps nothing, so nothing is lost.
inline constexpr std::chrono::milliseconds TERMINATION_GRACE{2000};

// SIGPIPE ignored: a write to a closed pipe or socket (stderr, say) fails instead of
// ending the game. First thing, before Qt writes anything.
void IgnoreBrokenPipes();

// SIGTERM, SIGINT and SIGHUP close the application's windows, from its event loop, as
// their close boxes do; if the process is still there `grace` after one came, it ends
// as that signal ends it without a handler. A signal that was ignored when the program
// started (SIGHUP under nohup) stays ignored. Once per process, with the application
// object made.
void CloseWindowsOnTerminationSignals(std::chrono::milliseconds grace = TERMINATION_GRACE);

}  // namespace kelmora
