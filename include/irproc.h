/*
 * irproc: image-processing routines for the video of infrared cameras.
 *
 * Frames: a Y16 frame is width x height unsigned 16-bit samples, row-major,
 * top row first, rows packed without gaps, so pixel (x, y) is element
 * y * width + x. A Y8 frame has the same layout with unsigned 8-bit samples.
 * width and height are signed 32-bit; the caller makes every buffer at least
 * as large as the sizes say. The library never keeps a caller pointer.
 *
 * State: several routines carry statistics, tables or learnt maps from one
 * call to the next, so a sequence of calls processes one video stream. This
 * state is process-wide and unlocked: one process serves one stream per
 * stateful family, and calls into the library must be serialised. Some state
 * is shared between exports (the AGC statistics by MixTiaoGuangDll and
 * BBHE_Y8, the defect mask by BadPixelDeTect and BtmRemoveBadPixel).
 * Call counters never bring back the behaviour of a stream's first calls:
 * a counter that reaches its largest value stops there, so however long a
 * stream runs, no later call is treated as a first one (a counter that also
 * picks a ring position continues from an equivalent value instead, as the
 * routine's comment says).
 *
 * Input outside a routine's contract never crashes the library, never makes
 * it read or write outside a buffer and never hits undefined behaviour. Unless
 * a routine's comment says otherwise:
 *   - width x height <= 0 (or not representable in 32 bits), or a frame beyond
 *     a static store's capacity: the call returns at once and changes no
 *     caller buffer and no library state;
 *   - a parameter outside its documented range is clamped to the nearest
 *     valid value; an even or non-positive window or kernel size becomes the
 *     nearest valid odd size (1 below 1, k + 1 for an even k);
 *   - a sample beyond a histogram's bins is counted in the last bin;
 *   - a division whose divisor only out-of-contract input can make 0 yields
 *     the neutral result named in the routine's comment.
 * Per-call working memory comes from the C++ allocator; an allocation
 * failure propagates as std::bad_alloc (the exports are not noexcept).
 */
#ifndef IRPROC_H
#define IRPROC_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(IRPROC_BUILDING_LIBRARY)
#    define IRPROC_API __declspec(dllexport)
#  else
#    define IRPROC_API __declspec(dllimport)
#  endif
#else
#  define IRPROC_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Parameter record of the tone-mapping and detail-enhancement exports, always
 * passed by value. Nineteen 32-bit members in this order (76 bytes).
 */
typedef struct TiaoGuangParam {
    int32_t dataMode;      /* 1 = 14-bit samples (0..16383), 0 = 16-bit samples */
    float   upperDiscard;  /* share ignored at the bright end (percent; per mille for the BBHE statistics) */
    float   lowerDiscard;  /* the same at the dark end */
    int32_t linearAnchor;  /* 1 = range centre, 0 = frame mean goes to the target brightness; other = no offset */
    int32_t mixMode;       /* 0 = linear only, 1 = equalised only, other = automatic blend */
    int32_t usePrevStats;  /* 1 = map with the previous frame's statistics */
    int32_t outLevels;     /* output grey levels, 1..256 */
    int32_t hePlateau;     /* per-bin clip limit before equalisation, >= 1 */
    int32_t brightness;    /* target brightness in percent, 50 = mid-grey */
    int32_t contrast;      /* contrast in percent, 50 = useful range over all levels */
    int32_t maxGain;       /* linear gain limit in hundredths (100 = 1.0) */
    float   detailGain;    /* detail gain of the detail-enhancement exports */
    int32_t claheClip;     /* CLAHE clip limit handed on by the detail-enhancement exports */
    int32_t rangeSigma;    /* edge-stop parameter of the base smoothing */
    int32_t adaptiveSplit; /* BBHE mix: non-zero = split level and gain cap adapt to the scene */
    int32_t claheTileGrid; /* CLAHE tile grid handed on by one detail-enhancement export */
    int32_t splitLevel;    /* bi-histogram equalisation: output level where the halves meet */
    int32_t lowerPlateau;  /* bi-histogram equalisation: clip limit below the split */
    int32_t upperPlateau;  /* bi-histogram equalisation: clip limit above the split */
} TiaoGuangParam;

