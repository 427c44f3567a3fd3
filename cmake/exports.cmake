# The exports of libirproc, once: every function declared in include/irproc.h,
# in the header's order, with the source file that defines it in this tree
# (or `pending` while its routine has not landed) and the line that describes
# it in the README's export table. The linker's version script, the ABI check
# and the README table are all generated from this list.
#
# When a routine lands, its line changes from `pending` to its source file,
#   irproc_export(BBHE_Y8  pending  "...")  ->  irproc_export(BBHE_Y8  tonemap/bbhe_mapping.cpp  "...")
# and nothing else needs to list it by hand. Then
#   cmake --build build --target irproc_export_table
# (or cmake -DREADME=README.md -P cmake/export_table.cmake) rewrites the
# README's table; the test abi.readme_export_table says when it is stale.
#
#             export                               source file (or pending)             what it does
irproc_export(MixTiaoGuangDll                      tonemap/mixed_agc.cpp                "Y16 to Y8: blend of a linear stretch between the discard bounds and a plateau-limited histogram equalisation, optionally with the previous frame's statistics")
irproc_export(BBHE_Y8                              pending                              "bi-histogram equalisation to Y8")
irproc_export(BBHE_MixTiaoGuangDll                 pending                              "linear mapping blended with bi-histogram equalisation steered by edge spread")
irproc_export(BBHE_MixTiaoGuangDll5286             pending                              "variant of the above")
irproc_export(ClaheMappingDll                      pending                              "CLAHE over a tile grid")
irproc_export(LogEnhanceLinear                     pending                              "logarithmic local-contrast mapping")
irproc_export(ImgDeMean                            pending                              "input preparation: mean removal")
irproc_export(ImgPreProcess                        pending                              "input preparation of signed samples")
irproc_export(Mapping14to12                        pending                              "14-bit to 12-bit mapping")
irproc_export(NbitDeStripe                         pending                              "reduction to N bits with destriping")
irproc_export(NUCto10bitDeStripe                   pending                              "two-point NUC, reduction and destriping")
irproc_export(LaplaceSharpenDll                    pending                              "Laplacian sharpening")
irproc_export(LaplaceSharpenHighDll                pending                              "limited Laplacian detail plane")
irproc_export(LaplaceSharpenOrgDll                 pending                              "3x3 Laplacian sharpening")
irproc_export(IDE_Enhancement_BFDll                pending                              "range-filter detail enhancement")
irproc_export(IDE_Kestin_BFDll                     pending                              "range-filter detail enhancement over a chosen tone mapping")
irproc_export(IDE_MSR_BFDll                        pending                              "detail enhancement over BBHE mix and CLAHE")
irproc_export(IDE_Enhance_BiFilterDll              pending                              "Laplacian detail over a range-filtered base")
irproc_export(IDE_Enhance_LaplasDll                pending                              "Laplacian detail enhancement")
irproc_export(IDE_Enhancement_SobelDll             pending                              "gradient-steered detail enhancement")
irproc_export(IDEnhanceDll                         enhance/gaussian_detail_enhance.cpp  "AGC base plus Gaussian unsharp detail, blur and gain set by the scene's dynamic range")
irproc_export(IDEnhanceDll_GaussDll                enhance/gaussian_detail_enhance.cpp  "AGC base plus Gaussian unsharp detail, blur sigma and gain from the caller")
irproc_export(IDE_MultiScaleEnhanceDll             pending                              "multi-scale detail enhancement")
irproc_export(IDE_MSR_BFDll_Y8                     pending                              "multi-scale enhancement with a weight map")
irproc_export(BadPixelDeTect                       defect/spatial_bad_pixels.cpp        "marks pixels that differ from most of their 5x5 neighbourhood in the persistent defect mask and replaces every marked pixel by the median of its good neighbours, in place")
irproc_export(BtmRemoveBadPixel                    defect/temporal_bad_pixels.cpp       "replaces marked pixels by the median of their good 3x3 neighbours and, on moving scenes, learns persistent defects into the shared mask, in place")
irproc_export(DeGuoGai                             defect/shading_removal.cpp           "removes the scaled shape of a loaded shading template, strength estimated per frame and averaged over 80 frames")
irproc_export(BilateralFilterDll                   pending                              "range-weighted smoothing")
irproc_export(GuideFilter                          pending                              "self-guided filter")
irproc_export(NlMeansDll                           pending                              "non-local means")
irproc_export(NlMeansDll_newest                    pending                              "non-local means with adaptive strength")
irproc_export(NlMeans_EstNoiseDll                  pending                              "non-local means with a noise map")
irproc_export(TimeNoiseFliterDll                   stripe/temporal_noise_filter.cpp     "recursive temporal filter of Y16 video: blends each pixel with the previous output unless local motion lets the input through")
irproc_export(RemoveHorStripeNoise                 stripe/horizontal_stripes.cpp        "removes row offsets, averaged from the residuals of a vertical Gaussian range smoothing over flat pixels")
irproc_export(RemoveVecStripeNoise                 stripe/vertical_stripes.cpp          "column offset removal: per-column mean residual of flat pixels against an edge-preserving row smoothing")
irproc_export(RemoveVecStripeNoise10bit            stripe/vertical_stripes.cpp          "column offset removal for N-bit data, estimated from the upper half of the rows")
irproc_export(RemoveVecStripeNoiseByFourPart       stripe/vertical_stripes.cpp          "column offset removal from the flattest of four row bands, applied one call later")
irproc_export(RemoveVecStripeNoiseByFourPart10bit  stripe/vertical_stripes.cpp          "column offset removal for N-bit data from the flattest of four row bands")
irproc_export(RemoveVecStripeNoiseOneByOne         stripe/vertical_stripes.cpp          "per-pixel column offset removal over a vertical window, Gaussian range weights")
irproc_export(VexaDeStripe                         stripe/even_odd_columns.cpp          "lowers each even column by its mean offset against the odd neighbour over flat rows, with a running fallback")
irproc_export(bilinearResizeY8                     pending                              "bilinear zoom of Y8")
irproc_export(bilinearResizeY16                    pending                              "bilinear resampling of a Y16 canvas")
irproc_export(cubicResize                          pending                              "bicubic zoom of Y8")
irproc_export(NucBilIntensity                      nuc/scene_nuc.cpp                    "scene-based non-uniformity correction: per-pixel offset map learnt on moving scenes, applied in place")
