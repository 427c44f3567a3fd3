/*
 * Reads 16-bit grayscale frames from PNG, PGM and raw input and writes 8-bit, 16-bit or RGB frames
 * as PNG or raw samples. OpenFrameSource and OpenFrameSink choose an implementation from the path
 * and the kind of file behind it; the caller then pulls frames with Next until it returns false,
 * pushes results with Write and ends with Commit. Samples in memory are in host byte order, raw
 * data is little-endian, PNG and PGM are big-endian. File and directory outputs grow under a
 * temporary name registered for cleanup and take their final name in Commit; stream outputs go out
 * as they are written.
 */
#include "frame_io.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "stop_cleanup.h"
#include "text.h"
#include "usage_error.h"

namespace fs = std::filesystem;

namespace irproc_cli {
namespace {

// The result keeps its dot and is in lower case, so "a/B.PNG" gives ".png"; a name without an
// extension gives "".
std::string Extension(const std::string& path) { return Lower(fs::path(path).extension().string()); }

// Must be called before anything else that may set errno, or the message describes a different
// failure.
std::string ErrnoText() { return std::strerror(errno); }

// True for an empty string as well, so a caller that needs at least one digit tests for that
// itself, as ParseSize does.
bool AllDigits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Looks at the byte of the value 1 that lies first in memory: it is 1 on a little-endian host and
// 0 on a big-endian one. The PNG functions use it to decide whether samples must be swapped.
bool HostIsLittleEndian() {
    const uint16_t one = 1;
    uint8_t first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// libpng reports errors through this callback; it keeps the message and
// returns to the setjmp point of the reading or writing function.
struct PngErrorContext {
    // Longer messages are cut to 255 characters and a terminating zero by the snprintf in
    // PngError.
    char message[256];
};

// libpng requires that an error callback does not return. The context is a local of the function
// that called setjmp, so the message can still be read there after the png structures are
// destroyed.
void PngError(png_structp png, png_const_charp message) {
    auto* context = static_cast<PngErrorContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof(context->message), "%s", message);
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings on standard error; a file that only
// causes warnings is still read or written.
void PngWarning(png_structp, png_const_charp) {}

// "a 1-bit", "an 8-bit", "an 11-bit", "a 16-bit".
std::string WithArticle(const std::string& word) {
    // rfind with position 0 matches only at the start of the word, so "11-bit" takes "an" while
    // "1-bit" and "16-bit" take "a".
    const bool vowelSound = word[0] == '8' || word.rfind("11", 0) == 0 || word.rfind("18", 0) == 0;
    return (vowelSound ? "an " : "a ") + word;
}

// What a PNG of a colour type other than plain grayscale holds.
std::string PngColourKind(int colour) {
    switch (colour) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return "a grayscale PNG with an alpha channel";
        case PNG_COLOR_TYPE_PALETTE: return "a palette (colour-mapped) PNG";
        case PNG_COLOR_TYPE_RGB: return "a colour (RGB) PNG";
        case PNG_COLOR_TYPE_RGB_ALPHA: return "a colour PNG with an alpha channel (RGBA)";
        default: return "a PNG of colour type " + std::to_string(colour);
    }
}

// Deflate, the only compression of PNG, packs at most 1032 bytes of image
// data into one byte (258-byte matches of one-bit codes).
constexpr int64_t DeflateMaxRatio = 1032;

// Why a 16-bit grayscale PNG's file is too short for the size its header
// claims ("" if it is not): its filtered rows, width x 2 bytes plus a
// filter byte each, cannot come from fewer than 1 / 1032 as many bytes.
// Checked before any memory is reserved for the samples, so a tiny file
// cannot make the program take hundreds of megabytes.
std::string PngLengthProblem(const std::string& path, FILE* f, int64_t width, int64_t height) {
    // libpng goes on reading from the same stream, so the position is remembered here and restored
    // after the end has been measured. Where the stream cannot be positioned there is no length to
    // compare, and the check passes.
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return "";
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    if (end < 0) return "";
    // For 640x512 this is 512 * (1 + 1280) = 655872 bytes, which needs a file of at least 636
    // bytes. The caller has already applied FrameSizeLimitProblem, so the product is built from
    // limited sides.
    const int64_t rowData = height * (1 + 2 * width);
    // The whole file length is counted, headers included, so the test errs towards accepting: it
    // rejects a file only when even perfect compression could not hold the rows.
    if (rowData <= static_cast<int64_t>(end) * DeflateMaxRatio) return "";
    return path + " claims to be " + std::to_string(width) + "x" + std::to_string(height) +
           ", more than its " + std::to_string(end) + " bytes can hold (its " + std::to_string(rowData) +
           " bytes of rows would need at least " + std::to_string((rowData + DeflateMaxRatio - 1) / DeflateMaxRatio) +
           ")";
}

// The caller owns the returned stream, which is never null, and must close it or hand it to a
// RawSource that owns it.
FILE* OpenForReading(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw UsageError("cannot read " + path + ": " + ErrnoText());
    return f;
}

}  // namespace

// Returns the rest of a sentence, not a whole one: callers put "--size 1x1 " or "claims to be 1x1,
// which " before it.
std::string FrameSizeLimitProblem(int64_t width, int64_t height) {
    if (width > MaxFrameSide || height > MaxFrameSide) {
        return "has a side longer than " + std::to_string(MaxFrameSide) + " pixels, the most a frame may have";
    }
    // The sides are tested first, so this product is formed only from values within MaxFrameSide,
    // not from whatever a header claims.
    if (width * height > MaxFramePixels) {
        return "is " + std::to_string(width * height) + " pixels; a frame may have at most " +
               std::to_string(MaxFramePixels) + " (16384x16384, for example)";
    }
    return "";
}

// Splits at the first x only: "640x512x3" leaves "512x3" as the height, which is not all digits
// and is refused. Malformed text becomes -1 and a zero side stays 0, so that each gets its own
// message.
FrameSize ParseSize(const std::string& text) {
    const size_t x = text.find_first_of("xX");
    // Digits beyond what a side may have are read as a side that is too
    // long, so that the message names the real limit.
    auto number = [&](const std::string& part) -> int64_t {
        if (part.empty() || !AllDigits(part)) return -1;
        // Leading zeros do not count towards the length: "0000000640" has three significant digits
        // and is read as 640. For "000" the search finds nothing, and the minimum turns that into
        // the full length, leaving no significant digits and the value 0.
        const size_t first = std::min(part.find_first_not_of('0'), part.size());
        // At most nine significant digits reach std::stoll, so it cannot throw out_of_range here.
        if (part.size() - first > 9) return MaxFrameSide + 1;
        return std::stoll(part);
    };
    const int64_t w = x == std::string::npos ? -1 : number(text.substr(0, x));
    const int64_t h = x == std::string::npos ? -1 : number(text.substr(x + 1));
    if (w < 0 || h < 0) throw UsageError("--size " + text + ": expected WxH, for example 640x512");
    if (w == 0 || h == 0) throw UsageError("--size " + text + ": each side must be at least 1 pixel");
    const std::string problem = FrameSizeLimitProblem(w, h);
    if (!problem.empty()) throw UsageError("--size " + text + " " + problem);
    return FrameSize{static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// ------------------------------------------------------------------ PNG

std::vector<uint16_t> ReadPng16(const std::string& path, FrameSize expected, FrameSize* actual) {
    // An expected width of 0 means that any size will do; actual, when not null, receives the size
    // found, and only on success. From here until the end each exit has to close f by hand.
    FILE* f = OpenForReading(path);
    png_byte signature[8] = {};
    if (std::fread(signature, 1, 8, f) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(f);
        throw UsageError(path + " is not a PNG file");
    }
    PngErrorContext errors{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        // Either structure may be null at this point; the destroy call frees whichever one was
        // created.
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        throw std::bad_alloc();
    }
    // Everything that must survive a libpng error lives before this point
    // or is reached only through these pointers.
    std::vector<uint16_t> pixels;
    // Built by the caller of libpng because png_read_image wants one pointer per row; declared
    // before setjmp so that no constructor is skipped by a jump back.
    std::vector<png_bytep> rows;
    std::string problem;
    // setjmp returns 0 when the jump point is set. A later libpng error jumps back here through
    // PngError with a nonzero value, and this branch does the cleanup that the rest of the
    // function would have done.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        throw UsageError(path + ": damaged PNG (" + errors.message + ")");
    }
    png_init_io(png, f);
    // The signature check has already consumed eight bytes of the stream; without this call libpng
    // would look for the signature again in the bytes that follow.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    // The header's size is only a claim: it is checked before anything is
    // allocated for the samples.
    const int64_t claimedWidth = png_get_image_width(png, info), claimedHeight = png_get_image_height(png, info);
    const std::string claimed = std::to_string(claimedWidth) + "x" + std::to_string(claimedHeight);
    const std::string sizeProblem = FrameSizeLimitProblem(claimedWidth, claimedHeight);
    // An oversized claim leaves size at its default instead of casting it to 32 bits. That value
    // is not used, because one of the branches below then sets problem.
    const FrameSize size = sizeProblem.empty()
                               ? FrameSize{static_cast<int32_t>(claimedWidth), static_cast<int32_t>(claimedHeight)}
                               : FrameSize{};
    const int depth = png_get_bit_depth(png, info);
    const int colour = png_get_color_type(png, info);
    // The first reason that applies is reported: kind of image, sample depth, expected size, size
    // limit, then file length. It is stored rather than thrown, so that one cleanup below serves
    // success and refusal alike.
    if (colour != PNG_COLOR_TYPE_GRAY) {
        problem = path + " is " + PngColourKind(colour) + "; irproc reads 16-bit grayscale frames";
    } else if (depth != 16) {
        problem = path + " is " + WithArticle(std::to_string(depth) + "-bit") +
                  " grayscale PNG; irproc reads 16-bit grayscale frames";
    } else if (expected.width != 0 && (expected.width != claimedWidth || expected.height != claimedHeight)) {
        problem = path + " is " + claimed + ", not the expected " + expected.Text();
    } else if (!sizeProblem.empty()) {
        problem = path + " claims to be " + claimed + ", which " + sizeProblem;
    } else {
        problem = PngLengthProblem(path, f, claimedWidth, claimedHeight);
    }
    if (problem.empty()) {
        // PNG stores 16-bit samples with the high byte first. The swap has to be requested before
        // png_read_update_info, which fixes the transformations for the rows that follow.
        if (HostIsLittleEndian()) png_set_swap(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        pixels.resize(size.Pixels());
        rows.resize(static_cast<size_t>(size.height));
        for (int32_t y = 0; y < size.height; ++y) {
            // The rows point into pixels, so pixels must not be resized again until the image has
            // been read.
            rows[static_cast<size_t>(y)] = reinterpret_cast<png_bytep>(pixels.data() + static_cast<size_t>(y) * size.width);
        }
        png_read_image(png, rows.data());
        // Reads on to the end of the PNG, so damage after the last row is reported too, through
        // the setjmp branch.
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    if (!problem.empty()) throw UsageError(problem);
    if (actual != nullptr) *actual = size;
    return pixels;
}

namespace {

// Writes the PNG into path; messages name shown, the file the user asked for.
void WritePngAs(const std::string& path, const std::string& shown, const void* pixels, int32_t width, int32_t height,
                int bitDepth, int compressionLevel) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw UsageError("cannot write " + shown + ": " + ErrnoText());
    PngErrorContext errors{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw std::bad_alloc();
    }
    // 24 bits per pixel: RGB of 8 bits each.
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bitDepth / 8);
    const int sampleDepth = bitDepth == 24 ? 8 : bitDepth;
    const int colourType = bitDepth == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(static_cast<const png_byte*>(pixels) + static_cast<size_t>(y) * rowBytes);
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        throw UsageError("cannot write " + shown + ": " + errors.message);
    }
    png_init_io(png, f);
    png_set_compression_level(png, compressionLevel);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), sampleDepth,
                 colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // On the writing side the swap comes after png_write_info, because libpng takes it up only
    // once the header has told it that the samples have 16 bits.
    if (bitDepth == 16 && HostIsLittleEndian()) png_set_swap(png);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The error flag is read before fclose, which ends the stream. The result of fclose counts as
    // well, since the last buffered bytes may be written only then, for example onto a full disk.
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) throw UsageError("cannot write " + shown + ": " + ErrnoText());
}

}  // namespace