/* The size and every member's offset are part of the ABI. */
#ifdef __cplusplus
#  define IRPROC_LAYOUT_ASSERT(condition, message) static_assert(condition, message)
#else
#  define IRPROC_LAYOUT_ASSERT(condition, message) _Static_assert(condition, message)
#endif
#define IRPROC_PARAM_OFFSET(member, offset)                            \
    IRPROC_LAYOUT_ASSERT(offsetof(TiaoGuangParam, member) == (offset), \
                         "TiaoGuangParam." #member " is at byte " #offset)
IRPROC_LAYOUT_ASSERT(sizeof(TiaoGuangParam) == 76, "TiaoGuangParam is nineteen 32-bit members");
IRPROC_PARAM_OFFSET(dataMode, 0);
IRPROC_PARAM_OFFSET(upperDiscard, 4);
IRPROC_PARAM_OFFSET(lowerDiscard, 8);
IRPROC_PARAM_OFFSET(linearAnchor, 12);
IRPROC_PARAM_OFFSET(mixMode, 16);
IRPROC_PARAM_OFFSET(usePrevStats, 20);
IRPROC_PARAM_OFFSET(outLevels, 24);
IRPROC_PARAM_OFFSET(hePlateau, 28);
IRPROC_PARAM_OFFSET(brightness, 32);
IRPROC_PARAM_OFFSET(contrast, 36);
IRPROC_PARAM_OFFSET(maxGain, 40);
IRPROC_PARAM_OFFSET(detailGain, 44);
IRPROC_PARAM_OFFSET(claheClip, 48);
IRPROC_PARAM_OFFSET(rangeSigma, 52);
IRPROC_PARAM_OFFSET(adaptiveSplit, 56);
IRPROC_PARAM_OFFSET(claheTileGrid, 60);
IRPROC_PARAM_OFFSET(splitLevel, 64);
IRPROC_PARAM_OFFSET(lowerPlateau, 68);
IRPROC_PARAM_OFFSET(upperPlateau, 72);
#undef IRPROC_PARAM_OFFSET
#undef IRPROC_LAYOUT_ASSERT

/* ---------------------------------------------------------------- tone mapping */

/*
 * Mixed linear and plateau-equalisation AGC: maps the Y16 frame src to the
 * Y8 frame dst (width x height bytes, fully written). The linear mapping
 * stretches the range between the discard bounds; the equalisation clips
 * every histogram bin at hePlateau; the two are blended with a fixed or a
 * dynamic-range weight. Reads dataMode, upperDiscard, lowerDiscard (percent),
 * linearAnchor, mixMode, usePrevStats, outLevels, hePlateau, brightness,
 * contrast, maxGain.
 * In 14-bit mode (dataMode 1) a frame whose mean exceeds 24576 is re-centred
 * in place (s -> clamp(s - 24576, 0, 16383)); src keeps the new values.
 * State: shares the histogram statistics with BBHE_Y8 and keeps the previous
 * frame's bounds, mean and clipped cumulative histogram (usePrevStats 1 maps
 * frame k with the statistics of frame k - 1; the first call of the process
 * maps with its own). The count of completed calls stops at 2^32 - 1 (see
 * the top of this header), so only the first call seeds the previous-frame
 * statistics with its own.
 * Preconditions: width x height >= 1; in 14-bit mode no sample above 16383
 * unless the frame is re-centred; hePlateau >= 1; outLevels 1..256.
 * Outside the contract: width x height <= 0 does nothing; hePlateau <= 0 acts
 * as 1; outLevels is clamped to 1..256; a 14-bit sample above 16383 that was
 * not re-centred is counted in the last histogram bin and equalised as 16383.
 * A NaN discard counts 0 pixels (like a discard of 0); a huge one saturates
 * the count at 2^31 - 1, so no bin qualifies and the bound is kept from the
 * previous call (a hugely negative one at -2^31: the first bin qualifies).
 * If span + margin of the linear stage is 0 (bounds crossed by discards far
 * above 100) the linear gain is 0; a negative span + margin follows the
 * formula (a negative gain inverts the linear stage), and so does the
 * equalisation with a negative span. Arithmetic that can leave 32 bits stays
 * exact: the equalisation's cdf x scale product exceeds 32 bits on large
 * in-contract frames (above 2^31 / scale pixels, about 8.4 million at
 * contrast 50) and 64 bits for an extreme contrast with crossed bounds, so
 * its quotient is formed without the product; the linear stage forms its
 * products with an extreme contrast or maxGain in 64 bits.
 */
IRPROC_API void MixTiaoGuangDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param);

/* Bi-histogram equalisation of a Y16 frame to Y8, split at splitLevel with a
 * plateau per half; shares the AGC statistics with MixTiaoGuangDll. Not yet
 * provided by this build. */
IRPROC_API void BBHE_Y8(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param);

/* BBHE mixed AGC: blends a linear mapping with a bi-histogram equalisation
 * steered by the frame's edge spread; frameStats receives frame statistics.
 * Not yet provided by this build. */
IRPROC_API void BBHE_MixTiaoGuangDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param, int32_t* frameStats);

/* Variant of BBHE_MixTiaoGuangDll with its own fixed tuning. Not yet
 * provided by this build. */
IRPROC_API void BBHE_MixTiaoGuangDll5286(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param, int32_t* frameStats);

/* CLAHE over a tile grid; the base image is dst itself (useDstAsBase) or a
 * MixTiaoGuangDll mapping of src. Not yet provided by this build. */
IRPROC_API void ClaheMappingDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, uint8_t useDstAsBase, int32_t tileGrid, int32_t clipPerMille, TiaoGuangParam param);

