"""Runs one export of libirproc on a short synthetic stream, either through
the Python module or straight through the C library with ctypes, and saves
every result (the arrays the export wrote and the numbers it reported) to an
.npz file. Each run is a process of its own, so the library's stream state
starts fresh for both.

    export_runner.py module|ctypes EXPORT OUT.npz

The table CASES gives each export's C parameters in order. The module's
function of the same name takes the arrays and the named scalars, takes the
frame size from the array and returns what the export writes besides its
in-place arrays.
"""
import ctypes
import os
import sys

import numpy as np

FRAMES = 4
HEIGHT, WIDTH = 96, 112


def scene(index, dtype=np.uint16, top=16383):
    """A 14-bit thermal-like scene that moves between frames, with a few defects."""
    rng = np.random.default_rng(100 + index)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64)
    shift = 5.0 * index
    v = 6000 + 1500 * y / HEIGHT + 400 * x / WIDTH
    v += 2500 * np.exp(-(((x - 30 - shift) ** 2) + (y - 40) ** 2) / 300.0)
    v += 300 * np.sin((x + shift) * 0.35) * np.cos(y * 0.3)
    v += 40 * ((np.arange(WIDTH) * 7919) % 13 - 6)[None, :]  # column offsets
    v += rng.normal(0, 8, v.shape)
    f = np.clip(v, 0, top)
    f[10, 20] = top
    f[50, 70] = 0
    return np.ascontiguousarray(f.astype(dtype))


def y8_scene(index):
    return np.ascontiguousarray((scene(index) >> 6).astype(np.uint8))


def flatness(index):
    return np.full((HEIGHT, WIDTH), 4096, dtype=np.int32) - (np.arange(WIDTH, dtype=np.int32) % 4096)[None, :]


# Argument kinds: ("io16", name) a Y16 frame changed in place; ("io8", name)
# the same for Y8; ("io16x2", name) a Y16 canvas of twice the sides (the
# export's width and height are half of it); ("out8"|"out16"|"out32", name)
# a plane the export writes; ("in16"|"in_s16"|"in32", name, make) a plane it
# reads, make(frame index) -> array; "width", "height"; ("i", name, value)
# an integer (value may be a function of the frame index); ("f", name, value)
# a float; ("u8", name, value) an unsigned 8-bit value; ("i16", name, value);
# "param" the TiaoGuangParam; ("gainref", name) the int32 behind autoGainRef;
# ("count_out", name) an int32 the export sets (returned by the module);
# ("total", name) an int32 the export reads and updates (passed in and
# returned); ("stats5", name) five int32 written (returned after the frame);
# ("null", name) a pointer the export does not read; ("mode16",) the mode
# byte of the non-local means exports for a Y16 frame, ("nullimage8",) their
# unused Y8 pointer.
W, H, P = "width", "height", "param"
STRIPE = [("i", "strength", 60), ("i", "windowWidth", 7), ("i", "weightThreshold", 2048)]
NBIT = [("i", "bits", 10), ("i", "sampleStep", 1), ("i", "lowerPerMille", 5), ("i", "upperPerMille", 5),
        ("i", "contrast", 50), ("i", "brightness", 50), ("i", "strength", 60), ("i", "windowWidth", 7),
        ("i", "weightThreshold", 2048), ("i", "limit", 100)]
NL = [("mode16",), ("io16", "image16"), ("nullimage8",), W, H, ("i", "searchWidth", 7), ("i", "searchHeight", 7),
      ("i", "patchRadius", 1)]

