// Temporal bad-pixel detection and replacement (BtmRemoveBadPixel): the
// padded frame, its replacement, the motion test, the ring statistics and
// the detector's stream state.
#ifndef IRPROC_DEFECT_TEMPORAL_BAD_PIXELS_H
#define IRPROC_DEFECT_TEMPORAL_BAD_PIXELS_H

#include <cstdint>

#include "defect/defect_mask.h"
#include "frame/conventions.h"

namespace irproc {

// Tuning of the detector.
constexpr int32_t TemporalCycleLength = 8;        // moving frames from a scan to its decision
constexpr double TemporalTexturedSigma = 200.0;   // a ring with sigma above this says nothing
constexpr double TemporalFlatSigma = 3.0;         // a ring with sigma below this is flat
constexpr int32_t TemporalFlatMargin = 20;        // a flat-ring hit lies more than this outside [min, max]
constexpr double TemporalCandidateFactor = 9.0;   // D >= 9 V: 3 sigma from the ring mean
constexpr double TemporalStrongFactor = 81.0;     // D >= 81 V: 9 sigma from the ring mean
constexpr int32_t TemporalStrongScore = 6;
constexpr int32_t TemporalWeakScore = 3;
constexpr int32_t TemporalDefectLimit = 20000;    // no learning while the caller's total is at or above this
constexpr int32_t MotionBlockSize = 16;
constexpr double MotionBlockChange = 30.0;        // a block changed when its mean moved by more than this
constexpr int32_t MotionChangedBlocks = 20;       // the scene moves when more blocks than this changed

struct TemporalDetectorRecord {
    uint32_t callCount;      // calls that got past the size checks, stops at 2^32 - 1
    int32_t cyclePosition;   // 0 = next moving frame scans, 1..7 = scoring, 8 = decision
    int32_t candidateCount;  // entries of TemporalCandidates in use
    double blockMean[BlockStoreCapacity];  // previous call's 16 x 16 block means, by * (width / 16) + bx
};

// The candidate list: padded column, padded row and score of each candidate.
// Only the first TemporalDetector.candidateCount entries are meaningful.
struct TemporalCandidateRecord {
    int32_t column[FrameStoreCapacity];
    int32_t row[FrameStoreCapacity];
    int32_t score[FrameStoreCapacity];
};

extern TemporalDetectorRecord TemporalDetector;
extern TemporalCandidateRecord TemporalCandidates;

// Fills padded (PW x PH, PW = width + 2 half, PH = height + 2 half) from
// image: each row mirrored about its first and last sample without repeating
// them, the top rows mirrored about the first row without repeating it, the
// bottom rows mirrored with the last row repeated. Needs width > half and
// height > half.
void BuildPaddedFrame(const uint16_t* image, int32_t width, int32_t height, int32_t half, uint16_t* padded);

// Every position of the padded frame whose mask entry (y * PW + x) is set
// takes the upper median of its unmarked 3 x 3 neighbours inside the padded
// frame; with none it keeps its sample. PW * PH must fit the mask.
// The fast path finds the marks with a vector scan of the mask, and lists
// the positions it replaced in replaced when given.
void ReplacePaddedDefects(uint16_t* padded, int32_t paddedWidth, int32_t paddedHeight,
                          MarkList* replaced = nullptr);
// Its plain reference: every mask entry tested on its own.
void ReplacePaddedDefectsReference(uint16_t* padded, int32_t paddedWidth, int32_t paddedHeight);

// Motion test over the whole 16 x 16 blocks of image; stores every block's
// mean in TemporalDetector.blockMean. True when more than 20 blocks moved by
// more than 30 since the stored means.
// The fast path sums the blocks in vector lanes.
bool SceneMoves(const uint16_t* image, int32_t width, int32_t height);
// Its plain reference: the block sums pixel by pixel.
bool SceneMovesReference(const uint16_t* image, int32_t width, int32_t height);

// The scan frame: clears the candidate list and appends, in raster order,
// every frame pixel of padded (PW x PH for a width x height frame) that
// passes the candidate test, with its padded column and row. The fast path
// tests whole vectors of positions in 32-bit lanes
// (temporal_bad_pixels_simd.h).
void ScanCandidates(const uint16_t* padded, int32_t width, int32_t height, int32_t windowSize);
// Its plain reference: the ring statistics of one position at a time.
void ScanCandidatesReference(const uint16_t* padded, int32_t width, int32_t height, int32_t windowSize);

// Statistics of the ring (border of the windowSize x windowSize window) of
// padded position (column, row): n ring samples, their sum S and sum of
// squares Q, V = n Q - S^2, D = (n c - S)^2, min and max, and the centre c.
struct RingStats {
    int32_t n;
    int32_t centre;
    int32_t min, max;
    double sum, squares, v, d;
};
RingStats RingStatistics(const uint16_t* padded, int32_t paddedWidth, int32_t column, int32_t row,
                         int32_t windowSize);

// The scan frame's test and the points of a scoring frame.
bool IsTemporalCandidate(const RingStats& s);
int32_t TemporalPoints(const RingStats& s);

// Puts the process-wide state of this family back to its value at library
// load (irproc_reset_state calls it).
void ResetTemporalBadPixelsState();

}  // namespace irproc

#endif