/* Logarithmic local-contrast mapping of Y16 to Y8 through a table of local
 * tone curves. Not yet provided by this build. */
IRPROC_API void LogEnhanceLinear(uint16_t* src, uint8_t* dst, int32_t width, int32_t height);

/* Input preparation: removes the frame mean. Not yet provided by this build. */
IRPROC_API void ImgDeMean(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height);

/* Input preparation of signed raw samples. Not yet provided by this build. */
IRPROC_API void ImgPreProcess(const int16_t* src, uint16_t* dst, int32_t width, int32_t height);

/* Maps a 14-bit frame to 12 bits with the BBHE statistics. Not yet provided
 * by this build. */
IRPROC_API void Mapping14to12(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height, TiaoGuangParam param);

/* Reduces a raw frame to `bits` bits in place and removes its column
 * offsets. Not yet provided by this build. */
IRPROC_API void NbitDeStripe(uint16_t* image, int32_t width, int32_t height, int32_t bits, int32_t sampleStep, int32_t lowerPerMille, int32_t upperPerMille, int32_t contrast, int32_t brightness, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int32_t limit);

/* Applies a two-point NUC, reduces to `bits` bits and removes column
 * offsets, in place. Not yet provided by this build. */
IRPROC_API void NUCto10bitDeStripe(uint16_t* image, int32_t width, int32_t height, const uint16_t* nucOffset, const uint16_t* nucGain, int32_t nucLevel, int32_t bits, int32_t sampleStep, int32_t lowerPerMille, int32_t upperPerMille, int32_t contrast, int32_t brightness, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int32_t limit);

/* ------------------------------------------------- detail enhancement, sharpening */

/* Laplacian sharpening of a Y16 frame in place. Not yet provided by this build. */
IRPROC_API void LaplaceSharpenDll(uint16_t* image, int32_t width, int32_t height, int32_t radiusX, int32_t radiusY, int32_t gain);

/* Limited Laplacian detail plane of a Y16 frame into detail (width x height
 * int32). Not yet provided by this build. */
IRPROC_API void LaplaceSharpenHighDll(const uint16_t* image, int32_t* detail, int32_t width, int32_t height, int32_t radius, int32_t gain);

/* 3x3 Laplacian sharpening of a Y16 frame in place. Not yet provided by this build. */
IRPROC_API void LaplaceSharpenOrgDll(uint16_t* image, int32_t width, int32_t height, int32_t gain);

/* Range-filter detail enhancement, Y16 to Y8. Not yet provided by this build. */
IRPROC_API void IDE_Enhancement_BFDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t windowSize, TiaoGuangParam param, int32_t* autoGainRef, int32_t rangeSigma, int32_t showDetail);

/* Range-filter detail enhancement over a chosen base tone mapping. Not yet
 * provided by this build. */
IRPROC_API void IDE_Kestin_BFDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t reserved, TiaoGuangParam param, int32_t* autoGainRef, int32_t agcMode, uint8_t useClahe);

/* Detail enhancement over the linear range smoothing, BBHE mix and CLAHE.
 * Not yet provided by this build. */
IRPROC_API void IDE_MSR_BFDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t windowSize, TiaoGuangParam param, int32_t* autoGainRef);

/* Detail enhancement with a Laplacian detail layer over a range-filtered
 * base. Not yet provided by this build. */
IRPROC_API void IDE_Enhance_BiFilterDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t reserved, TiaoGuangParam param, int32_t* autoGainRef, int32_t windowSize);

/* Detail enhancement with a Laplacian detail layer. Not yet provided by this build. */
IRPROC_API void IDE_Enhance_LaplasDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t reserved, TiaoGuangParam param, int32_t* autoGainRef, int32_t radius);

/* Detail enhancement with a gradient-steered gain. Not yet provided by this build. */
IRPROC_API void IDE_Enhancement_SobelDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param, int32_t* autoGainRef, int32_t reserved, int32_t showGain);

/*
 * Gaussian unsharp detail enhancement with an automatic strength: maps the
 * Y16 frame src to the Y8 frame dst (both width x height; dst fully written)
 * with MixTiaoGuangDll and adds the detail src - blur(src), clipped to +/-32,
 * times 2 g (single precision, truncated, clamped to 0..255). The same g is
 * the blur's standard deviation (kernelSize x kernelSize Gaussian,
 * kernelSize odd 1..9; 1 gives no detail): detailGain if above 0, otherwise
 * derived from the scene's 1 %..99 % span of the halved samples (dataMode 0:
 * the automatic detail gain curve, 1.0 for spans of 300 to 700; dataMode 1:
 * 1.0 up to 1000, falling to 0.5 at 2000). The border of kernelSize / 2
 * pixels carries no detail. Frames of fewer than 100 pixels have the span
 * 65534. The detail is taken before the tone mapping, which in 14-bit mode
 * may re-centre src in place (see MixTiaoGuangDll). autoGainRef is not read.
 * State: advances MixTiaoGuangDll's exactly as one direct call does.
 * Outside the contract: width x height <= 0 does nothing; kernelSize is
 * clamped to 1..9 and an even one made odd (k + 1); with detailGain <= 0 and
 * a dataMode other than 0 or 1 (g = 0, a kernel that cannot be normalised)
 * dst is the tone-mapped frame without detail; a doubled gain that
 * overflows to infinity is held at the largest float, so zero detail still
 * adds nothing.
 */
