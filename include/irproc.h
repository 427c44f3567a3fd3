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
 * BBHE_Y8, the BBHE statistics by the BBHE mix exports, Mapping14to12 and
 * the N-bit reductions, the defect mask by BadPixelDeTect and
 * BtmRemoveBadPixel).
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

/*
 * Bi-histogram equalisation of the Y16 frame src to the Y8 frame dst (width x
 * height bytes, fully written). The AGC histogram (as MixTiaoGuangDll builds
 * it: bin = sample in 14-bit mode, sample >> 2 otherwise) is split at the
 * frame mean; the bins up to the mean are clipped at lowerPlateau and
 * accumulated into C, those above it clipped at upperPlateau and accumulated
 * from 0. A sample of bin k at or below the split maps to
 * C[k] x splitLevel / C[split], one above it to
 * splitLevel + C[k] x (outLevels - splitLevel) / C[16383], clamped to
 * [0, outLevels - 1]. The mean thus stays at splitLevel while each half is
 * spread over its own band. Reads dataMode, upperDiscard, lowerDiscard
 * (percent; they only move the shared bounds), outLevels, splitLevel,
 * lowerPlateau, upperPlateau.
 * In 14-bit mode a frame whose mean exceeds 24576 is re-centred in place as
 * in MixTiaoGuangDll. State: rebuilds the AGC statistics it shares with
 * MixTiaoGuangDll (histogram, mean, bounds); keeps nothing of its own.
 * Preconditions: width x height >= 1; lowerPlateau >= 1; in 14-bit mode no
 * sample above 16383 unless the frame is re-centred.
 * Outside the contract: width x height <= 0 does nothing; lowerPlateau and
 * upperPlateau <= 0 act as 1; outLevels is clamped to 1..256; a bin index
 * (sample or split) above 16383 is taken as 16383. dataMode other than 0 and
 * 1 bins by sample >> 2 but splits and looks up in sample units; a sample
 * above the split whose upper half holds no count maps to splitLevel
 * (clamped). The products are exact (64-bit) where 32 bits would overflow.
 */
IRPROC_API void BBHE_Y8(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param);

/*
 * BBHE mixed AGC: maps the 14-bit Y16 frame src (not modified) to the Y8
 * frame dst (width x height bytes, fully written) by blending a linear
 * stretch with a bi-histogram equalisation split at the mean. Each call
 * measures the edge spread (the standard deviation of the Sobel magnitudes
 * between their 99th and 99.9th percentiles) and the statistics of all
 * samples: histogram, bounds from upperDiscard / lowerDiscard in PER MILLE,
 * crossed bounds exchanged, and the in-range mean.
 * Linear stage: as in MixTiaoGuangDll with the span hi - lo + 1, the target
 * level 2 x brightness (so 50 centres at 100), and the gain capped at
 * maxGain or, with adaptiveSplit, at a cap that moves an eighth of the way
 * per call toward its target: 75 hundredths while the previous call's
 * smoothed edge spread is at most 8, rising to 300 at 32 (75 on the first
 * call of the process). Equalisation: the bins of the useful range
 * up to the mean are clipped at lowerPlateau and spread from a dark floor
 * (40 - 13 x range / 128, at least 10) to the split level, those above it
 * clipped at upperPlateau and spread from the split level to outLevels;
 * samples below / above the range map to the floor / outLevels - 1. The
 * split level is splitLevel or, with adaptiveSplit, moves half-way per call
 * toward splitLevel..2 x splitLevel as the share of the pixels in the range
 * up to the mean grows. Blend: mixMode 0 linear only, 1 equalised only,
 * otherwise the equalised share is clamp(smoothed edge spread / 256, 0.1, 1)
 * in 1024ths; the smoothed spread moves by (|change| + 4) / 4 per call.
 * Reads dataMode, upperDiscard, lowerDiscard, linearAnchor, mixMode,
 * usePrevStats, outLevels, brightness, contrast, maxGain, adaptiveSplit,
 * splitLevel, lowerPlateau, upperPlateau. frameStats is neither read nor
 * written.
 * State: the BBHE statistics, shared with BBHE_MixTiaoGuangDll5286 (their
 * calls mix one history), Mapping14to12 and the N-bit reductions: the
 * previous call's bounds and mean (usePrevStats 1), the smoothed edge spread,
 * the gain-cap weight (used one call later), split level and gain cap, and
 * minSpan (128 after a call with dataMode 1, else 64). The first call of the
 * process seeds the previous-call values from itself.
 * Preconditions: width x height >= 1; every sample below 16384.
 * Outside the contract: width x height <= 0 does nothing (no state changed,
 * minSpan not written); a sample of 16384 or more counts in the last bin
 * with its full value in the sums, and the equalisation maps it as 16383;
 * lowerPlateau / upperPlateau <= 0 act as 1; outLevels is clamped to
 * 1..256; span + margin of 0 gives linear gain 0 (as in MixTiaoGuangDll);
 * bounds kept from another routine's call outside 0..16383 limit the
 * equalised bins to the histogram. Products that can leave 32 bits on huge
 * frames or extreme parameters are formed in 64 bits (equal where 32 bits
 * suffice).
 */
IRPROC_API void BBHE_MixTiaoGuangDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param, int32_t* frameStats);

/*
 * Variant of BBHE_MixTiaoGuangDll, the same mapping and the same state with
 * these differences: the edge spread takes its percentiles from the fixed
 * window of rows 160..844 and columns 330..894 (its 1 % and 0.1 % counts,
 * 3870 and 387, fixed; the deviation is still over the whole frame); the
 * statistics count only the non-zero samples (discards per mille of their
 * count, frameMean their mean) and keep crossed bounds as found
 * (dynamicRange then 0); after the call frameStats[0..4] receive
 * dynamicRange, upperBound, lowerBound, frameMean and the mean of the bytes
 * written to dst (their 64-bit sum divided by width x height). The adaptive
 * split's share of pixels is still taken over width x height.
 * Preconditions: as BBHE_MixTiaoGuangDll, and a frame of at least 895 x 845
 * with a non-zero sample; frameStats points to five int32.
 * Outside the contract: as BBHE_MixTiaoGuangDll (width x height <= 0 writes
 * nothing, frameStats included); a smaller frame cuts the window to the
 * frame with the counts unchanged (a window that is cut away entirely, or
 * holds fewer than 387 pixels, leaves both percentiles at 0 and the edge
 * spread at 1); a frame without non-zero samples gives frameMean 0 and bounds
 * 0 and 16383; a null frameStats is not written.
 */