void WritePng(const std::string& path, const void* pixels, int32_t width, int32_t height, int bitDepth,
              int compressionLevel) {
    // Writes straight into path, so a failure can leave a partial file there. WritePngAtomic
    // replaces path only with a complete file.
    WritePngAs(path, path, pixels, width, height, bitDepth, compressionLevel);
}

void WritePngAtomic(const std::string& path, const void* pixels, int32_t width, int32_t height, int bitDepth,
                    int compressionLevel) {
    // Serves only to reserve the temporary name and its cleanup: if WritePngAs throws, the
    // destructor removes the temporary file and path keeps its old content.
    AtomicFile file(path);
    file.CloseStream();  // the PNG writer opens the temporary file itself
    // The second argument is the final path, so an error message names the file the user asked for
    // and not the temporary one.
    WritePngAs(file.TempPath(), path, pixels, width, height, bitDepth, compressionLevel);
    file.Commit();
}

// ------------------------------------------------------------------ PGM

std::vector<uint16_t> ReadPgm16(const std::string& path, FrameSize expected, FrameSize* actual) {
    FILE* f = OpenForReading(path);
    // Closes the stream and throws, so it does not return and the checks below need no else
    // branch.
    auto fail = [&](const std::string& why) {
        std::fclose(f);
        throw UsageError(path + " " + why);
    };
    // Header: "P5", width, height, maxval, separated by whitespace and
    // comments, then exactly one whitespace byte before the samples.
    auto next = [&]() -> long {
        // Returns the next header number or -1. The byte that ends the number is consumed too,
        // which for maxval is the single whitespace byte before the samples: after "65535" and a
        // newline the stream stands on the first sample.
        int c = std::fgetc(f);
        while (c != EOF && (std::isspace(c) || c == '#')) {
            if (c == '#') {
                while (c != EOF && c != '\n') c = std::fgetc(f);
            }
            // Steps past the whitespace byte or the newline that ended a comment, so several
            // comment lines in a row are skipped.
            c = std::fgetc(f);
        }
        long v = 0;
        int digits = 0;
        // Stops after nine digits, which a long of 32 bits can hold. A tenth digit is left in c,
        // is not whitespace and makes the number -1.
        while (c != EOF && std::isdigit(c) && digits < 9) {
            v = v * 10 + (c - '0');
            ++digits;
            c = std::fgetc(f);
        }
        if (digits == 0 || (c != EOF && !std::isspace(c))) return -1;
        return v;
    };
    char magic[2] = {};
    if (std::fread(magic, 1, 2, f) != 2 || magic[0] != 'P' || magic[1] != '5') fail("is not a binary (P5) PGM file");
    // The three declarators are evaluated from left to right, so the calls take width, height and
    // maxval in the order of the header.
    const long w = next(), h = next(), maxval = next();
    if (w < 1 || h < 1 || maxval < 1 || maxval > 65535) fail("has a damaged PGM header");
    const std::string claimed = std::to_string(w) + "x" + std::to_string(h);
    // A PGM stores one byte per sample when maxval is below 256 and two from there on. A maxval
    // such as 4095 is accepted, and the samples are kept as stored, not stretched to 16 bits.
    if (maxval < 256) fail("is an 8-bit PGM; irproc reads 16-bit frames");
    if (expected.width != 0 && (expected.width != w || expected.height != h)) {
        fail("is " + claimed + ", not the expected " + expected.Text());
    }
    const std::string sizeProblem = FrameSizeLimitProblem(w, h);
    if (!sizeProblem.empty()) fail("claims to be " + claimed + ", which " + sizeProblem);
    const FrameSize size{static_cast<int32_t>(w), static_cast<int32_t>(h)};
    const size_t need = size.Pixels() * 2;
    // The header is only a claim: a regular file must hold the samples it
    // implies before they are read; from anything else they are read in
    // growing steps, so that memory follows the data that actually came.
    struct stat st {};
    const long offset = std::ftell(f);
    if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode) && offset >= 0) {
        // The comparison comes first because the values are unsigned and a difference below zero
        // would wrap to a huge number.
        const uintmax_t held = static_cast<uintmax_t>(st.st_size) > static_cast<uintmax_t>(offset)
                                   ? static_cast<uintmax_t>(st.st_size) - static_cast<uintmax_t>(offset)
                                   : 0;
        // Bytes beyond the last sample are not an error; only the first image's samples are read.
        if (held < need) {
            fail("holds " + std::to_string(held) + " bytes after its header, but its " + claimed +
                 " 16-bit samples need " + std::to_string(need));
        }
    }
    std::vector<uint8_t> bytes;
    while (bytes.size() < need) {
        const size_t had = bytes.size();
        // Each step at most doubles the buffer, starting at 1 MiB. For 5 MiB of samples the buffer
        // grows to 1, 2, 4 and then 5 MiB; a 640x512 frame of 655360 bytes takes a single step.
        const size_t step = std::min(need - had, std::max<size_t>(had, size_t{1} << 20));
        bytes.resize(had + step);
        if (std::fread(bytes.data() + had, 1, step, f) != step) fail("ends before its last sample");
    }
    std::fclose(f);
    std::vector<uint16_t> pixels(size.Pixels());
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The high byte comes first in a PGM: the bytes 0x12 0x34 give 0x1234, on hosts of either
        // byte order.
        pixels[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    }
    if (actual != nullptr) *actual = size;
    return pixels;
}