IRPROC_API void IDEnhanceDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t kernelSize, TiaoGuangParam param, int32_t* autoGainRef);

/*
 * Gaussian unsharp detail enhancement with a caller's blur: maps the Y16
 * frame src to the Y8 frame dst (both width x height; dst fully written)
 * with MixTiaoGuangDll and adds the detail src - blur(src), clipped to +/-32,
 * times 2 detailGain (single precision, truncated, clamped to 0..255; at
 * most +/-64 levels for detailGain 1.0; a negative gain inverts the
 * detail). The blur is a kernelSize x kernelSize Gaussian (kernelSize odd
 * 1..9; 1 gives no detail) of standard deviation sigmaTenths / 10 pixels.
 * The border of kernelSize / 2 pixels carries no detail. The detail is
 * taken before the tone mapping, which in 14-bit mode may re-centre src in
 * place (see MixTiaoGuangDll). autoGainRef is not read.
 * State: advances MixTiaoGuangDll's exactly as one direct call does.
 * Outside the contract: width x height <= 0 does nothing; kernelSize is
 * clamped to 1..9 and an even one made odd (k + 1); sigmaTenths <= 0 gives
 * the tone-mapped frame without detail; a NaN detailGain adds no detail, and
 * a doubled gain that overflows to infinity is held at the largest float, so
 * zero detail still adds nothing.
 */
IRPROC_API void IDEnhanceDll_GaussDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t kernelSize, TiaoGuangParam param, int32_t* autoGainRef, int32_t sigmaTenths);

/* Multi-scale detail enhancement with three detail gains. Not yet provided
 * by this build. */
IRPROC_API void IDE_MultiScaleEnhanceDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t windowSize, float gainFine, float gainMid, float gainCoarse, TiaoGuangParam param, int32_t* autoGainRef, uint8_t showDetail, int32_t agcMode, uint8_t useClahe);

/* Multi-scale detail enhancement with a caller-supplied weight map. Not yet
 * provided by this build. */
IRPROC_API void IDE_MSR_BFDll_Y8(uint16_t* image, int32_t spare2, int32_t width, int32_t height, int32_t spare5, int32_t spare6, float gainMid, int32_t spare8, TiaoGuangParam param, int32_t spare10, const int32_t* weightMap, int32_t spare12, int32_t spare13, uint8_t useClahe, int32_t showDetail);

/* ------------------------------------------------ defective pixels and shading */

/*
 * Spatial bad-pixel detection and replacement, in place on the Y16 frame
 * image (width x height). Detection: every pixel not yet marked in the
 * process-wide defect mask is compared with the samples of its 5 x 5 window
 * clipped to the frame (n samples, itself included); when more than n / 2 of
 * them differ from it by more than diffThreshold (absolute difference,
 * strictly greater) it is marked. Only the frame as it came in is read.
 * Replacement: every marked pixel, from this call or any earlier one, takes
 * the upper median (element count / 2 of the ascending order) of the
 * unmarked samples among the 25 positions of its 5 x 5 window with each
 * coordinate clamped into the frame, so an edge position visited several
 * times counts each time; a pixel with no unmarked position keeps its sample.
 * *newDefectCount is set to 0 on entry and counts the pixels this call marks.
 * reserved1 and reserved2 are not read.
 * State: the defect mask, entry y * width + x, shared with BtmRemoveBadPixel
 * (which indexes the same entries with its padded row length). Marks are
 * never cleared, so the frame size is to stay the same over a stream.
 * Precondition: width x height <= 1638400.
 * Outside the contract: width x height <= 0 or above 1638400 only sets
 * *newDefectCount to 0. diffThreshold is used as given: a negative one makes
 * every sample, the centre included, differ, so every unmarked pixel is
 * marked.
 */
IRPROC_API void BadPixelDeTect(uint16_t* image, void* reserved1, int32_t width, int32_t height, void* reserved2, int32_t diffThreshold, int32_t* newDefectCount);