CASES = {
    "MixTiaoGuangDll": [("io16", "src"), ("out8", "dst"), W, H, P],
    "BBHE_Y8": [("io16", "src"), ("out8", "dst"), W, H, P],
    "BBHE_MixTiaoGuangDll": [("io16", "src"), ("out8", "dst"), W, H, P, ("null5", "frameStats")],
    "BBHE_MixTiaoGuangDll5286": [("io16", "src"), ("out8", "dst"), W, H, P, ("stats5", "frameStats")],
    "ClaheMappingDll": [("io16", "src"), ("out8", "dst"), W, H, ("u8", "useDstAsBase", 0), ("i", "tileGrid", 4),
                        ("i", "clipPerMille", 20), P],
    "LogEnhanceLinear": [("io16", "src"), ("out8", "dst"), W, H],
    "ImgDeMean": [("in16", "src", scene), ("out16", "dst"), W, H],
    "ImgPreProcess": [("in_s16", "src", lambda i: (scene(i).astype(np.int32) - 8192).astype(np.int16)),
                      ("out16", "dst"), W, H],
    "Mapping14to12": [("in16", "src", scene), ("out16", "dst"), W, H, P],
    "NbitDeStripe": [("io16", "image"), W, H] + NBIT,
    "NUCto10bitDeStripe": [("io16", "image"), W, H,
                           ("in16", "nucOffset", lambda i: np.full((HEIGHT, WIDTH), 100, np.uint16)),
                           ("in16", "nucGain", lambda i: (8192 + (np.arange(HEIGHT * WIDTH) % 64)).astype(np.uint16).reshape(HEIGHT, WIDTH)),
                           ("i", "nucLevel", 200)] + NBIT,
    "LaplaceSharpenDll": [("io16", "image"), W, H, ("i", "radiusX", 1), ("i", "radiusY", 2), ("i", "gain", 3)],
    "LaplaceSharpenHighDll": [("in16", "image", scene), ("out32", "detail"), W, H, ("i", "radius", 2), ("i", "gain", 2)],
    "LaplaceSharpenOrgDll": [("io16", "image"), W, H, ("i", "gain", 2)],
    "IDE_Enhancement_BFDll": [("io16", "src"), ("out8", "dst"), W, H, ("i", "windowSize", 5), P,
                              ("gainref", "autoGainRef"), ("i", "rangeSigma", 40), ("i", "showDetail", 0)],
    "IDE_Kestin_BFDll": [("io16", "src"), ("out8", "dst"), W, H, ("i", "reserved", 0), P, ("gainref", "autoGainRef"),
                         ("i", "agcMode", 0), ("u8", "useClahe", 1)],
    "IDE_MSR_BFDll": [("io16", "src"), ("out8", "dst"), W, H, ("i", "windowSize", 5), P, ("gainref", "autoGainRef")],
    "IDE_Enhance_BiFilterDll": [("io16", "src"), ("out8", "dst"), W, H, ("i", "reserved", 0), P,
                                ("gainref", "autoGainRef"), ("i", "windowSize", 5)],
    "IDE_Enhance_LaplasDll": [("io16", "src"), ("out8", "dst"), W, H, ("i", "reserved", 0), P,
                              ("gainref", "autoGainRef"), ("i", "radius", 2)],
    "IDE_Enhancement_SobelDll": [("io16", "src"), ("out8", "dst"), W, H, P, ("gainref", "autoGainRef"),
                                 ("i", "reserved", 0), ("i", "showGain", 0)],
    "IDEnhanceDll": [("io16", "src"), ("out8", "dst"), W, H, ("i", "kernelSize", 5), P, ("gainref", "autoGainRef")],
    "IDEnhanceDll_GaussDll": [("io16", "src"), ("out8", "dst"), W, H, ("i", "kernelSize", 7), P,
                              ("gainref", "autoGainRef"), ("i", "sigmaTenths", 20)],
    "IDE_MultiScaleEnhanceDll": [("io16", "src"), ("out8", "dst"), W, H, ("i", "windowSize", 3), ("f", "gainFine", 1.5),
                                 ("f", "gainMid", 1.0), ("f", "gainCoarse", 0.5), P, ("gainref", "autoGainRef"),
                                 ("u8", "showDetail", 0), ("i", "agcMode", 0), ("u8", "useClahe", 0)],
    "IDE_MSR_BFDll_Y8": [("io16_8bit", "image"), ("i", "spare2", 0), W, H, ("i", "spare5", 0), ("i", "spare6", 0),
                         ("f", "gainMid", 1.25), ("i", "spare8", 0), P, ("i", "spare10", 0),
                         ("in32", "weightMap", flatness), ("i", "spare12", 0), ("i", "spare13", 0),
                         ("u8", "useClahe", 0), ("i", "showDetail", 0)],
    "BadPixelDeTect": [("io16", "image"), ("null", "reserved1"), W, H, ("null", "reserved2"),
                       ("i", "diffThreshold", 2000), ("count_out", "newDefectCount")],
    "BtmRemoveBadPixel": [("io16", "image"), W, H, ("i", "windowSize", 3), ("i", "scoreThreshold", 1),
                          ("total", "defectCount")],
    "DeGuoGai": [("io16", "image"), W, H, ("i", "loadTemplate", lambda i: 1 if i == 0 else 0),
                 ("in16", "shadingTemplate", lambda i: scene(99))],
    "BilateralFilterDll": [("io16", "image"), W, H, ("i", "rangeSigma", 30), ("i", "windowWidth", 5),
                           ("i", "windowHeight", 3)],
    "GuideFilter": [("io16", "image"), W, H, ("i", "radius", 2), ("f", "epsilon", 0.01)],
    "NlMeansDll": NL + [("i", "strength", 40)],
    "NlMeansDll_newest": NL + [("i", "strengthGain", 3), ("i", "reserved", 0)],
    "NlMeans_EstNoiseDll": NL + [("i", "strengthGain", 3), ("i", "showNoise", 0),
                                 ("in32", "noiseMap", lambda i: np.full((HEIGHT, WIDTH), 8 * 4096, np.int32))],
    "TimeNoiseFliterDll": [("io16", "image"), W, H, ("i", "sigma", 20), ("i", "reserved", 0)],
    "RemoveHorStripeNoise": [("io16", "image"), W, H, ("i", "sigma", 40), ("i", "windowHeight", 21),
                             ("i", "weightThreshold", 2048), ("i", "limit", 60)],
    "RemoveVecStripeNoise": [("io16", "image"), W, H] + STRIPE + [("i16", "limit", 250)],
    "RemoveVecStripeNoise10bit": [("io16", "image"), W, H] + STRIPE + [("i16", "limit", 250), ("i", "bits", 14)],
    "RemoveVecStripeNoiseByFourPart": [("io16", "image"), W, H] + STRIPE + [("i", "limit", 250)],
    "RemoveVecStripeNoiseByFourPart10bit": [("io16", "image"), W, H] + STRIPE + [("i", "limit", 250), ("i", "bits", 14)],
    "RemoveVecStripeNoiseOneByOne": [("io16", "image"), W, H, ("i", "sigma", 20), ("i", "windowWidth", 7),
                                     ("i", "weightThreshold", 2048), ("i", "limit", 100)],
    "VexaDeStripe": [("io16", "image"), W, H, ("i", "flatThreshold", 30), ("i", "maxOffset", 60)],
    "bilinearResizeY8": [("io8", "image"), W, H, ("f", "scaleX", 1.5), ("f", "scaleY", 1.25)],
    "bilinearResizeY16": [("io16x2", "image"), W, H, ("f", "scaleX", 2.5), ("f", "scaleY", 3.0)],
    "cubicResize": [("io8", "image"), W, H, ("f", "scaleX", 0.75), ("f", "scaleY", 1.5)],
    "NucBilIntensity": [("io16", "image"), W, H, ("i", "keepState", lambda i: 0 if i == 0 else 1)],
}