IRPROC_API void BBHE_MixTiaoGuangDll5286(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param, int32_t* frameStats);

/*
 * Contrast-limited adaptive histogram equalisation of a Y8 base image over a
 * tileGrid x tileGrid grid, blended with that base. The base is the image in
 * dst when useDstAsBase is non-zero, otherwise MixTiaoGuangDll(src, param) (a
 * full call: it advances that routine's state exactly as a direct call and
 * may re-centre src in place). Tiles are height / tileGrid rows by
 * width / tileGrid columns, the last row and column of tiles taking the
 * remainders. Each tile's 256-bin histogram is clipped at
 * clip = tileW x tileH x clipPerMille / 1000 + 1 (a regular tile's count,
 * also for the wider last tiles), the excess spread evenly in one pass, and
 * equalised onto levels 10..255; each pixel interpolates bilinearly between
 * the maps of the four nearest tile centres. The result is blended with the
 * base by wt = min(R / 256, 1), R the distance of the 1 % points of src
 * (after any re-centring): dst = trunc(base x (1 - wt) + clahe x wt), so flat
 * scenes keep the base and wide ones get the full equalisation. param is read
 * only by the MixTiaoGuangDll call. No state of its own.
 * Preconditions: width x height >= 1; 1 <= tileGrid <= min(width, height);
 * clipPerMille >= 0.
 * Outside the contract: width x height <= 0 does nothing; tileGrid is clamped
 * to 1..min(width, height); a negative clipPerMille acts as 0; the clip and
 * the interpolation are formed in 64 bits where 32 would overflow (huge tiles
 * or clipPerMille). Below 100 pixels the range measure's 1 % count is 0, so R
 * is 65535 and the result is the pure equalisation.
 */
IRPROC_API void ClaheMappingDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, uint8_t useDstAsBase, int32_t tileGrid, int32_t clipPerMille, TiaoGuangParam param);

/*
 * Logarithmic local-contrast mapping of the Y16 frame src to the Y8 frame dst
 * (width x height bytes, fully written). A frame whose samples span less than
 * 32768 is taken as centred on 32768 and re-centred in place
 * (s -> clamp(s - 24576, 0, 16383)); src keeps the new values. The grey
 * scale is then compacted: n / 128 pixels are discarded at each end of the
 * histogram of the samples below 16384 (level counts saturate at 65535), the
 * levels with fewer than 5 pixels between the bounds are squeezed out, and a
 * compacted span above 255 levels is scaled to 255. A frame whose compacted
 * mean lies below 128 is lifted by the deficit the previous call measured
 * (which may be negative: a bright frame's surplus lowers the next dark
 * frame). Each pixel is finally looked up in a 256 x 256 table by its
 * compacted value and the truncated mean of its 3 x 3 neighbourhood (edges
 * repeated): 255 x (exp(tanh(x / 2) + P[mean]) - 1), x the log-contrast of
 * the pixel against its neighbourhood.
 * State: the table is built on the first call of the process; each call
 * keeps its brightness deficit for the next one. The call count stops at
 * its limit, as every counter does (top of this header).
 * Preconditions: width x height >= 1.
 * Outside the contract: width x height <= 0 (or not representable) does
 * nothing. Samples of 16384 and more are left out of the histogram and
 * compacted with the full sparse count; a frame without samples below 16384
 * keeps its lower bound at 16384 and maps its values s - 16384. The mean of
 * the compacted values is taken from a 64-bit total (a 32-bit total
 * overflows on ordinary frames, for example half of a 640 x 512 frame at
 * 40000, and would count such a bright frame as dark).
 */
IRPROC_API void LogEnhanceLinear(uint16_t* src, uint8_t* dst, int32_t width, int32_t height);

/*
 * Moves a frame's mean to the middle of the 14-bit range: with mean the
 * double-precision mean of src, dst = trunc(s - mean + 8192.0) clamped to
 * [0, 16383]. dst may be src. Keeps no state.
 * Outside the contract: width x height <= 0 (or not representable) writes
 * nothing.
 */
IRPROC_API void ImgDeMean(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height);

/*
 * Moves signed 16-bit samples to the unsigned range: dst = src + 32768
 * (-32768 becomes 0, 32767 becomes 65535). dst may be src. Keeps no state.
 * Outside the contract: width x height <= 0 (or not representable) writes
 * nothing.
 */
IRPROC_API void ImgPreProcess(const int16_t* src, uint16_t* dst, int32_t width, int32_t height);

/*
 * Linear mapping of a 14-bit frame src to 12 bits in dst (width x height
 * samples, 0..4095; dst may be src). Statistics over all samples go into the
 * BBHE statistics shared with the BBHE mix exports and NbitDeStripe /
 * NUCto10bitDeStripe: discard bounds from upperDiscard / lowerDiscard in per
 * mille (exchanged when crossed), and the mean of the samples within them
 * (their sum over their count + 1). span = upper - lower + 1 is widened by
 * the minimum span the last BBHE mix call left (128 after one with dataMode
 * 1, 64 after one with another dataMode, none before any such call: a span
 * short of it by d is widened by trunc(d / 2) + that minimum, a longer one by
 * the minimum itself). gain = trunc(2 x 1024 x 3686 x contrast) /
 * ((span + margin) x 100), at most 1024; offset = trunc(brightness x 2 x
 * 2048 / 100 - (mean x gain) / 1024); dst = clamp((s x gain) / 1024 +
 * offset, 0, 4095). At brightness 50 a sample equal to the mean maps to 2048.
 * Reads upperDiscard, lowerDiscard, brightness and contrast.
 * State: replaces the BBHE statistics (a following BBHE mix call sees them);
 * does not advance the BBHE mix exports' own state.
 * Preconditions: width x height >= 1; samples below 16384.
 * Outside the contract: width x height <= 0 (or not representable) does
 * nothing and changes no state. A sample of 16384 or more counts in the last
 * histogram bin, with its full value in the in-range test and the mean, and is
 * mapped by the same law. The gain numerator is formed in 64 bits (it exceeds
 * 32 bits from contrast 285 on), then capped at 1024; a span + margin of 0
 * cannot occur (the bounds are ordered) and a NaN discard counts 0 pixels.
 */
