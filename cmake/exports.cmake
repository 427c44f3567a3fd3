# The exports of libirproc, once: every function declared in include/irproc.h,
# in the header's order, with the source file that defines it in this tree
# (or `pending` while its routine has not landed) and the line that describes
# it in the README's export table. The linker's version script, the ABI check
# and the README table are all generated from this list.
#
# When a routine lands, its line changes from `pending` to its source file,
#   irproc_export(Name  pending  "...")  ->  irproc_export(Name  tonemap/<file>.cpp  "...")
# and nothing else needs to list it by hand. Then
#   cmake --build build --target irproc_export_table
# (or cmake -DREADME=README.md -P cmake/export_table.cmake) rewrites the
# README's table; the test abi.readme_export_table says when it is stale.
#
#             export                               source file (or pending)               what it does
irproc_export(MixTiaoGuangDll                      tonemap/mixed_agc.cpp                  "Y16 to Y8: blend of a linear stretch between the discard bounds and a plateau-limited histogram equalisation, optionally with the previous frame's statistics")
irproc_export(BBHE_Y8                              tonemap/bi_histogram_equalize.cpp      "Y16 to Y8: bi-histogram equalisation split at the frame mean, each half clipped at its own plateau and spread over its own band of levels")
irproc_export(BBHE_MixTiaoGuangDll                 tonemap/bbhe_mixed_agc.cpp             "Y16 to Y8: linear stretch blended with a bi-histogram equalisation, the weight following the frame's smoothed edge spread; adaptive split level and gain cap")
irproc_export(BBHE_MixTiaoGuangDll5286             tonemap/bbhe_mixed_agc.cpp             "the same over the non-zero samples, edge spread from a fixed window, reporting range, bounds, mean and mean output level")
irproc_export(ClaheMappingDll                      tonemap/clahe_mapping.cpp              "Y8 to Y8: contrast-limited adaptive equalisation over a tile grid of a given base (or of a `MixTiaoGuangDll` mapping), blended with the base by the frame's dynamic range")
irproc_export(LogEnhanceLinear                     tonemap/log_enhance.cpp                "Y16 to Y8: linear compaction of the grey scale (discarded ends, sparse levels squeezed out), lift of dark scenes, and a table of local tone curves indexed by the pixel and the mean of its 3x3 neighbourhood")
irproc_export(ImgDeMean                            tonemap/input_preparation.cpp          "input preparation: moves the frame mean to 8192, clamped to 14 bits")
irproc_export(ImgPreProcess                        tonemap/input_preparation.cpp          "input preparation: signed 16-bit samples moved to unsigned (+32768)")
irproc_export(Mapping14to12                        tonemap/input_preparation.cpp          "14-bit to 12-bit linear mapping between discard bounds, the frame mean at the brightness (BBHE statistics)")
irproc_export(NbitDeStripe                         tonemap/nbit_reduction.cpp             "14-bit to N-bit linear mapping with statistics on a subsampled grid, then column offset removal (`RemoveVecStripeNoise10bit`)")
irproc_export(NUCto10bitDeStripe                   tonemap/nbit_reduction.cpp             "two-point non-uniformity correction from offset and gain frames, mean moved to 8192, then as `NbitDeStripe`")
irproc_export(LaplaceSharpenDll                    enhance/laplace_sharpen.cpp            "sharpens a Y16 frame in place against the trimmed mean of a rectangular window (largest and smallest neighbour left out), step clipped to +-32")
irproc_export(LaplaceSharpenHighDll                enhance/laplace_sharpen.cpp            "trimmed Laplacian of every interior pixel, clipped to +-32 and scaled by the gain, into a 32-bit detail plane")
irproc_export(LaplaceSharpenOrgDll                 enhance/laplace_sharpen.cpp            "sharpens a Y16 frame in place with the plain 3x3 Laplacian, clipped to +-32 and scaled by the gain again")
irproc_export(IDE_Enhancement_BFDll                enhance/range_detail_enhance.cpp       "AGC of a Gaussian-range smoothed base plus the clipped source detail, boosted at edges (or a view of the detail)")
irproc_export(IDE_Kestin_BFDll                     enhance/range_detail_enhance.cpp       "5x5 Gaussian-range smoothed base mapped by a chosen AGC (optionally CLAHE) plus its fine detail, at most +-50 levels")
irproc_export(IDE_MSR_BFDll                        enhance/range_detail_enhance.cpp       "BBHE mix and CLAHE of the frame plus the detail of a linear-range smoothing, gain fixed or from the caller's reference, boosted at edges")
irproc_export(IDE_Enhance_BiFilterDll              enhance/laplacian_detail_enhance.cpp   "AGC plus the trimmed 3x3 Laplacian, weighted by the structure of a Gaussian-range window (none on flat windows)")
irproc_export(IDE_Enhance_LaplasDll                enhance/laplacian_detail_enhance.cpp   "AGC plus the trimmed Laplacian detail with a uniform gain")
irproc_export(IDE_Enhancement_SobelDll             enhance/laplacian_detail_enhance.cpp   "BBHE mix plus the 3x3 Laplacian with a gain rising with the Sobel gradient, held between half and twice the base")
irproc_export(IDEnhanceDll                         enhance/gaussian_detail_enhance.cpp    "AGC base plus Gaussian unsharp detail, blur and gain set by the scene's dynamic range")
irproc_export(IDEnhanceDll_GaussDll                enhance/gaussian_detail_enhance.cpp    "AGC base plus Gaussian unsharp detail, blur sigma and gain from the caller")
irproc_export(IDE_MultiScaleEnhanceDll             enhance/multiscale_detail_enhance.cpp  "smooths the frame in place, maps the finest blur by a chosen AGC and adds fine, middle and coarse bands with their gains")
irproc_export(IDE_MSR_BFDll_Y8                     enhance/multiscale_detail_enhance.cpp  "adds fine and middle bands to an 8-bit image, the fine gain raised where the caller's flatness map shows structure")
irproc_export(BadPixelDeTect                       defect/spatial_bad_pixels.cpp          "marks pixels that differ from most of their 5x5 neighbourhood in the persistent defect mask and replaces every marked pixel by the median of its good neighbours, in place")
irproc_export(BtmRemoveBadPixel                    defect/temporal_bad_pixels.cpp         "replaces marked pixels by the median of their good 3x3 neighbours and, on moving scenes, learns persistent defects into the shared mask, in place")
irproc_export(DeGuoGai                             defect/shading_removal.cpp             "removes the scaled shape of a loaded shading template, strength estimated per frame and averaged over 80 frames")
irproc_export(BilateralFilterDll                   denoise/range_filter.cpp               "Gaussian range-weighted window mean of a Y16 frame (no spatial weight), in place; table rebuilt when sigma changes")
irproc_export(GuideFilter                          denoise/guided_filter.cpp              "self-guided filter of a 14-bit frame, normalised between its 2 % points, in place")
irproc_export(NlMeansDll                           denoise/nl_means.cpp                   "non-local means of a Y16 or Y8 frame with the straight weight line of one strength, in place")
irproc_export(NlMeansDll_newest                    denoise/nl_means.cpp                   "non-local means with per-pixel strengths from edge levels and a flat-area noise estimate, one call behind")
irproc_export(NlMeans_EstNoiseDll                  denoise/nl_means.cpp                   "non-local means with Gaussian weights set by a caller's noise map; can write the removed noise instead")
irproc_export(TimeNoiseFliterDll                   stripe/temporal_noise_filter.cpp       "recursive temporal filter of Y16 video: blends each pixel with the previous output unless local motion lets the input through")
irproc_export(RemoveHorStripeNoise                 stripe/horizontal_stripes.cpp          "removes row offsets, averaged from the residuals of a vertical Gaussian range smoothing over flat pixels")
irproc_export(RemoveVecStripeNoise                 stripe/vertical_stripes.cpp            "column offset removal: per-column mean residual of flat pixels against an edge-preserving row smoothing")
irproc_export(RemoveVecStripeNoise10bit            stripe/vertical_stripes.cpp            "column offset removal for N-bit data, estimated from the upper half of the rows")
irproc_export(RemoveVecStripeNoiseByFourPart       stripe/vertical_stripes.cpp            "column offset removal from the flattest of four row bands, applied one call later")
irproc_export(RemoveVecStripeNoiseByFourPart10bit  stripe/vertical_stripes.cpp            "column offset removal for N-bit data from the flattest of four row bands")
irproc_export(RemoveVecStripeNoiseOneByOne         stripe/vertical_stripes.cpp            "per-pixel column offset removal over a vertical window, Gaussian range weights")
irproc_export(VexaDeStripe                         stripe/even_odd_columns.cpp            "lowers each even column by its mean offset against the odd neighbour over flat rows, with a running fallback")
irproc_export(bilinearResizeY8                     resample/bilinear_resize.cpp           "bilinear digital zoom of a Y8 frame that keeps its size: centre crop of the enlarged image, or the reduced image centred with edge copies or black")
irproc_export(bilinearResizeY16                    resample/bilinear_resize.cpp           "bilinear resampling of a Y16 canvas of twice the width and height about its top-left corner, with an optional diagnostic dump (off by default)")
irproc_export(cubicResize                          resample/cubic_resize.cpp              "bicubic (cubic convolution) digital zoom of a Y8 frame that keeps its size, fitted as `bilinearResizeY8`")
irproc_export(NucBilIntensity                      nuc/scene_nuc.cpp                      "scene-based non-uniformity correction: per-pixel offset map learnt on moving scenes, applied in place")
# The library's own additions (the irproc_ section of the header).
irproc_export(irproc_reset_state                   frame/library_state.cpp                "puts every routine's stream state back to its value at load")
irproc_export(irproc_default_param                 frame/library_state.cpp                "the `TiaoGuangParam` with the `irproc` program's defaults")
irproc_export(irproc_version                       frame/library_state.cpp                "the library's version")
irproc_export(irproc_flat_field                    nuc/flat_field.cpp                     "two-point (flat-field) correction by offset and gain frames, keeping the frame's depth and level")