def value(arguments, index):
    v = arguments[2]
    return v(index) if callable(v) else v


def frame_for(kind, index):
    if kind == "io8":
        return y8_scene(index)
    if kind == "io16x2":
        return np.ascontiguousarray(np.kron(scene(index), np.ones((2, 2), np.uint16)))
    if kind == "io16_8bit":
        return (scene(index) >> 6).astype(np.uint16)
    return scene(index)


def tone_param(irproc_module):
    p = irproc_module.TiaoGuangParam(contrast=55, hePlateau=30)
    return p


def run_module(name, out):
    import irproc
    function = getattr(irproc, name)
    arguments = CASES[name]
    param = tone_param(irproc)
    results = {}
    total = 0
    for i in range(FRAMES):
        args, kwargs, inplace = [], {}, []
        for a in arguments:
            kind = a[0] if isinstance(a, tuple) else a
            if kind in ("io16", "io8", "io16x2", "io16_8bit"):
                f = frame_for(kind, i)
                args.append(f)
                inplace.append(f)
            elif kind in ("in16", "in_s16", "in32"):
                # the frame goes first, by position; further planes by name
                if args:
                    kwargs[a[1]] = a[2](i)
                else:
                    args.append(a[2](i))
            elif kind in ("i", "f", "u8", "i16"):
                kwargs[a[1]] = value(a, i)
            elif kind == "param":
                kwargs["param"] = param
            elif kind == "total":
                kwargs[a[1]] = total
        returned = function(*args, **kwargs)
        if not isinstance(returned, tuple):
            returned = (returned,)
        for k, f in enumerate(inplace):
            results["f%d_inplace%d" % (i, k)] = f
        for k, r in enumerate(returned):
            if r is None:
                continue
            if any(a[0] == "total" for a in arguments if isinstance(a, tuple)):
                total = r
            results["f%d_out%d" % (i, k)] = np.asarray(r)
    np.savez(out, **results)


