// Frames in and out of the program: raw little-endian Y16/Y8 streams (files
// or pipes), 16-bit grayscale PNG and PGM files, directories of PNG frames.
// Every file is written under a temporary name and renamed into place once
// complete, so a failed run leaves no partial output behind.
#ifndef IRPROC_TOOLS_FRAME_IO_H
#define IRPROC_TOOLS_FRAME_IO_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace irproc_cli {

struct FrameSize {
    int32_t width = 0;
    int32_t height = 0;
    size_t Pixels() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    std::string Text() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// The largest frame the program takes, from --size or from an image
// header: each side at most MaxFrameSide, at most MaxFramePixels pixels.
constexpr int64_t MaxFrameSide = 65535;
constexpr int64_t MaxFramePixels = int64_t{1} << 28;  // 16384 x 16384

// How a width x height frame (sides >= 1) exceeds those limits, as the end
// of a sentence about it ("is 4294836225 pixels; a frame may have at most
// ..."), or "" when it does not.
std::string FrameSizeLimitProblem(int64_t width, int64_t height);

// "640x512" -> {640, 512}; each side at least 1, within the limits above.
// Throws UsageError.
FrameSize ParseSize(const std::string& text);

// --------------------------------------------------------------- reading

// Reads a 16-bit grayscale PNG. When expected has a non-zero width the image
// must have that size. The size in the header is checked against the
// limits above (and expected) before anything is allocated for the
// samples. Throws UsageError naming the file.
std::vector<uint16_t> ReadPng16(const std::string& path, FrameSize expected, FrameSize* actual);
// The same for a binary 16-bit PGM (P5, maxval above 255); the length of
// the file is compared with what its header implies before the samples are
// read.
std::vector<uint16_t> ReadPgm16(const std::string& path, FrameSize expected, FrameSize* actual);
// One frame of the given size from a PNG, a PGM or a raw file that holds
// exactly one frame.
std::vector<uint16_t> ReadSingleFrame(const std::string& path, int32_t width, int32_t height);

// A sequence of Y16 frames from a raw stream, an image file or a directory.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    FrameSize Size() const { return size_; }
    // Reads the next frame (Size().Pixels() samples); false at the end.
    // Throws UsageError on malformed input.
    virtual bool Next(std::vector<uint16_t>& frame) = 0;

protected:
    FrameSize size_;
};

// INPUT: "-" (raw stream on standard input), a raw file, a .png or .pgm
// file, or a directory of .png/.pgm files in name order. Anything else that
// is not a regular file (a named pipe, /dev/stdin, a process substitution)
// is a raw stream like "-". size may be empty for images (taken from the
// first one); raw input needs it.
std::unique_ptr<FrameSource> OpenFrameSource(const std::string& input, FrameSize size);

// --------------------------------------------------------------- writing

// Writes a grayscale PNG of 8 or 16 bits per sample (samples in host order),
// or with bitDepth 24 an RGB PNG of 8 bits per channel.
void WritePng(const std::string& path, const void* pixels, int32_t width, int32_t height, int bitDepth,
              int compressionLevel = 3);

// A file written under "<path>.partial-<pid>" and renamed to path by Commit;
// removed if never committed, also when a signal stops the program.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    FILE* Stream() { return stream_; }
    const std::string& TempPath() const { return temp_; }
    void Write(const void* data, size_t bytes);
    // Closes the stream, for a writer that reopens TempPath() itself.
    void CloseStream();
    void Commit();

private:
    std::string path_, temp_;
    FILE* stream_ = nullptr;
    bool committed_ = false;
    int cleanupSlot_ = -1;  // see stop_cleanup.h
};

// Writes a whole PNG atomically.
void WritePngAtomic(const std::string& path, const void* pixels, int32_t width, int32_t height, int bitDepth,
                    int compressionLevel = 3);

// Frames out: 8 or 16 bits per sample, or 24 for RGB frames of 3 bytes per pixel.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void Write(const void* samples) = 0;
    // Makes the output visible under its final name.
    virtual void Commit() = 0;
};

// OUT: "-" (raw frames on standard output), a character device or named
// pipe (raw frames written into it), a .y16, .y8 or .rgb (RGB24) raw file, or a
// directory of PNG frames 0001.png, 0002.png ... (more digits for a run of
// more than 9999 frames, the same number for every frame of a run): a name
// ending in '/', an existing directory or a name without extension. Any
// other extension is an error, and so is a missing parent directory. In an
// existing directory, only the frames of this run's numbering are replaced
// or, beyond this run's count, removed. The output is checked to be
// writable here, before any frame is processed. Throws UsageError.
std::unique_ptr<FrameSink> OpenFrameSink(const std::string& out, FrameSize size, int bitDepth);

// Little-endian bytes of Y16 samples.
void ToLittleEndian(const uint16_t* samples, size_t count, std::vector<uint8_t>& bytes);

// Creates the directory (not its parent, which must exist) unless it
// exists, or throws UsageError.
void MakeDirectory(const std::string& path);

}  // namespace irproc_cli

#endif