/*
 * Temporal bad-pixel detection and replacement, in place on the Y16 frame
 * image (width x height, samples 0..32767). Every call copies the frame into
 * a padded frame with a border of half = windowSize / 2 (PW = width + 2 half
 * columns, PH = height + 2 half rows; rows and columns mirrored about the
 * edge without repeating it, except that the bottom rows repeat the last
 * row), replaces every padded position marked in the process-wide defect mask
 * (entry y * PW + x, border included) by the upper median of its unmarked
 * 3 x 3 neighbours (kept if it has none), and writes the central region back.
 * Alongside runs a detector that learns on moving frames only: the scene
 * moves when more than 20 of the whole 16 x 16 blocks of the incoming frame
 * changed their mean by more than 30 since the previous call. One moving
 * frame collects the candidates, pixels that stand out from the ring (the
 * border of the windowSize x windowSize window) of their neighbours; the next
 * seven score them (6 points for a strong or flat-ring hit, 3 for a weaker
 * one); the one after marks in the mask each candidate whose score is at
 * least scoreThreshold and adds one to *defectCount for each. Marks are
 * replaced from the following call on. *defectCount is the caller's running
 * total, read and never reset; nothing is learnt while it is 20000 or more.
 * windowSize: 3, 5 or 7; any other value leaves the frame untouched (the call
 * still counts). The first call of the process leaves the frame untouched.
 * State: call counter, cycle position, candidate list (up to 1638400),
 * 16 x 16 block means (up to 6400), and the defect mask shared with
 * BadPixelDeTect (which indexes it with the frame's row length). width,
 * height and windowSize are to stay the same over a stream.
 * Preconditions: PW x PH <= 1638400; width > half and height > half.
 * Outside the contract: width x height <= 0, PW x PH above 1638400 (for an
 * unsupported windowSize, width x height above it), or width or height not
 * above half: the call returns at once, changes neither the frame nor any
 * state and does not count as a call. Samples above 32767 overflow nothing
 * (squares are formed in 64 bits); their results are not guaranteed.
 * scoreThreshold is used as given (0 or less marks every candidate, above 42
 * none). A candidate left from a frame of another size or window whose ring
 * does not fit the current padded frame neither scores nor is marked. The
 * call counter stops at 2^32 - 1 (see the top of this header).
 */
IRPROC_API void BtmRemoveBadPixel(uint16_t* image, int32_t width, int32_t height, int32_t windowSize, int32_t scoreThreshold, int32_t* defectCount);

/*
 * Shading removal of the Y16 frame image (width x height), in place: every
 * sample becomes clamp(trunc(sample - dev * k), 0, 65535) in double
 * precision, where dev is the loaded template's deviation from its own mean
 * and k the strength of that shape in the frame.
 * loadTemplate non-zero first loads shadingTemplate (width x height samples,
 * read only then): dev = sample - trunc(mean of the template), kept in 16
 * bits. Until a template is loaded dev is 0 and frames come back unchanged.
 * k: the frame is cut into squares of side width / 20 from the top-left
 * corner (leftover columns and rows take no part); each square gives the
 * covariance cov of sample and dev (double precision) and the variance var
 * of dev (rounded to single precision). A square is an outlier when its own
 * slope cov / var, taken in double precision, exceeds 2.0 in magnitude
 * (strictly), and also when var is 0 and cov is not (var 0 with cov 0 has
 * no slope, stays in and adds nothing). cov and var are summed over all
 * squares in double precision (the var total then rounded to single
 * precision); each outlier's cov and var are subtracted from the sums in
 * single precision. This frame's estimate is the remaining cov sum over the
 * remaining var total, the pooled slope of the squares kept (0 when no
 * variance remains). Estimates go into a ring of 80 and a call counter,
 * never reset, advances on every call: the first 81 calls apply their own
 * estimate, later calls the mean of the ring, its entries 0..79 summed in
 * that order and divided by 80. Loading a template does not clear the ring.
 * Preconditions: width >= 20; template samples within 32767 of the
 * template's mean; width x height <= 1638400. Per-call working memory: the
 * statistics of the squares.
 * Outside the contract: width x height <= 0, width below 20 or more than
 * 1638400 pixels return at once without touching image and without loading
 * the template or counting the call. Any number of squares is handled
 * (256 x 192 gives 21 x 16). A template sample further than 32767 from the
 * mean saturates its deviation at -32768 or 32767 instead of wrapping. The
 * call counter also picks the ring position: after 2^31 - 1 calls it
 * continues from 128 (the next ring position, above the first 81 calls), so
 * the averaging carries on and nothing overflows.
 */
IRPROC_API void DeGuoGai(uint16_t* image, int32_t width, int32_t height, int32_t loadTemplate, const uint16_t* shadingTemplate);

/* ----------------------------------------------------------- spatial denoising */

/* Range-weighted smoothing of a Y16 frame in place. Not yet provided by this build. */
IRPROC_API void BilateralFilterDll(uint16_t* image, int32_t width, int32_t height, int32_t rangeSigma, int32_t windowWidth, int32_t windowHeight);

/* Self-guided filter of a Y16 frame in place. Not yet provided by this build. */
IRPROC_API void GuideFilter(uint16_t* image, int32_t width, int32_t height, int32_t radius, float epsilon);