IRPROC_API void Mapping14to12(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height, TiaoGuangParam param);

/*
 * Reduces a 14-bit frame to `bits` bits in place, then removes its vertical
 * stripes with RemoveVecStripeNoise10bit(image, width, height, strength,
 * windowWidth, weightThreshold, (int16_t)limit, bits), exactly as a direct
 * call would (only the low 16 bits of limit count, as a signed value).
 * The mapping: statistics on every sampleStep-th pixel of every
 * sampleStep-th row into the BBHE statistics (a sample of 16384 or more
 * counts in the last bin, with its full value in the sum): mean = sum /
 * (n / sampleStep^2); bounds where the running count times sampleStep^2
 * reaches n x lowerPerMille / 1000 from below and n x upperPerMille / 1000
 * from above (a bound without such a bin keeps its previous value; crossed
 * bounds stay crossed). With levels = 2^bits, half = levels / 2 and
 * usable = trunc(levels x 0.9): span = upper - lower + 1, widened as in
 * Mapping14to12; gain = trunc(2 x 1024 x usable x contrast) /
 * ((span + margin) x 100), at most 1024; offset = trunc(brightness x 2 x
 * half / 100.0 - (mean x gain) / 1024) in double precision; every sample
 * becomes clamp((s x gain) / 1024 + offset, 0, levels - 1). With brightness
 * 50 a sample equal to the mean maps to half.
 * State: replaces the BBHE statistics and reads the minimum span the last
 * BBHE mix call left (see Mapping14to12); keeps nothing of its own.
 * Preconditions: width x height >= 1; sampleStep >= 1 with sampleStep^2 <=
 * width x height; 1 <= bits <= 16; the destriper's parameter ranges.
 * Outside the contract: width x height <= 0 (or not representable),
 * sampleStep < 1, sampleStep^2 > width x height, or bits outside 1..16 leave
 * the frame and the state untouched (no mapping, no destriping). The gain
 * numerator is formed in 64 bits (it exceeds 32 bits at 16 bits from
 * contrast 18 on, at 14 bits from contrast 72), then capped at 1024; a gain
 * below -2^31 (a hugely negative contrast) is taken as -2^31; span + margin
 * = 0 (crossed bounds, per mille values far above 1000) gives gain 0, a
 * negative span + margin follows the formula. n x perMille is formed in 64
 * bits and saturated to 32. The destriper's parameters follow its own rules.
 */
IRPROC_API void NbitDeStripe(uint16_t* image, int32_t width, int32_t height, int32_t bits, int32_t sampleStep, int32_t lowerPerMille, int32_t upperPerMille, int32_t contrast, int32_t brightness, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int32_t limit);

/*
 * Two-point non-uniformity correction, re-centring, reduction to `bits` bits
 * and destriping, in place. Every sample first becomes
 * ((s - nucOffset[i]) x nucGain[i]) >> 13 (nucGain 8192 = 1.0; the shift
 * rounds toward minus infinity) plus nucLevel, clamped to [0, 16383]; then
 * the frame mean (64-bit sum / n) moves to 8192, every sample becoming
 * (s + 8192 - mean) modulo 65536 (a sample more than 8192 below the mean
 * wraps to a large value); then the mapping and the destriping of
 * NbitDeStripe follow with the remaining parameters. nucOffset and nucGain
 * are width x height samples, read only.
 * State, preconditions: as NbitDeStripe.
 * Outside the contract: as NbitDeStripe (an invalid size, sampleStep or bits
 * leaves the frame untouched: no correction either). The correction's
 * difference, product and nucLevel addition are formed in 64 bits, so no
 * gain, offset or level overflows before the clamp.
 */
IRPROC_API void NUCto10bitDeStripe(uint16_t* image, int32_t width, int32_t height, const uint16_t* nucOffset, const uint16_t* nucGain, int32_t nucLevel, int32_t bits, int32_t sampleStep, int32_t lowerPerMille, int32_t upperPerMille, int32_t contrast, int32_t brightness, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int32_t limit);

/* ------------------------------------------------- detail enhancement, sharpening */

/*
 * Laplacian sharpening of the Y16 frame image (width x height) in place.
 * Every pixel at least radiusY from each edge (the margin is radiusY on all
 * four sides, also left and right) is compared with its trimmed
 * neighbourhood: the samples of rows y - radiusY .. y + radiusY and columns
 * x - radiusX .. x + radiusX of the frame as it came in, centre excluded,
 * less one largest and one smallest sample (only one when all are equal),
 * m samples in all. L = trunc((float)(c x m - kept sum) / (float)m); the
 * pixel becomes c + clip((L x gain) / 2, -32, 32) (division truncating
 * toward zero), clamped to 0..65535. The margin keeps its samples; a frame
 * of height or width <= 2 radiusY is returned unchanged. Keeps no state.
 * Preconditions: 1 <= radiusX <= radiusY.
 * Outside the contract: width x height <= 0 does nothing; radiusX < 1 or
 * radiusX > radiusY leaves the frame untouched. c x m - kept sum and
 * L x gain are formed in 64 bits (the 32-bit values wherever those fit), so
 * a huge window or gain cannot overflow: the step is still clipped to +/-32.
 */
IRPROC_API void LaplaceSharpenDll(uint16_t* image, int32_t width, int32_t height, int32_t radiusX, int32_t radiusY, int32_t gain);

/*
 * Limited Laplacian detail of the Y16 frame image (read only) into detail
 * (width x height int32): for every pixel at least radius from each edge,
 * the trimmed Laplacian L of LaplaceSharpenDll over the square window of
 * half-size radius, clipped to -32..32 and then multiplied by gain, so the
 * detail lies in [-32 gain, 32 gain]. Entries in the margin of radius
 * pixels are not written (clear the plane first where zeros are wanted); a
 * frame without interior pixels leaves detail untouched. Keeps no state.
 * Preconditions: radius >= 1.
 * Outside the contract: width x height <= 0 or radius < 1 writes nothing; a
 * clipped L x gain beyond the int32 range saturates.
 */
