// Temporary outputs removed when the program is stopped by a signal.
// SIGINT, SIGTERM and SIGHUP end the program at once; without this its
// temporaries ("<path>.partial-<pid>") would stay behind. The handler only
// unlinks paths kept in static storage and then re-raises the signal, so it
// is async-signal-safe; the registry is kept by the main thread only.
#ifndef IRPROC_TOOLS_STOP_CLEANUP_H
#define IRPROC_TOOLS_STOP_CLEANUP_H

#include <cstdint>
#include <string>

namespace irproc_cli {

// Installs the handlers (once, at start). A signal that was ignored when the
// program started (under nohup, or as a background job of a shell without
// job control) stays ignored.
void InstallStopCleanup();

// Registers a temporary file; returns its slot, or -1 when it cannot be
// registered (every slot taken, or a path too long to keep).
int RegisterTemporaryFile(const std::string& path);

// Registers a temporary directory of frames FrameName(1, 4) ... The
// handler removes the frames up to the count last set, with four digits and
// with the digits set for the commit, then the directory.
int RegisterTemporaryFrames(const std::string& directory);
void SetTemporaryFrameCount(int slot, uint64_t frames);
void SetTemporaryFrameDigits(int slot, int digits);

// Forgets a slot (after its temporary was removed or renamed); -1 is ignored.
void ForgetTemporary(int slot);

}  // namespace irproc_cli

#endif