/* Non-local means of a Y16 (mode selects) or Y8 frame in place. Not yet
 * provided by this build. */
IRPROC_API void NlMeansDll(uint8_t mode, uint16_t* image16, uint8_t* image8, int32_t width, int32_t height, int32_t searchWidth, int32_t searchHeight, int32_t patchRadius, int32_t strength);

/* Non-local means with an adaptive per-pixel strength map. Not yet provided
 * by this build. */
IRPROC_API void NlMeansDll_newest(uint8_t mode, uint16_t* image16, uint8_t* image8, int32_t width, int32_t height, int32_t searchWidth, int32_t searchHeight, int32_t patchRadius, int32_t strengthGain, int32_t reserved);

/* Non-local means with a caller-supplied noise map. Not yet provided by this build. */
IRPROC_API void NlMeans_EstNoiseDll(uint8_t mode, uint16_t* image16, uint8_t* image8, int32_t width, int32_t height, int32_t searchWidth, int32_t searchHeight, int32_t patchRadius, int32_t strengthGain, int32_t showNoise, const int32_t* noiseMap);

/* ------------------------------------------------- temporal and stripe noise */

/*
 * Recursive temporal noise filter of a Y16 video stream, in place: each output
 * pixel is the current input blended with the previous output,
 *   out = c + (((p - c) * k) >> 12)   (the shift rounds toward minus infinity),
 * where the weight k (0..4096) falls linearly with the motion measure m, the
 * mean absolute difference (truncated) between input and previous output over
 * rows y, y + 1 and columns x - 1 .. x + 2 (a cell outside the frame takes the
 * pixel's own row or column). A still scene keeps the previous output; where
 * m reaches the line's zero point (7 at sigma 5, 28 at sigma 20, 139 at sigma
 * 100) the input passes through unchanged. The output lies between c and p.
 * image: width x height samples, filtered in place. sigma: noise level in
 * grey levels, 5..100. reserved: ignored.
 * State: the previous output (a store of 1,638,400 samples) and a call count,
 * process-wide. The first call after load only stores the frame and leaves
 * it unchanged; the count stops at 2^32 - 1 (see the top of this header).
 * The store is indexed by position: after a change of frame size the next
 * call blends with the old samples laid out by the new size.
 * Out of contract: sigma is clamped to 5..100; a frame of width or height 0 is
 * counted as a call and nothing else; a negative size, or a frame of more
 * than 1,638,400 samples, returns at once, is not counted and changes nothing.
 */
IRPROC_API void TimeNoiseFliterDll(uint16_t* image, int32_t width, int32_t height, int32_t sigma, int32_t reserved);

/*
 * Removes row offsets (horizontal stripes) from a Y16 frame in place. Each
 * pixel is smoothed over a window one column wide and windowHeight rows tall
 * with Gaussian range weights (a window row outside the frame repeats the
 * centre sample); per row, the residuals frame - smoothed, each clamped to
 * [-limit, limit], are averaged (truncated toward zero) over the pixels whose
 * mean window weight (0..4096, 4096 = flat) exceeds weightThreshold, and the
 * average is subtracted from the row, clamped to [0, 65535]. A row without
 * such pixels is left alone, and no row moves by more than limit.
 * Range weights: table entry i = exp(i^2 / D) x 4096 + 0.5, truncated, with
 * D = -2 sigma^2 formed as a signed 32-bit integer and the quotient i^2 / D
 * taken in double precision; a difference above 999 uses entry 999. The
 * residual sum of a row is formed in 64 bits: the results equal those of a
 * 32-bit sum wherever that would not overflow.
 * image: width x height samples. sigma: standard deviation of the range
 * weight in grey levels, not 0. windowHeight: odd, >= 1.
 * State: the Gaussian table (differences 0..999), process-wide, built on the
 * first call and rebuilt whenever sigma or windowHeight differ from those of
 * its last build. All working memory is taken before the table or the frame
 * changes, so an allocation failure changes nothing.
 * Out of contract: sigma 0 acts as 1; for a |sigma| of 32768 or more, whose
 * D does not fit 32 bits, D is formed in 64 bits instead of overflowing; an
 * even or non-positive windowHeight becomes the nearest valid odd size; a
 * negative limit acts as 0; an empty frame returns at once without building
 * the table. A row offset is kept in 32 bits, so with a limit above 32767 a
 * mean residual beyond the 16-bit range is subtracted as it is instead of
 * wrapping.
 */
IRPROC_API void RemoveHorStripeNoise(uint16_t* image, int32_t width, int32_t height, int32_t sigma, int32_t windowHeight, int32_t weightThreshold, int32_t limit);