// -------------------------------------------------------------- sources

namespace {

class RawSource : public FrameSource {
public:
    // With owned set the source closes the stream in its destructor, so the caller must not;
    // standard input is passed as not owned.
    RawSource(FILE* stream, std::string name, FrameSize size, bool owned)
        : stream_(stream), name_(std::move(name)), owned_(owned), bytes_(size.Pixels() * 2) {
        // size_ belongs to the base class and cannot stand in the initializer list, which is why
        // bytes_ above is sized from the parameter.
        size_ = size;
    }
    ~RawSource() override {
        if (owned_) std::fclose(stream_);
    }
    bool Next(std::vector<uint16_t>& frame) override {
        const size_t got = std::fread(bytes_.data(), 1, bytes_.size(), stream_);
        // Only an end exactly between two frames is a normal end of the stream; nothing read
        // because of an error falls through to the messages below.
        if (got == 0 && std::feof(stream_)) return false;
        if (got != bytes_.size()) {
            if (std::ferror(stream_)) throw UsageError("cannot read " + name_ + ": " + ErrnoText());
            throw UsageError(name_ + " ends with a partial frame of " + std::to_string(got) + " bytes; frames of " +
                             size_.Text() + " are " + std::to_string(bytes_.size()) + " bytes each");
        }
        frame.resize(size_.Pixels());
        for (size_t i = 0; i < frame.size(); ++i) {
            // Raw data has the low byte first, the opposite of PGM: the bytes 0x34 0x12 give
            // 0x1234.
            frame[i] = static_cast<uint16_t>(bytes_[2 * i] | (bytes_[2 * i + 1] << 8));
        }
        return true;
    }

private:
    FILE* stream_;
    std::string name_;
    bool owned_;
    std::vector<uint8_t> bytes_;
};

std::vector<uint16_t> ReadImage(const std::string& path, FrameSize expected, FrameSize* actual) {
    // Every extension but .pgm goes to the PNG reader, which checks the signature itself, so a
    // wrongly named file ends in a clear message.
    return Extension(path) == ".pgm" ? ReadPgm16(path, expected, actual) : ReadPng16(path, expected, actual);
}

// Serves a list of image files as a stream. The paths must not be empty, since the constructor
// reads the first one; a bad first image therefore fails on opening, before any frame is
// processed.
class ImageListSource : public FrameSource {
public:
    ImageListSource(std::vector<std::string> paths, FrameSize size) : paths_(std::move(paths)) {
        // The first image fixes the size when none was given.
        first_ = ReadImage(paths_[0], size, &size_);
    }
    bool Next(std::vector<uint16_t>& frame) override {
        if (next_ >= paths_.size()) return false;
        if (next_ == 0) {
            // The first image was already read by the constructor and is handed over instead of
            // being read twice.
            frame = std::move(first_);
        } else {
            // size_ is passed as the expected size, so an image that differs from the first one is
            // an error rather than a change of size in mid-stream.
            frame = ReadImage(paths_[next_], size_, nullptr);
        }
        ++next_;
        return true;
    }

private:
    std::vector<std::string> paths_;
    std::vector<uint16_t> first_;
    size_t next_ = 0;
};

bool IsImagePath(const std::string& path) {
    const std::string e = Extension(path);
    return e == ".png" || e == ".pgm";
}

}  // namespace