IRPROC_API void LaplaceSharpenHighDll(const uint16_t* image, int32_t* detail, int32_t width, int32_t height, int32_t radius, int32_t gain);

/*
 * Plain 3x3 Laplacian sharpening of the Y16 frame image (width x height) in
 * place: for every pixel off the one-pixel border, L = 8 c - (sum of the
 * eight neighbours of the frame as it came in), v = clip((L x gain) / 8,
 * -32, 32) (truncating division), and the pixel becomes c + v x gain (the
 * gain applied a second time after the clip: at most +/-64 for gain 2),
 * clamped to 0..65535. Frames of width or height <= 2 are returned
 * unchanged. Keeps no state.
 * Outside the contract: width x height <= 0 does nothing; the products are
 * formed in 64 bits, so no gain overflows them before the clamp.
 */
IRPROC_API void LaplaceSharpenOrgDll(uint16_t* image, int32_t width, int32_t height, int32_t gain);

/*
 * Range-filter detail enhancement of the Y16 frame src into the Y8 frame dst
 * (both width x height; dst fully written, src only read). src is smoothed
 * over a windowSize x windowSize window with Gaussian range weights of
 * rangeSigma grey levels (window cells past an edge repeat the pixel's row or
 * column), giving the base S and its window flatness W (0..4096, 4096 =
 * flat). The detail D = src - S, clipped to +/-32, is taken from S as it
 * stands; then S is tone-mapped by MixTiaoGuangDll (param) to base8, and
 * dst = clamp(trunc(k x detailGain x D + base8), 0, 255) in single precision
 * with k = (4096 - W) / 4096 + 0.1 (0.1 on flat windows, up to 1.1 at
 * edges). With showDetail non-zero dst shows D instead: (D - min) x 255 /
 * (max - min + 1) over the frame's D (0 everywhere for a constant detail).
 * autoGainRef is not read.
 * In 14-bit mode the tone mapping may re-centre S in place (mean above
 * 24576, see MixTiaoGuangDll); D is taken before that, so a re-centred frame
 * keeps its detail instead of getting a uniform lift of +32 with none.
 * State: advances MixTiaoGuangDll's exactly as one direct call on S does.
 * Preconditions: windowSize odd >= 1, rangeSigma >= 1.
 * Outside the contract: width x height <= 0 does nothing; an even or
 * non-positive windowSize becomes the nearest odd size; rangeSigma < 1 acts
 * as 1; a NaN detailGain (or an infinite one on zero detail) adds no
 * detail; a result beyond the int32 range saturates before the clamp.
 */
IRPROC_API void IDE_Enhancement_BFDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t windowSize, TiaoGuangParam param, int32_t* autoGainRef, int32_t rangeSigma, int32_t showDetail);

/*
 * Range-filter detail enhancement over a chosen base mapping, Y16 src to Y8
 * dst (both width x height; dst fully written). src is smoothed over a 5 x 5
 * window with Gaussian range weights of sigma 10 into S; the detail D = S -
 * (3 x 3 Gaussian blur of S, sigma 1.0), clipped to +/-32, is taken first;
 * then S is mapped to base8 by agcMode: 0, 1 or 2 MixTiaoGuangDll, 4
 * BBHE_Y8, 5 BBHE_MixTiaoGuangDll (autoGainRef handed on as its sixth
 * argument), any other value none (base8 = 0); with useClahe non-zero
 * ClaheMappingDll then equalises base8 over a 2 x 2 grid with claheClip.
 * dst = clamp(trunc(base8 + clip(D x detailGain, -50, 50)), 0, 255) in
 * single precision: no pixel moves more than 50 levels from base8. The
 * blur's one-pixel border keeps S, so it carries no detail. reserved is not
 * read.
 * State: advances the state of the tone mappings it calls exactly as direct
 * calls on S do; in 14-bit mode S may be re-centred by them after D is taken.
 * Outside the contract: width x height <= 0 does nothing; a NaN detailGain
 * (or an infinite one on zero detail) adds no detail; the tone mappings
 * apply their own rules to their input (see their comments).
 */
IRPROC_API void IDE_Kestin_BFDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t reserved, TiaoGuangParam param, int32_t* autoGainRef, int32_t agcMode, uint8_t useClahe);

/*
 * Detail enhancement over the BBHE mix and CLAHE, Y16 src to Y8 dst (both
 * width x height; dst fully written). src is smoothed over a windowSize x
 * windowSize window with the linear range weights of strength rangeSigma
 * (5..104; differences above 3 x strength weigh 0) into S with its window
 * flatness W (0..4096); D = S - (3 x 3 Gaussian blur of S, sigma 1.0),
 * clipped to +/-50. src is mapped by BBHE_MixTiaoGuangDll (param,
 * autoGainRef handed on) into base8, which ClaheMappingDll then equalises
 * over a claheTileGrid x claheTileGrid grid with claheClip (src measured
 * only). Gain g: detailGain unless it is 0.0 or -0.0 (a negative gain
 * inverts the detail); otherwise, from v = *autoGainRef, g = min(2.0 - v /
 * 2048, 1.5), raised to 0.5 unless above it (1.5 up to 1024, 1.0 at 2048,
 * 0.5 from 3072). dst = clamp(trunc(k x g x D + base8), 0, 255) in single
 * precision, k = (4096 - W) / 4096 + 1.0 (1.0 flat, 2.0 at strong edges).
 * State: advances the BBHE mix's state exactly as a direct call does (CLAHE
 * on a given base keeps none).
 * Preconditions: windowSize odd >= 1; the preconditions of the BBHE mix and
 * CLAHE (14-bit samples, claheTileGrid 1..min(width, height)).
 * Outside the contract: width x height <= 0 does nothing; windowSize as in
 * RemoveVecStripeNoise (nearest odd size); rangeSigma is clamped to 5..104;
 * a null autoGainRef where it would be read counts as 0 (g = 1.5); a NaN g
 * (or an infinite one on zero detail) adds no detail; the tone mappings
 * apply their own rules to the rest.
 */
IRPROC_API void IDE_MSR_BFDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t windowSize, TiaoGuangParam param, int32_t* autoGainRef);

