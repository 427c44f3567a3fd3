/*
 * Keeps a fixed table of temporary paths and, when a stop signal arrives, removes them inside the
 * signal handler before letting the signal end the program. Normal code claims an entry, updates
 * its frame count and digit width as work proceeds, and frees it once the temporary is gone or
 * renamed. The kind field is the switch between the two sides: it is written last on registration
 * and read first by the handler.
 */
#include "stop_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace irproc_cli {
namespace {

enum SlotKind : int { Free = 0, File = 1, Frames = 2 };

constexpr int SlotCount = 16;
constexpr size_t PathBytes = 4096;
// Room after a directory's path for "/" and a frame name of up to 20 digits.
constexpr size_t NameBytes = 32;

// Static storage starts as zero bytes, so every slot begins as Free. The path is a fixed array
// because the handler may not allocate.
struct Slot {
    char path[PathBytes];
    std::atomic<int> kind;
    std::atomic<uint64_t> frames;
    std::atomic<int> digits;
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free,
              "the handler reads the slots without locks");

Slot slots[SlotCount];

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// path + "/" + n with at least digits digits + ".png", into out (which
// holds PathBytes + NameBytes bytes). Async-signal-safe.
void FramePath(const char* path, uint64_t n, int digits, char* out) {
    // Frame 7 with 4 digits ends in /0007.png, frame 12345 in /12345.png: digits is a minimum, not
    // a cut. Digits come out lowest first, hence the reversed buffer.
    size_t length = 0;
    while (path[length] != '\0') {
        out[length] = path[length];
        ++length;
    }
    out[length++] = '/';
    char reversed[24];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (int pad = count; pad < digits && pad < 20; ++pad) out[length++] = '0';
    while (count > 0) out[length++] = reversed[--count];
    for (const char c : {'.', 'p', 'n', 'g', '\0'}) out[length++] = c;
}

void RemoveTemporariesAndStop(int signalNumber) {
    const int savedErrno = errno;
    char framePath[PathBytes + NameBytes];
    for (Slot& slot : slots) {
        const int kind = slot.kind.load();
        if (kind == File) {
            ::unlink(slot.path);
        } else if (kind == Frames) {
            const uint64_t frames = slot.frames.load();
            const int digits = slot.digits.load();
            for (uint64_t n = 1; n <= frames; ++n) {
                // Both widths are tried because a signal may arrive when only some frames have
                // their wider names; unlinking a missing name just fails.
                FramePath(slot.path, n, 4, framePath);
                ::unlink(framePath);
                if (digits > 4) {
                    FramePath(slot.path, n, digits, framePath);
                    ::unlink(framePath);
                }
            }
            ::rmdir(slot.path);
        }
    }
    errno = savedErrno;
    // Stop as the signal would have stopped the program: its status says so.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

int Register(const std::string& path, SlotKind kind) {
    if (path.size() + 1 > PathBytes) return -1;
    for (int i = 0; i < SlotCount; ++i) {
        Slot& slot = slots[i];
        if (slot.kind.load() != Free) continue;
        slot.frames.store(0);
        slot.digits.store(4);
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.kind.store(kind);  // the handler reads the path only from here on
        return i;
    }
    return -1;
}

}  // namespace

void InstallStopCleanup() {
    for (const int signalNumber : StopSignals) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemoveTemporariesAndStop;
        sigemptyset(&action.sa_mask);
        // Blocking the other stop signals keeps a second one from interrupting the cleanup. The
        // handled signal is itself blocked meanwhile, so the raise takes effect only once the
        // handler returns.
        for (const int other : StopSignals) sigaddset(&action.sa_mask, other);
        ::sigaction(signalNumber, &action, nullptr);
    }
}

int RegisterTemporaryFile(const std::string& path) { return Register(path, File); }

int RegisterTemporaryFrames(const std::string& directory) { return Register(directory, Frames); }

void SetTemporaryFrameCount(int slot, uint64_t frames) {
    if (slot >= 0) slots[slot].frames.store(frames);
}

void SetTemporaryFrameDigits(int slot, int digits) {
    if (slot >= 0) slots[slot].digits.store(digits);
}

void ForgetTemporary(int slot) {
    if (slot >= 0) slots[slot].kind.store(Free);
}

}  // namespace irproc_cli