std::unique_ptr<FrameSource> OpenFrameSource(const std::string& input, FrameSize size) {
    if (input == "-") {
        // A width of 0 stands for a size not given. Images carry their own size, raw data does
        // not, so each raw path below asks for one.
        if (size.width == 0) throw UsageError("a raw stream on standard input needs --size WxH");
        return std::make_unique<RawSource>(stdin, "standard input", size, false);
    }
    std::error_code ec;
    const fs::file_status status = fs::status(input, ec);
    if (ec || !fs::exists(status)) throw UsageError("cannot read " + input + ": no such file or directory");
    if (fs::is_directory(status)) {
        std::vector<std::string> paths;
        for (const fs::directory_entry& e : fs::directory_iterator(input, ec)) {
            if (e.is_regular_file() && IsImagePath(e.path().string())) paths.push_back(e.path().string());
        }
        // When the directory cannot be opened the loop sees an empty range and ec holds the
        // reason, so this test has to come before the one for no frames.
        if (ec) throw UsageError("cannot read " + input + ": " + ec.message());
        if (paths.empty()) throw UsageError(input + " holds no .png or .pgm frames");
        // Directory order is unspecified, so the paths are sorted as text: "10.png" comes before
        // "2.png", and numbered frames need leading zeros to play in order.
        std::sort(paths.begin(), paths.end());
        return std::make_unique<ImageListSource>(std::move(paths), size);
    }
    // Tested before the extension, so a pipe named like an image is still read as raw samples.
    if (!fs::is_regular_file(status)) {
        // A named pipe, /dev/stdin, a process substitution, a character
        // device: a raw stream like standard input, its length unknown.
        if (size.width == 0) {
            throw UsageError(input + " is not a regular file and is read as a raw stream, which needs --size WxH");
        }
        return std::make_unique<RawSource>(OpenForReading(input), input, size, true);
    }
    if (IsImagePath(input)) return std::make_unique<ImageListSource>(std::vector<std::string>{input}, size);
    if (size.width == 0) throw UsageError("raw input " + input + " needs --size WxH");
    FILE* f = OpenForReading(input);
    const uintmax_t bytes = fs::file_size(input, ec);
    const uintmax_t frameBytes = size.Pixels() * 2;
    if (ec) {
        std::fclose(f);
        throw UsageError("cannot read " + input + ": " + ec.message());
    }
    if (bytes == 0) {
        std::fclose(f);
        throw UsageError(input + " holds no frames: it is empty");
    }
    // Finds a wrong size before the first frame is processed: 640x512 frames have 655360 bytes, so
    // a file of 1000000 bytes leaves 344640 over and is refused.
    if (bytes % frameBytes != 0) {
        std::fclose(f);
        throw UsageError(input + " holds " + std::to_string(bytes) + " bytes, which is not a whole number of " +
                         size.Text() + " frames of " + std::to_string(frameBytes) + " bytes each");
    }
    return std::make_unique<RawSource>(f, input, size, true);
}