/*
 * Laplacian detail enhancement steered by a range window, Y16 src to Y8 dst
 * (both width x height; dst fully written). src is mapped by
 * MixTiaoGuangDll (param) into base8; the later steps read src as that call
 * left it (in 14-bit mode a frame whose mean exceeds 24576 is re-centred in
 * place and stays so for the caller). The flatness W (0..4096) of a
 * windowSize x windowSize window with Gaussian range weights of sigma 50
 * and the trimmed 3 x 3 Laplacian D of LaplaceSharpenHighDll (radius 1,
 * gain 1; 0 on the one-pixel border), clipped to +/-32, give
 * dst = clamp(trunc((1 - W / 4096) x (g + g) x D + base8), 0, 255) in
 * double precision (g + g in single): no detail where the window is flat,
 * full at edges. g = detailGain if above 0, else the automatic detail gain
 * curve of *autoGainRef (0.4 + 0.002 v below 300, 1.0 up to 700, falling to
 * 0.5 at 1200 and to 0.4 at 3000). reserved is not read.
 * State: advances MixTiaoGuangDll's exactly as one direct call does.
 * Outside the contract: width x height <= 0 does nothing; an even or
 * non-positive windowSize becomes the nearest odd size; a null autoGainRef
 * where it would be read counts as 0 (g = 0.4); a NaN result adds no detail.
 */
IRPROC_API void IDE_Enhance_BiFilterDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t reserved, TiaoGuangParam param, int32_t* autoGainRef, int32_t windowSize);

/*
 * Laplacian detail enhancement with a uniform gain, Y16 src to Y8 dst (both
 * width x height; dst fully written). src is mapped by MixTiaoGuangDll
 * (param) into base8 (and, in 14-bit mode, possibly re-centred in place,
 * which the detail then sees); D is the trimmed Laplacian of
 * LaplaceSharpenHighDll over the square window of half-size radius (gain 1;
 * 0 in the margin of radius pixels), clipped to +/-32; dst = clamp(trunc(D
 * x g + base8), 0, 255) in single precision, g as in
 * IDE_Enhance_BiFilterDll. reserved is not read.
 * State: advances MixTiaoGuangDll's exactly as one direct call does.
 * Preconditions: radius >= 1.
 * Outside the contract: width x height <= 0 does nothing; radius < 1 adds no
 * detail (dst is the tone-mapped frame); a null autoGainRef where it would
 * be read counts as 0 (g = 0.4); a NaN result adds no detail.
 */
IRPROC_API void IDE_Enhance_LaplasDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t reserved, TiaoGuangParam param, int32_t* autoGainRef, int32_t radius);

/*
 * Gradient-steered detail enhancement, Y16 src to Y8 dst (both width x
 * height; dst fully written). src is mapped by BBHE_MixTiaoGuangDll (param,
 * autoGainRef handed on, not read here) into base8. L is the 3 x 3
 * Laplacian (8 c - neighbours) / 8 clamped to +/-50 and M the Sobel
 * magnitude (|vertical| + |horizontal|, at most 4095), both with edge rows
 * and columns repeated outward, with lower and upper the bins at which 1 %
 * of the magnitudes are reached from either end. Per pixel: t = (M - lower)
 * / (upper - lower + 1), limited to 0..1; s = 1 / (exp(-5 (t - 0.5)) + 1) +
 * 0.1 (0.176 on flat areas, 1.024 on the strongest edges; the exact
 * single/double rounding steps are fixed); v = trunc(s x detailGain x L) +
 * base8, held to at most 2 base8 and at least base8 / 2 (a zero base stays
 * 0). dst = v clamped to 0..255, or with showGain non-zero trunc(s x 255)
 * (44 on flat areas). reserved is not read.
 * State: advances the BBHE mix's state exactly as one direct call does.
 * Outside the contract: width x height <= 0 does nothing; a NaN detailGain
 * adds no detail and a product beyond the int32 range saturates (the hold
 * to half and twice the base applies as usual); the BBHE mix applies its
 * own rules to its input.
 */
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

/*
 * Multi-scale detail enhancement, Y16 src to Y8 dst (both width x height;
 * dst fully written). src is first smoothed IN PLACE over a windowSize x
 * windowSize window with Gaussian range weights of param.rangeSigma, pixel
 * by pixel in raster order (each window already holds the smoothed values
 * before it); the caller's frame stays smoothed. G1, G2 and G3 are Gaussian
 * blurs of the smoothed frame (size windowSize, sigma 1.0; 2 windowSize - 1,
 * sigma 2.0; 7, sigma 3.0; each keeps its border of size / 2 pixels), and
 * the bands fine = frame - G1, middle = G1 - G2 and coarse = G2 - G3 are
 * each clipped to +/-32. G1 is mapped to base8 as IDE_Kestin_BFDll maps its
 * base (agcMode, useClahe, autoGainRef; 2 x 2 CLAHE with claheClip), and
 * dst = clamp(trunc(((fine x gainFine + base8) + middle x gainMid) + coarse
 * x gainCoarse), 0, 255) in single precision, or with showDetail non-zero
 * the middle band viewed as (middle - min) x 255 / (max - min + 1).
 * windowSize 1 leaves src unchanged and only the coarse band adds detail.
 * State: advances the state of the tone mappings it calls exactly as direct
 * calls on G1 do (which in 14-bit mode may re-centre G1, after the bands are
 * taken).
 * Preconditions: windowSize 1, 3 or 5; rangeSigma >= 1.
 * Outside the contract: width x height <= 0 does nothing; an even or
 * non-positive windowSize becomes the nearest odd size and one above 5 is
 * held to 5 (the middle kernel must fit a 9 x 9 buffer); rangeSigma < 1
 * acts as 1; a NaN result adds no detail.
 */
IRPROC_API void IDE_MultiScaleEnhanceDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t windowSize, float gainFine, float gainMid, float gainCoarse, TiaoGuangParam param, int32_t* autoGainRef, uint8_t showDetail, int32_t agcMode, uint8_t useClahe);