/*
 * Removes column offsets (vertical stripes) from a 16-bit Y16 frame in place
 * (image: width x height samples). The frame is smoothed with an
 * edge-preserving window windowWidth x 1 whose linear range weights come
 * from the line of strength (5..104; differences above 3 x strength weigh
 * 0). Each pixel whose window weight meanWeight (0..4096, 4096 = flat) is
 * >= weightThreshold contributes its residual (sample - smoothed, clamped to
 * [-limit, limit]) to its column; the column offset is the mean of these,
 * truncated toward zero, 0 for a column without such pixels. Every sample
 * of the column then becomes sample - offset, clamped to [0, 65535].
 * Preconditions: windowWidth odd and >= 1, strength 5..104, limit >= 0.
 * Keeps no state. Outside the contract: width x height <= 0 does nothing; an
 * even or non-positive windowWidth becomes the nearest odd size (1 below 1,
 * k + 1 for an even k); strength is clamped to 5..104; a negative limit acts
 * as 0 (every offset 0, frame unchanged). Column sums are kept in 64 bits,
 * so no frame height can overflow them. A window wider than the frame (up
 * to 2^31 - 1) is not walked cell by cell: its cells past the edges, which
 * all repeat one column, are counted at once, so the call costs no more
 * than with a window as wide as the frame.
 */
IRPROC_API void RemoveVecStripeNoise(uint16_t* image, int32_t width, int32_t height, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int16_t limit);

/*
 * Column offset removal for N-bit data (samples 0..2^bits - 1) in place, as
 * RemoveVecStripeNoise with two differences: the offsets are estimated from
 * the upper half of the rows only (rows 0..height/2 - 1; every row is
 * corrected), and the residual is read modulo 2^16 as a signed 16-bit value.
 * The corrected samples are clamped to [0, 2^bits - 1]. Samples above
 * 2^bits - 1 are not rejected: they are processed and clamped like the
 * others. Keeps no state; NbitDeStripe and NUCto10bitDeStripe end with it.
 * Outside the contract: as RemoveVecStripeNoise, and bits is clamped to
 * 1..16. A frame of one row has no upper half: every offset is 0.
 */
IRPROC_API void RemoveVecStripeNoise10bit(uint16_t* image, int32_t width, int32_t height, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int16_t limit, int32_t bits);

/*
 * Column offset removal from the flattest of four row bands, with a one-call
 * lag, on a 16-bit Y16 frame in place. The frame is smoothed as in
 * RemoveVecStripeNoise; the residual is read modulo 2^16 as signed 16-bit.
 * The rows are split into four bands of height / 4 rows (the last
 * height mod 4 rows belong to no band but are corrected). Per column and
 * band, the pixels with meanWeight > weightThreshold (strictly) contribute
 * their residual clamped to [-limit, limit]; the band with the largest
 * average meanWeight (ties: the upper band; none qualifying: band 0)
 * supplies the column offset, its residual sum / count truncated toward
 * zero (0 for an empty band).
 * State: the call corrects each column with the offset that the PREVIOUS
 * call estimated (sample - previous offset, clamped to [0, 65535]), then
 * keeps this call's offsets for the next one. The first call of the process
 * therefore returns the frame unchanged. The store is indexed by column and
 * never reset, so after a change of width the old offsets apply to the new
 * columns; it grows to the widest frame seen (new columns start at 0), so
 * frames wider than 1500 columns work as any other.
 * Outside the contract: width x height <= 0 does nothing and keeps the
 * stored offsets; windowWidth, strength and a negative limit as in
 * RemoveVecStripeNoise.
 */
IRPROC_API void RemoveVecStripeNoiseByFourPart(uint16_t* image, int32_t width, int32_t height, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int32_t limit);

/*
 * Four-band column offset removal for N-bit data (samples 0..2^bits - 1) in
 * place: the estimation of RemoveVecStripeNoiseByFourPart, but each column is
 * corrected at once with this call's own offset, clamped to
 * [0, 2^bits - 1]. Keeps no state. Outside the contract: as
 * RemoveVecStripeNoiseByFourPart, and bits is clamped to 1..16.
 */
IRPROC_API void RemoveVecStripeNoiseByFourPart10bit(uint16_t* image, int32_t width, int32_t height, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int32_t limit, int32_t bits);

/*
 * Per-pixel column offset removal from a 16-bit Y16 frame in place. The
 * frame is smoothed with an edge-preserving window windowWidth x 1 whose
 * weights come from a Gaussian table of the grey-level difference
 * (entry i = exp(i^2 / D) x 4096 + 0.5, truncated, with D = -2 sigma^2
 * formed as a signed 32-bit integer and the quotient i^2 / D taken in double
 * precision; differences above 999 use entry 999). The residual is read
 * modulo 2^16 as signed 16-bit. The offset of pixel (x, y) is the mean of
 * the residuals of rows y - windowWidth .. y + windowWidth of column x (rows
 * past an edge become row 0 when y <= height / 2, else the last row) over
 * the pixels with meanWeight > weightThreshold, summed unclamped, divided in
 * double precision, rounded half away from zero and only then clamped to
 * [-limit, limit]; 0 without such pixels. Each sample becomes
 * sample - offset, clamped to [0, 65535].
 * State: the table is built on the first call and rebuilt whenever sigma or
 * windowWidth differs from the values passed to the call that last built it.
 * Outside the contract: width x height <= 0 does nothing (the table is left
 * alone); an even or non-positive windowWidth becomes the nearest odd size,
 * for the smoothing and the vertical window alike; sigma 0 builds the table
 * of sigma 1; a sigma of 32768 or more in magnitude, whose -2 sigma^2 does
 * not fit 32 bits, forms it in 64 bits; a negative limit acts as 0. The
 * window's pixels are counted in full width, so a window of 65536 rows or
 * more still averages over all of them. A window wider or higher than the
 * frame costs no more than one of the frame's size (cells past the edges
 * are counted, not visited), up to windowWidth 2^31 - 1.
 */