std::vector<uint16_t> ReadSingleFrame(const std::string& path, int32_t width, int32_t height) {
    const FrameSize size{width, height};
    if (IsImagePath(path)) return ReadImage(path, size, nullptr);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) throw UsageError("cannot read " + path + ": no such file or directory");
    if (fs::is_directory(status)) throw UsageError(path + " is a directory, not a frame");
    if (!fs::is_regular_file(status)) {
        // A stream: exactly one frame, then its end.
        FILE* f = OpenForReading(path);
        // The source now owns f and closes it on every exit; f itself may still be used below
        // while source is alive.
        RawSource source(f, path, size, true);
        std::vector<uint16_t> frame;
        if (!source.Next(frame)) throw UsageError(path + " holds no frame");
        // Reading one byte past the frame is the only way to notice surplus data, because a stream
        // has no length to ask for.
        if (std::fgetc(f) != EOF) {
            throw UsageError(path + " holds more than one raw " + size.Text() + " frame of " +
                             std::to_string(size.Pixels() * 2) + " bytes");
        }
        return frame;
    }
    const uintmax_t bytes = fs::file_size(path, ec);
    if (ec || bytes != size.Pixels() * 2) {
        throw UsageError(path + " holds " + std::to_string(ec ? 0 : bytes) + " bytes; one raw " + size.Text() +
                         " frame is " + std::to_string(size.Pixels() * 2) + " bytes");
    }
    RawSource source(OpenForReading(path), path, size, true);
    std::vector<uint16_t> frame;
    source.Next(frame);
    return frame;
}

// ---------------------------------------------------------------- sinks