/*
 * Two-band detail enhancement of an 8-bit image held one sample per 16-bit
 * word (image, width x height, values 0..255), replaced in place. G1 is the
 * 3 x 3 Gaussian blur (sigma 2.0) of image and G2 the 5 x 5 blur (sigma 2.0)
 * of G1; fine = image - G1 and middle = G1 - G2, each clipped to +/-32; the
 * base is the low 8 bits of each sample, equalised by ClaheMappingDll over
 * a 2 x 2 grid with claheClip when useClahe is non-zero (image only
 * measured). Each sample becomes clamp(trunc(base + clip(k x detailGain x
 * fine + middle x gainMid, -50, 50)), 0, 255) in single precision, with k =
 * (4096 - weightMap) / 4096 + 1.0 from the caller's flatness map (width x
 * height int32 on the 0..4096 scale, 4096 flat: k from 1.0 up to 2.0), so no
 * sample moves more than 50 levels from its base. With showDetail non-zero
 * the image shows the fine band, (fine - min) x 255 / (max - min + 1), and
 * weightMap is not read. The spare arguments are not read.
 * State: none of its own; CLAHE keeps none either.
 * Outside the contract: width x height <= 0 does nothing; a null weightMap
 * counts as flat everywhere (k = 1.0); map values outside 0..4096 follow the
 * formula (the +/-50 bound still holds); a NaN result leaves the base.
 */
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

/*
 * Range-weighted smoothing of a Y16 frame in place: each pixel becomes the
 * weighted mean (truncated) of its windowWidth x windowHeight window, each
 * sample weighing weight(min(|s - c|, 299)) against the centre c, with
 * weight(d) = 4096 exp(-d^2 / (2 rangeSigma^2)) + 0.5, truncated (2 sigma^2
 * a 32-bit integer, the quotient in double precision). There is no weight by
 * spatial distance. A window row outside the frame is replaced by the
 * centre's row and a column outside by the centre's column, so a border
 * pixel's own row and column weigh in several times. The window is always
 * read from the unfiltered frame.
 * image: width x height samples. rangeSigma: grey levels, >= 1.
 * windowWidth, windowHeight: odd, >= 1.
 * State: the weight table (differences 0..299), process-wide, built on the
 * first call and rebuilt whenever rangeSigma differs from that of its last
 * build. Per-call working memory: a result frame and a window-weight plane,
 * taken before the table changes.
 * Out of contract: rangeSigma 0 acts as 1 and a negative one as its
 * magnitude; for a |rangeSigma| of 32768 or more 2 sigma^2 is formed in 64
 * bits instead of overflowing; an even or non-positive window size becomes
 * the nearest valid odd size; a window of more than 2^64 / 65535^2 cells
 * (about 4.3e9, where the 64-bit sums could wrap) has its longer side
 * shortened to the largest odd size within that count. Window cells outside
 * the frame are counted, not visited, so a window far larger than the frame
 * costs no more than one of the frame's size. An empty frame returns at once without
 * building the table.
 */
IRPROC_API void BilateralFilterDll(uint16_t* image, int32_t width, int32_t height, int32_t rangeSigma, int32_t windowWidth, int32_t windowHeight);

/*
 * Self-guided filter of a 14-bit Y16 frame in place. The frame is stretched
 * to I in [0, 1] between its 2 % points lo and hi (the first grey level from
 * either end at which the running histogram count reaches (2 width height) /
 * 100), samples clamped to [lo, hi] first. With window sums (running sums in
 * double precision, down the columns and then along the rows, each window
 * clipped to the frame) N of ones, S1 of I and S2 of I^2, every pixel takes
 * m = S1 / N, var = S2 / N - m^2, a = var / (var + epsilon), b = m - m a and
 * q = I a + b, and becomes (hi - lo) q + lo in double precision, truncated
 * and clamped to [0, 65535]: flat windows move to their mean, edges keep
 * their values.
 * image: width x height samples below 16384. radius: the window is (2 radius
 * + 1)^2 pixels, width and height at least 2 radius + 1. epsilon: > 0, in
 * units of the normalised range squared; larger smooths more.
 * State: none. Per-call working memory: six double planes of the frame size
 * and the histogram.
 * Out of contract: a sample of 16384 or more is counted in the last
 * histogram bin (and clamped to hi); equal bounds (a flat frame, or one
 * whose central 96 % is one level) set every pixel to that bound, so a flat
 * frame comes back unchanged; a negative radius acts as 0; a frame narrower
 * or lower than the window uses the clipped window all the same; a NaN
 * result (epsilon 0 or NaN on a window without variance) is written as lo,
 * and infinite ones saturate.
 */
IRPROC_API void GuideFilter(uint16_t* image, int32_t width, int32_t height, int32_t radius, float epsilon);

/*
 * Non-local means of a Y16 or Y8 frame in place. Each pixel becomes the
 * weighted mean (truncated) of the candidates of its search window (rows y -
 * searchHeight / 2 .. y + searchHeight / 2, columns likewise, the pixel
 * itself included): the sum of the 32-bit products weight x candidate in
 * double precision over the 32-bit weight sum, the pixel's own sample for a
 * weight sum of 0. A candidate weighs by the patch distance D, the sum of
 * absolute differences between the (2 patchRadius + 1)^2 patches around it
 * and around the pixel; the frame's edge samples are repeated outward for
 * patches and candidates past an edge. patchRadius 0 compares the 2 x 2
 * patches of rows -1..0 and columns -1..0 (up and left of the centre) and
 * scales their distance by 9 / 4 (integer division). Weight: 0 if D >= 3
 * strength, else clamp(RangeWeightBase[s] - RangeWeightSlope[s] D, 0, 4096)
 * for the straight line of strength s = 5 (strength / 5).
 * The cost per pixel and candidate does not grow with the patch: each
 * offset's distances are formed from running column sums, giving the same
 * integers as the patch-by-patch sum.
 * mode: 8 = the frame is Y8 in image8 (results written as their low byte),
 * any other value = Y16 in image16; the other pointer is never touched.
 * searchWidth, searchHeight: odd, >= 1. patchRadius: >= 0. strength: 5..104.
 * State: none. Per-call working memory: a working copy, a padded copy and
 * the result, and column sums for each search offset.
 * Out of contract: strength is clamped to 5..104; a negative patchRadius
 * acts as 0 and one above 63 as 63; an even or non-positive search size
 * becomes the nearest valid odd size, and one above 255 becomes 255 (this
 * bounds the working memory and keeps the 32-bit weight sum from
 * overflowing); a null pointer for the frame that mode selects returns at
 * once; a side so long that the padded copy's side (the side plus twice the
 * half search size and the patch radius) exceeds 2^31 - 1 raises
 * std::length_error.
 */