IRPROC_API void RemoveVecStripeNoiseOneByOne(uint16_t* image, int32_t width, int32_t height, int32_t sigma, int32_t windowWidth, int32_t weightThreshold, int32_t limit);

/*
 * Removes the offset between even and odd columns of a Y16 frame in place.
 * For every even column c >= 2 with c + 1 < width, a row counts when its odd
 * neighbours differ by less than flatThreshold (|p(c-1) - p(c+1)| <
 * flatThreshold) and its step |p(c) - p(c+1)| is at most maxOffset; the
 * column's offset is the mean (truncated toward zero) of p(c) - p(c+1) over
 * those rows. Column 0 borrows the rows of column 2 (when width >= 3). A
 * column without rows (the last column of an odd width among them) gets the
 * fallback min(running value, maxOffset), with no lower bound. Every even
 * column is then lowered by its offset, clamped to [0, 65535]; odd columns
 * never change.
 * State: the running value, process-wide, 0 at load: after a call in which
 * some column had rows, the mean (truncated) of those columns' offsets, with
 * column 0 counted as a column of its own (so column 2's offset counts
 * twice); otherwise it keeps its value. Working memory (a few values per
 * column) is taken before anything changes, so an allocation failure changes
 * neither the frame nor the running value.
 * Out of contract: an empty or negative size returns at once and keeps the
 * running value. Sums, totals and the corrected sample are formed in 64 bits,
 * so no frame size or parameter overflows them: a negative maxOffset lets no
 * row count and, as the fallback, raises the even columns (at most to 65535).
 */
IRPROC_API void VexaDeStripe(uint16_t* image, int32_t width, int32_t height, int32_t flatThreshold, int32_t maxOffset);

/* ------------------------------------------------------------------ resampling */

/* Bilinear zoom of a Y8 frame within its own size. Not yet provided by this build. */
IRPROC_API void bilinearResizeY8(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY);

/* Bilinear resampling of a Y16 canvas; appends a diagnostic dump. Not yet
 * provided by this build. */
IRPROC_API void bilinearResizeY16(uint16_t* image, int32_t width, int32_t height, float scaleX, float scaleY);

/* Bicubic zoom of a Y8 frame within its own size. Not yet provided by this build. */
IRPROC_API void cubicResize(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY);

/* -------------------------------------------------- non-uniformity correction */

/*
 * Scene-based non-uniformity correction of the Y16 frame image (width x
 * height), in place. The last row is first replaced by the row above it and
 * columns 1 and 2 of every row by column 3 (column 0 is kept). Then a stored
 * per-pixel offset map (signed, within [-32767, 32767]) is added to every
 * sample, clamped to [0, 65535], and the result is written back.
 * The map is learnt only when the scene moved: at least 9 of the complete
 * 16 x 16 blocks have a truncated mean differing by more than 2 from the
 * previous call's (frames lower or narrower than 16 never move). Each
 * interior offset (2 pixels from every edge) is then nudged toward the
 * 5 x 5 range-weighted mean of the corrected frame (Gaussian of 35 grey
 * levels) minus the pixel's corrected value, scaled by 2 / (variance + 1) of
 * the repaired input's 5 x 5 window (at most 1); any negative step is at
 * least one level, a positive one is truncated. The two-pixel border of the
 * map copies the nearest interior row and column. What a call learns acts
 * from the next call on.
 * keepState 0 clears the offset map, the corrected frame and the block means
 * before the frame is processed (start of a stream, change of camera or
 * size); any other value continues. The map is indexed with the current
 * width, so a change of size without a reset applies offsets to other pixels.
 * Preconditions: width >= 4, height >= 2, width x height <= 1638400 (for
 * example 1280 x 1280). No per-call allocation.
 * Outside the contract: width x height <= 0, more than 1638400 pixels, width
 * below 4 or height below 2 return at once without touching image or the
 * stored state (the block limit of 6400 follows from the pixel limit).
 */
IRPROC_API void NucBilIntensity(uint16_t* image, int32_t width, int32_t height, int32_t keepState);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* IRPROC_H */