void ToLittleEndian(const uint16_t* samples, size_t count, std::vector<uint8_t>& bytes) {
    // Splitting by value instead of copying memory gives the same bytes on every host: 0x1234
    // becomes 0x34 0x12. The vector is the caller's, so its memory can be reused from frame to
    // frame.
    bytes.resize(count * 2);
    for (size_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(samples[i] >> 8);
    }
}

namespace {

// Why the directory an output goes into cannot take it ("" when it is a
// directory; the current one when parent is empty). The program creates
// the output itself, never a missing directory above it: a mistyped path
// is an error, not a new tree.
std::string ParentProblem(const fs::path& parent) {
    if (parent.empty()) return "";
    std::error_code ec;
    const fs::file_status status = fs::status(parent, ec);
    if (fs::is_directory(status)) return "";
    if (fs::exists(status)) return std::make_error_code(std::errc::not_a_directory).message();
    // A missing directory may also be reported through ec; it is excluded here so that it gets the
    // plainer message below.
    if (ec && ec != std::errc::no_such_file_or_directory) return ec.message();
    return "the directory " + parent.string() + " does not exist";
}

// Throws UsageError naming the output shown when its directory cannot take it.
void RequireParentDirectory(const fs::path& parent, const std::string& shown) {
    const std::string problem = ParentProblem(parent);
    if (!problem.empty()) throw UsageError("cannot write " + shown + ": " + problem);
}

}  // namespace

void MakeDirectory(const std::string& path) {
    const fs::path p = fs::path(path).lexically_normal();
    // Normalizing keeps a trailing slash: "out/frames/" has no file name, its parent is
    // "out/frames", and only the parent of that is the directory that must exist.
    const std::string problem = ParentProblem(p.has_filename() ? p.parent_path() : p.parent_path().parent_path());
    if (!problem.empty()) throw UsageError("cannot create the directory " + path + ": " + problem);
    std::error_code ec;
    fs::create_directory(p, ec);
    // A directory that is already there counts as success, since create_directory then reports no
    // error.
    if (ec || !fs::is_directory(p)) {
        throw UsageError("cannot create the directory " + path + ": " + (ec ? ec.message() : "a file is in the way"));
    }
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    RequireParentDirectory(fs::path(path_).parent_path(), path_);
    // The temporary file lies beside the target, so the rename in Commit stays within one file
    // system; the process id keeps runs of different processes apart.
    temp_ = path_ + ".partial-" + std::to_string(::getpid());
    // Registered before the file is created, so that there is no moment in which it exists without
    // being known to the cleanup.
    cleanupSlot_ = RegisterTemporaryFile(temp_);
    stream_ = std::fopen(temp_.c_str(), "wb");
    if (stream_ == nullptr) {
        // The text is taken before ForgetTemporary can change errno. The slot has to be released
        // here because the destructor does not run when a constructor throws.
        const std::string why = ErrnoText();
        ForgetTemporary(cleanupSlot_);
        throw UsageError("cannot write " + path_ + ": " + why);
    }
}

AtomicFile::~AtomicFile() {
    if (committed_) return;
    if (stream_ != nullptr) std::fclose(stream_);
    // The file is removed before its slot is released, so it stays registered for as long as it
    // exists.
    std::remove(temp_.c_str());
    ForgetTemporary(cleanupSlot_);
}

void AtomicFile::Write(const void* data, size_t bytes) {
    // Needs an open stream, so it must not follow CloseStream or Commit. The data may still sit in
    // a buffer, and some write errors show up only in Commit.
    if (std::fwrite(data, 1, bytes, stream_) != bytes) throw UsageError("cannot write " + path_ + ": " + ErrnoText());
}

// Leaves the temporary file in place for another writer to open by TempPath(). Commit then has
// nothing to flush and only renames.
void AtomicFile::CloseStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
}

void AtomicFile::Commit() {
    if (stream_ != nullptr) {
        const bool failed = std::fflush(stream_) != 0 || std::ferror(stream_) != 0;
        // Closed even when flushing failed, and stream_ is cleared before the throw, so that the
        // destructor does not close it a second time.
        const int closed = std::fclose(stream_);
        stream_ = nullptr;
        if (failed || closed != 0) throw UsageError("cannot write " + path_ + ": " + ErrnoText());
    }
    stream_ = nullptr;
    std::error_code ec;
    fs::rename(temp_, path_, ec);
    if (ec) throw UsageError("cannot write " + path_ + ": " + ec.message());
    // Set only after the rename succeeded; if anything above throws, the destructor still removes
    // the temporary file.
    committed_ = true;
    ForgetTemporary(cleanupSlot_);
}