IRPROC_API void NlMeansDll(uint8_t mode, uint16_t* image16, uint8_t* image8, int32_t width, int32_t height, int32_t searchWidth, int32_t searchHeight, int32_t patchRadius, int32_t strength);

/*
 * Non-local means as NlMeansDll, each pixel with its own strength s from an
 * adaptive strength map: weight 0 if D >= 3 s (so strength 0 leaves the
 * pixel as it was), else the straight line of strength s. The map: Sobel
 * edge levels e = min(|gx| + |gy|, 4095) (neighbourhood clamped into the
 * frame); the noise estimate, the mean absolute response of the
 * second-difference mask (-1 2 -1 / 2 -4 2 / -1 2 -1) over the interior
 * pixels with e below the flat threshold; then per pixel v = ((e - lo) /
 * (hi - lo + 1)) x (strengthGain x noise) in double precision, capped at
 * 100, raised to at least the noise and truncated. lo, hi and the flat
 * threshold are the 1 %, 99 % and 70 % edge levels of the previous call
 * (thresholds 0.01 n and 0.7 n truncated, 99 % = n - 1 %; a level 0 counts
 * as 1), so the map follows the video one call late.
 * mode, image16, image8, searchWidth, searchHeight, patchRadius: as for
 * NlMeansDll. strengthGain: gain from noise to strength. reserved: ignored.
 * State: the previous lower bound, upper bound and flat threshold,
 * process-wide: 0, 0 and 10 at load, replaced on every call (after they are
 * read).
 * Out of contract: as NlMeansDll for the sizes and pointers. No flat
 * interior pixel (or a frame without interior) gives noise 0, every
 * strength 0 and the frame unchanged. A noise estimate above 100 lifts
 * strengths above 100: those use the line of strength 100 with the cut-off
 * 3 s. The noise sum is formed in 64 bits; results equal those of a 32-bit
 * sum wherever that would not overflow.
 */
IRPROC_API void NlMeansDll_newest(uint8_t mode, uint16_t* image16, uint8_t* image8, int32_t width, int32_t height, int32_t searchWidth, int32_t searchHeight, int32_t patchRadius, int32_t strengthGain, int32_t reserved);

/*
 * Non-local means as NlMeansDll with Gaussian weights whose strength comes
 * from the caller's noise map: for the pixel's entry m, sigma = max(m /
 * 4096, 0.7) and h = min(max(sigma x strengthGain, 10), 100), in single
 * precision. Weight: 0 if (float)D >= 3 h, else 4096 exp(D^2 / (-2 h^2))
 * truncated, with D^2 a 32-bit integer, the divisor and the quotient in
 * single precision and the exponential and product in double. patchRadius 0
 * compares single samples.
 * showNoise non-zero with a Y16 frame: instead of the filtered frame, write
 * the removed noise n = input - filtered, stretched as (n - min) x 255 /
 * (max - min + 1) over the frame's smallest and largest n. With a Y8 frame
 * showNoise has no effect.
 * noiseMap: width x height entries in 1/4096 grey level.
 * Other parameters as NlMeansDll. State: none.
 * Out of contract: as NlMeansDll for the sizes and pointers; a null noiseMap
 * returns at once.
 */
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

/*
 * Bilinear digital zoom of the Y8 frame image (width x height), in place; the
 * frame keeps its size. The frame is resampled to newW = trunc(width x
 * scaleX) by newH = trunc(height x scaleY) (single precision; a factor above
 * 1 enlarges) and fitted back: along a factor >= 1 the resized image is
 * cropped around its centre, along a factor < 1 it is centred, and beyond it
 * the frame repeats its edge rows (or columns) when the other factor is
 * >= 1, or is 0 (black) when both factors are below 1. The offsets are
 * (newW - width) / 2 and (newH - height) / 2, truncated toward zero.
 * Resized pixel (x, y) samples the source at the fixed-point position
 * trunc((1024 x) / scaleX), trunc((1024 y) / scaleY) (1/1024 pixel, the
 * quotients in single precision; pixel centres are not offset): the four
 * samples around it mixed in 64-bit integer arithmetic, truncated; past the
 * last column or row only the other direction is interpolated (signed
 * quotient truncated toward zero), past both the nearest sample is taken.
 * No sample outside the frame is read. Only the part of the resized image
 * that the frame shows is computed (at most width x height pixels), with the
 * same bytes as resizing all of it. Keeps no state.
 * Outside the contract: width x height <= 0 does nothing; scaleX = scaleY
 * = 1 leaves the frame; so does a factor that is not a finite number above
 * 0 (0, negative, NaN, infinite), a factor so small that newW or newH is 0,
 * and a frame side or resized side above 2097152, where a fixed-point
 * coordinate would not fit 32 bits.
 */
IRPROC_API void bilinearResizeY8(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY);

/*
 * Bilinear resampling of a Y16 canvas of (2 width) x (2 height) samples in
 * place: image must hold 4 x width x height samples. The canvas is copied
 * (all of it when both factors are >= 1, otherwise only its first width x
 * height samples, the rest being 0) and output (x, y) is the bilinear sample
 * of that copy at trunc((2048 x) / scaleX), trunc((2048 y) / scaleY) (single
 * precision), with the formulas of bilinearResizeY8. With both factors >= 2
 * this enlarges the canvas by scaleX / 2, scaleY / 2 about its top-left
 * corner, and factor 2 reproduces it; for factors below 2 the positions run
 * past the canvas and every index is clamped into it when a sample is read
 * (past the last column or row is judged on the unclamped position), so the
 * far side repeats the canvas edge.
 * Returns at once, writing nothing, for scaleX = scaleY = 1 and for factors
 * on opposite sides of 1 (scaleY > 1 with scaleX < 1, or scaleY < 1 with
 * scaleX > 1).
 * Diagnostic dump: when the library is built with the CMake setting
 * IRPROC_RESIZE_DUMP_PATH (default empty: no dump), every call that
 * resamples appends the whole copied canvas (8 x width x height bytes, the
 * machine's byte order) to that file, opened with mode "ab+" (a relative path
 * is relative to the working directory at the call); nothing truncates it.
 * A file that cannot be opened is ignored.
 * Outside the contract: width x height <= 0 does nothing; a factor that is
 * not a finite number above 0 returns at once like the unit factors (and
 * writes no dump); so does a width or height above 524288, whose canvas
 * coordinates would not fit 32 bits. A position quotient beyond 32 bits
 * (factors far below 1) saturates and reads the clamped canvas edge.
 */