class Param(ctypes.Structure):
    pass


def run_ctypes(name, out):
    import irproc  # only for the record's members and defaults
    member_types = {"upperDiscard": ctypes.c_float, "lowerDiscard": ctypes.c_float, "detailGain": ctypes.c_float}
    Param._fields_ = [(m, member_types.get(m, ctypes.c_int32)) for m in irproc.TiaoGuangParam.members]
    lib = ctypes.CDLL(os.environ["IRPROC_LIBRARY"])
    function = getattr(lib, name)
    function.restype = None
    arguments = CASES[name]
    p = tone_param(irproc)
    param = Param(*[getattr(p, m) for m in irproc.TiaoGuangParam.members])
    results = {}
    total = ctypes.c_int32(0)

    def ptr(array, ctype):
        return array.ctypes.data_as(ctypes.POINTER(ctype))

    for i in range(FRAMES):
        args, inplace, outs, keep = [], [], [], []
        shape = (HEIGHT, WIDTH)
        count = ctypes.c_int32(-1)
        gainref = ctypes.c_int32(0)
        stats = (ctypes.c_int32 * 5)()
        for a in arguments:
            kind = a[0] if isinstance(a, tuple) else a
            if kind in ("io16", "io8", "io16x2", "io16_8bit"):
                f = frame_for(kind, i)
                inplace.append(f)
                args.append(ptr(f, ctypes.c_uint8 if kind == "io8" else ctypes.c_uint16))
            elif kind in ("out8", "out16", "out32"):
                o = np.zeros(shape, {"out8": np.uint8, "out16": np.uint16, "out32": np.int32}[kind])
                outs.append(o)
                args.append(o.ctypes.data_as(ctypes.c_void_p))
            elif kind in ("in16", "in_s16", "in32"):
                arr = a[2](i)
                keep.append(arr)
                args.append(arr.ctypes.data_as(ctypes.c_void_p))
            elif kind == "width":
                args.append(ctypes.c_int32(WIDTH))
            elif kind == "height":
                args.append(ctypes.c_int32(HEIGHT))
            elif kind == "i":
                args.append(ctypes.c_int32(value(a, i)))
            elif kind == "i16":
                args.append(ctypes.c_int16(value(a, i)))
            elif kind == "u8":
                args.append(ctypes.c_uint8(value(a, i)))
            elif kind == "f":
                args.append(ctypes.c_float(value(a, i)))
            elif kind == "param":
                args.append(param)
            elif kind == "gainref":
                args.append(ctypes.byref(gainref))
            elif kind == "count_out":
                args.append(ctypes.byref(count))
            elif kind == "total":
                args.append(ctypes.byref(total))
            elif kind in ("stats5", "null5"):
                args.append(stats)
            elif kind in ("null", "nullimage8"):
                args.append(None)
            elif kind == "mode16":
                args.append(ctypes.c_uint8(16))
        function(*args)
        for k, f in enumerate(inplace):
            results["f%d_inplace%d" % (i, k)] = f
        returned = list(outs)
        if any(isinstance(a, tuple) and a[0] == "count_out" for a in arguments):
            returned.append(np.asarray(count.value))
        if any(isinstance(a, tuple) and a[0] == "total" for a in arguments):
            returned.append(np.asarray(total.value))
        if any(isinstance(a, tuple) and a[0] == "stats5" for a in arguments):
            returned.append(np.asarray(list(stats)))
        for k, r in enumerate(returned):
            results["f%d_out%d" % (i, k)] = r
    np.savez(out, **results)


if __name__ == "__main__":
    mode, export, out = sys.argv[1:4]
    (run_module if mode == "module" else run_ctypes)(export, out)