namespace {

class RawFileSink : public FrameSink {
public:
    RawFileSink(const std::string& path, FrameSize size, int bitDepth)
        : file_(path), count_(size.Pixels()), bitDepth_(bitDepth) {}
    void Write(const void* samples) override {
        if (bitDepth_ != 16) {
            // Samples of 8 bits and RGB triples are single bytes without byte order and go out
            // unchanged, count_ * 1 or count_ * 3 bytes per frame.
            file_.Write(samples, count_ * static_cast<size_t>(bitDepth_ / 8));
        } else {
            ToLittleEndian(static_cast<const uint16_t*>(samples), count_, bytes_);
            file_.Write(bytes_.data(), bytes_.size());
        }
    }
    void Commit() override { file_.Commit(); }

private:
    AtomicFile file_;
    size_t count_;
    int bitDepth_;
    std::vector<uint8_t> bytes_;
};

// Raw frames into a stream the program does not own as a file: standard
// output, a character device such as /dev/null, a named pipe.
class StreamSink : public FrameSink {
public:
    StreamSink(FILE* stream, std::string shown, FrameSize size, int bitDepth)
        : stream_(stream), shown_(std::move(shown)), count_(size.Pixels()), bitDepth_(bitDepth) {}
    ~StreamSink() override {
        // Standard output is left open for the rest of the program; any other stream was opened by
        // OpenFrameSink for this sink.
        if (stream_ != stdout) std::fclose(stream_);
    }
    void Write(const void* samples) override {
        const void* data = samples;
        size_t bytes = count_ * static_cast<size_t>(bitDepth_ / 8);
        if (bitDepth_ == 16) {
            ToLittleEndian(static_cast<const uint16_t*>(samples), count_, bytes_);
            data = bytes_.data();
            bytes = bytes_.size();
        }
        if (std::fwrite(data, 1, bytes, stream_) != bytes) throw UsageError("cannot write to " + shown_ + ": " + ErrnoText());
    }
    void Commit() override {
        // Frames already sent cannot be taken back, so committing only makes sure that the
        // buffered rest is delivered and that a failure is reported.
        if (std::fflush(stream_) != 0) throw UsageError("cannot write to " + shown_ + ": " + ErrnoText());
    }

private:
    FILE* stream_;
    std::string shown_;
    size_t count_;
    int bitDepth_;
    std::vector<uint8_t> bytes_;
};

// The name of frame n: its number with at least width digits, ".png".
std::string FrameName(uint64_t n, size_t width) {
    // A number longer than width is kept whole: with width 4, 7 gives "0007.png" and 12345 gives
    // "12345.png".
    std::string digits = std::to_string(n);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits + ".png";
}

// The frames of a run of count frames are numbered 1..count with
// FrameDigits(count) digits each: 0001.png ... for up to 9999 frames.
size_t FrameDigits(uint64_t count) { return std::max<size_t>(4, std::to_string(count).size()); }

// True for the name of a frame numbered with exactly digits digits beyond
// count, a frame an earlier, longer run left behind.
bool IsStaleFrameName(const std::string& name, size_t digits, uint64_t count) {
    // With 4 digits and a count of 100, "0101.png" is stale, "0100.png" belongs to this run, and
    // "00101.png" has another numbering and is left alone.
    if (name.size() != digits + 4 || name.compare(digits, 4, ".png") != 0) return false;
    const std::string number = name.substr(0, digits);
    if (!AllDigits(number)) return false;
    return std::stoull(number) > count;  // at most 20 digits: a run of 10^19 frames
}

// The frames are written into a temporary directory "<out>.partial-<pid>":
// inside out when it exists (so that a directory the program cannot write
// is found before the first frame), beside it otherwise. Commit gives them
// their final names, 0001.png ... with the run's number of digits, and
// moves them into out, replacing the frames of that numbering and removing
// those beyond this run's count that an earlier run left; no other file of
// out is touched.
class DirectorySink : public FrameSink {
public:
    DirectorySink(const std::string& out, FrameSize size, int bitDepth) : size_(size), bitDepth_(bitDepth), shown_(out) {
        fs::path p = fs::path(out).lexically_normal();
        // Without this the last component would be empty, and so would the name from which the
        // temporary directory is made.
        if (p.has_filename() == false) p = p.parent_path();  // "frames/" -> "frames"
        final_ = p.string();
        std::error_code ec;
        const fs::file_status status = fs::status(final_, ec);
        if (fs::exists(status) && !fs::is_directory(status)) {
            throw UsageError("cannot write " + out + ": it is a file, not a directory (a raw output ends in .y16 or .y8)");
        }
        existed_ = fs::is_directory(status);
        const std::string leaf = p.filename().string() + ".partial-" + std::to_string(::getpid());
        if (existed_) {
            temp_ = (p / leaf).string();
        } else {
            temp_ = final_ + ".partial-" + std::to_string(::getpid());
            // Needed only for a new directory, whose parent is the one to receive it; an existing
            // output directory proves that its parent exists.
            RequireParentDirectory(p.parent_path(), out);
        }
        cleanupSlot_ = RegisterTemporaryFrames(temp_);
        // create_directory returns false without an error when the name is already a directory, so
        // both results are tested; a leftover of the same name is never reused.
        if (!fs::create_directory(temp_, ec) || ec) {
            ForgetTemporary(cleanupSlot_);
            throw UsageError("cannot write " + out + ": " + (ec ? ec.message() : "a file is in the way"));
        }
        created_ = true;
    }
    ~DirectorySink() override {
        if (created_) {
            std::error_code ec;
            fs::remove_all(temp_, ec);
        }
        // Called on every path, after Commit as well, because Commit does not release the slot
        // itself.
        ForgetTemporary(cleanupSlot_);
    }
    void Write(const void* samples) override {
        ++count_;
        SetTemporaryFrameCount(cleanupSlot_, count_);  // before the file exists
        // The length of the run is not known yet, so frames are numbered with four digits here,
        // the 10000th simply becoming "10000.png"; Commit evens out the names.
        const std::string name = FrameName(count_, 4);
        WritePngAs((fs::path(temp_) / name).string(), (fs::path(shown_) / name).string(), samples, size_.width,
                   size_.height, bitDepth_, 3);
    }
    void Commit() override {
        const size_t digits = FrameDigits(count_);
        SetTemporaryFrameDigits(cleanupSlot_, static_cast<int>(digits));
        std::error_code ec;
        auto fail = [&](const std::error_code& e) { throw UsageError("cannot write " + shown_ + ": " + e.message()); };
        if (!existed_) {
            // For 12000 frames "0001.png" becomes "00001.png", while "10000.png" already has five
            // digits and is skipped. No new name meets an existing one, since those with five
            // digits start at 10000.
            if (digits > 4) {
                for (uint64_t n = 1; n <= count_; ++n) {
                    const std::string from = FrameName(n, 4), to = FrameName(n, digits);
                    if (from == to) continue;
                    fs::rename(fs::path(temp_) / from, fs::path(temp_) / to, ec);
                    if (ec) fail(ec);
                }
            }
            // All frames appear under the final name in one step, as the whole directory is
            // renamed.
            fs::rename(temp_, final_, ec);
            if (ec) fail(ec);
            created_ = false;
            return;
        }
        std::vector<fs::path> stale;
        for (const fs::directory_entry& e : fs::directory_iterator(final_, ec)) {
            std::error_code typeError;
            // The temporary directory lies inside this one but is not a regular file, so it is not
            // collected.
            if (e.is_regular_file(typeError) && IsStaleFrameName(e.path().filename().string(), digits, count_)) {
                stale.push_back(e.path());
            }
        }
        if (ec) fail(ec);
        for (uint64_t n = 1; n <= count_; ++n) {
            // Each rename replaces a frame of the same name from an earlier run.
            fs::rename(fs::path(temp_) / FrameName(n, 4), fs::path(final_) / FrameName(n, digits), ec);
            if (ec) fail(ec);
        }
        // Old frames beyond the count are deleted only once all new ones are in place, so a failed
        // move costs none of them.
        for (const fs::path& path : stale) {
            fs::remove(path, ec);
            if (ec) fail(ec);
        }
        // Removes only an empty directory, which it is after the last move; anything left inside
        // makes this an error instead of being deleted silently.
        fs::remove(temp_, ec);
        if (ec) fail(ec);
        created_ = false;
    }

private:
    FrameSize size_;
    int bitDepth_;
    std::string shown_, final_, temp_;
    bool existed_ = false;
    bool created_ = false;
    uint64_t count_ = 0;
    int cleanupSlot_ = -1;
};

}  // namespace