IRPROC_API void bilinearResizeY16(uint16_t* image, int32_t width, int32_t height, float scaleX, float scaleY);

/*
 * Bicubic digital zoom of the Y8 frame image (width x height), in place; the
 * frame keeps its size. Cubic convolution (a = -0.75), separable: resized
 * column x reads source columns i - 1 .. i + 2 with i = trunc(x width / newW)
 * (single precision) clamped to [1, width - 3], and a fraction of
 * (s - trunc(s)) x 1024 + 0.5 truncated (0 .. 1024, taken from the unclamped
 * position, so near the edges the taps sit shifted inward); rows likewise.
 * The kernel is tabulated at 1/1024 steps (single precision); the horizontal
 * pass and then the vertical pass sum their four products in single
 * precision in a fixed order, and the result is rounded (double precision,
 * + 0.5, truncated) and clamped to 0 .. 255. newW, newH and the fitting into
 * the frame are those of bilinearResizeY8 (centre crop, or centred with edge
 * copies or black). Only the part of the resized image that the frame shows
 * is computed, with the same bytes as resizing all of it.
 * State: the kernel table (built on the first call that zooms) and the
 * per-column and per-row source positions with the four sizes width, height,
 * newW and newH they were built for, rebuilt when one of those changes; four
 * working rows. Process-wide and unlocked.
 * Preconditions: width >= 4 and height >= 4.
 * Outside the contract: width x height <= 0 does nothing; a width or height
 * below 4 leaves the frame unchanged; factors as bilinearResizeY8 (unit,
 * non-finite, zero or negative factors, newW or newH of 0, a side above
 * 2097152: the frame is left unchanged). Such calls build no table.
 */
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

/* ------------------------------------------------------- irproc_ additions */

/*
 * What a host needs besides the routines: the limits of the static stores,
 * the library's version, a parameter record with usable defaults and a reset
 * of all stream state. These names start with irproc_ (IRPROC_ for the
 * constants).
 */

/* Frame-sized static stores hold this many entries (1280 x 1280, for
 * example): BadPixelDeTect, BtmRemoveBadPixel (counting its padded frame),
 * DeGuoGai, TimeNoiseFliterDll and NucBilIntensity return at once for a
 * larger frame. */
#define IRPROC_STORE_CAPACITY 1638400
/* Stores with one value per complete 16 x 16 block hold this many blocks;
 * a frame within IRPROC_STORE_CAPACITY never has more. */
#define IRPROC_BLOCK_STORE_CAPACITY 6400
/* DeGuoGai needs frames at least this wide. */
#define IRPROC_SHADING_MIN_WIDTH 20
/* NucBilIntensity needs frames at least this wide and this high. */
#define IRPROC_NUC_MIN_WIDTH 4
#define IRPROC_NUC_MIN_HEIGHT 2
/* Largest sample of 14-bit data (dataMode 1). */
#define IRPROC_14BIT_MAX 16383

/*
 * Puts every process-wide stream state of the library back to its value at
 * load: statistics, previous frames, learnt maps and masks, the loaded
 * shading template, cached weight tables, call counters. A host calls it
 * before it starts another recording, so that the next call of every
 * routine behaves as the first call in a fresh process. Like every call, it
 * must not overlap another call into the library.
 */
IRPROC_API void irproc_reset_state(void);

/*
 * The TiaoGuangParam the irproc program starts from: 14-bit data, 0.5 %
 * discarded at each end, linear stage anchored on the range centre,
 * automatic blend, own statistics, 256 levels, plateau 20, brightness and
 * contrast 50, gain limit 1.0, detail gain 0.1; the members only the
 * enhancement and BBHE exports read are claheClip 20 (per mille), rangeSigma 40,
 * adaptiveSplit 0, claheTileGrid 8, splitLevel 128, lowerPlateau and
 * upperPlateau 20. For 16-bit data set dataMode to 0.
 */
IRPROC_API TiaoGuangParam irproc_default_param(void);

/* The library's version, "MAJOR.MINOR.PATCH"; a static string. */
IRPROC_API const char* irproc_version(void);

/* Fixed point of the flat-field gain frames: 8192 = gain 1.0. */
#define IRPROC_FLAT_FIELD_GAIN_ONE 8192

/*
 * Two-point (flat-field) correction of the Y16 frame image (width x height),
 * in place, keeping its depth and level: every sample becomes
 * ((s - offset[i]) x gain[i]) >> 13 + level, clamped to [0, maxValue]. The
 * shift is arithmetic (it rounds toward minus infinity); gain is in the
 * fixed point 8192 = 1.0 of the N-bit reduction's correction frames. offset
 * is typically each pixel's temporal mean over a flat-field recording
 * (shutter closed), level that map's mean, so that the fixed pattern goes and
 * the frame keeps its level; gain (may be NULL: 1.0 everywhere) evens out the
 * pixels' responses, from a second recording at another temperature. maxValue
 * is the largest sample of the data (16383 for 14-bit, 65535 for 16-bit).
 * No state, no allocation, no frame-size limit of its own.
 * Outside the contract: width x height <= 0 (or beyond 32 bits), a NULL
 * image or offset does nothing; maxValue is clamped to 0..65535; the
 * difference and product are formed in 64 bits (identical to 32-bit
 * arithmetic wherever that does not overflow), so no level, gain or depth
 * overflows.
 */
IRPROC_API void irproc_flat_field(uint16_t* image, int32_t width, int32_t height, const uint16_t* offset,
                                  const uint16_t* gain, int32_t level, int32_t maxValue);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* IRPROC_H */