std::unique_ptr<FrameSink> OpenFrameSink(const std::string& out, FrameSize size, int bitDepth) {
    if (out == "-") return std::make_unique<StreamSink>(stdout, "standard output", size, bitDepth);
    std::error_code ec;
    const fs::file_status status = fs::status(out, ec);
    // Devices and pipes are written directly, whatever their extension, because the rename of the
    // file sinks would put a regular file in place of the device or pipe.
    if (fs::is_character_file(status) || fs::is_fifo(status)) {
        FILE* stream = std::fopen(out.c_str(), "wb");
        if (stream == nullptr) throw UsageError("cannot write " + out + ": " + ErrnoText());
        return std::make_unique<StreamSink>(stream, out, size, bitDepth);
    }
    const std::string e = Extension(out);
    if (e == ".y16" || e == ".y8" || e == ".rgb") {
        const int fileDepth = e == ".y16" ? 16 : (e == ".y8" ? 8 : 24);
        // A raw file has no header to tell its sample format, so the extension must agree with
        // what the chain delivers: ".y8" with 16-bit frames is refused.
        if (fileDepth != bitDepth) {
            auto kind = [](int depth) {
                return depth == 24 ? std::string("RGB frames (--palette)") : std::to_string(depth) + "-bit frames";
            };
            throw UsageError("--out " + out + " is a raw file of " + kind(fileDepth) + " but the chain gives " +
                             kind(bitDepth) + "; use a ." + (bitDepth == 8 ? "y8" : (bitDepth == 16 ? "y16" : "rgb")) +
                             " name" +
                             (bitDepth == 16 ? " or end the chain with a display stage such as agc" : "") +
                             (fileDepth == 24 && bitDepth == 8 ? " or give --palette" : ""));
        }
        return std::make_unique<RawFileSink>(out, size, bitDepth);
    }
    // A name with a dot is taken as a directory only if it exists or ends in a slash: a new
    // "run.1" is refused as an unknown kind of file, "run.1/" is created.
    const bool directory = out.back() == '/' || fs::is_directory(status);
    if (!directory && !e.empty()) {
        throw UsageError("--out " + out + ": unknown kind of output '" + e +
                         "'; a raw file ends in .y16, .y8 or .rgb, a directory of PNG frames in / or has no extension, "
                         "and - is standard output");
    }
    return std::make_unique<DirectorySink>(out, size, bitDepth);
}

}  // namespace irproc_cli
