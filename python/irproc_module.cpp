// The Python module irproc: one function per export of libirproc on numpy
// arrays, the TiaoGuangParam record as a class, and the irproc program's
// chains of stages (irproc.Chain, irproc.stages()).
//
// Arrays are checked before any call: the dtype must be exactly the
// sample type (TypeError otherwise), the array 2-D, C-contiguous and, where
// the export writes it, writable (ValueError otherwise); the frame size is
// the array's shape (rows = height, columns = width). Every library call runs
// with the GIL released and under one module-wide lock, so Python threads
// may call the module at any time and the library still sees one call at a
// time (its state is process-wide and unlocked).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "chain_runner.h"
#include "irproc.h"

namespace py = pybind11;

// The 44 exports. Each is referenced weakly: the module loads with any
// build of the library, and an export the build lacks has a null address
// and raises NotImplementedError when called.
#define IRPROC_EXPORTS(X)                                                                                      \
    X(MixTiaoGuangDll) X(BBHE_Y8) X(BBHE_MixTiaoGuangDll) X(BBHE_MixTiaoGuangDll5286) X(ClaheMappingDll)     \
    X(LogEnhanceLinear) X(ImgDeMean) X(ImgPreProcess) X(Mapping14to12) X(NbitDeStripe) X(NUCto10bitDeStripe) \
    X(LaplaceSharpenDll) X(LaplaceSharpenHighDll) X(LaplaceSharpenOrgDll) X(IDE_Enhancement_BFDll)            \
    X(IDE_Kestin_BFDll) X(IDE_MSR_BFDll) X(IDE_Enhance_BiFilterDll) X(IDE_Enhance_LaplasDll)                   \
    X(IDE_Enhancement_SobelDll) X(IDEnhanceDll) X(IDEnhanceDll_GaussDll) X(IDE_MultiScaleEnhanceDll)           \
    X(IDE_MSR_BFDll_Y8) X(BadPixelDeTect) X(BtmRemoveBadPixel) X(DeGuoGai) X(BilateralFilterDll)             \
    X(GuideFilter) X(NlMeansDll) X(NlMeansDll_newest) X(NlMeans_EstNoiseDll) X(TimeNoiseFliterDll)            \
    X(RemoveHorStripeNoise) X(RemoveVecStripeNoise) X(RemoveVecStripeNoise10bit)                              \
    X(RemoveVecStripeNoiseByFourPart) X(RemoveVecStripeNoiseByFourPart10bit) X(RemoveVecStripeNoiseOneByOne)  \
    X(VexaDeStripe) X(bilinearResizeY8) X(bilinearResizeY16) X(cubicResize) X(NucBilIntensity)

// _Pragma takes one string literal, so #text has to turn the words into a string. Going through a
// second macro lets name be filled in first: IRPROC_WEAK(GuideFilter) becomes _Pragma("weak
// GuideFilter").
#define IRPROC_PRAGMA(text) _Pragma(#text)
#define IRPROC_WEAK(name) IRPROC_PRAGMA(weak name)
// The same list is expanded again at module initialisation to fill _available, so a name added to
// it gets both its weak reference and its entry there. The Python function itself is bound by hand
// in one of the Bind functions below.
IRPROC_EXPORTS(IRPROC_WEAK)
#undef IRPROC_WEAK

namespace {

using irproc_frontend::ChainError;
using irproc_frontend::ChainRunner;

// ------------------------------------------------------------ calling the library

std::mutex& LibraryLock() {
    // A function-local static is built on first use, and C++ guarantees that only one thread
    // builds it. Whatever enters CallLibrary shares this one mutex, whichever export or chain it
    // runs.
    static std::mutex lock;
    return lock;
}

// Runs body (which calls the library) without the GIL and under the lock.
template <class Body>
void CallLibrary(Body&& body) {
    // The GIL is given up before the mutex is awaited. Were the order reversed, a thread could
    // wait for the GIL while holding the mutex that the GIL's owner is waiting for. Destructors
    // run in reverse, so the mutex is free before the GIL is taken back, also when body throws.
    // Since body runs without the GIL, it must not create, release or raise Python objects.
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> hold(LibraryLock());
    body();
}

// Turns a null weak address into a Python exception. It sets the Python error state, so it needs
// the GIL and must run before CallLibrary. Each binding calls it first, which means a missing
// export is reported as NotImplementedError even when the arrays passed are wrong as well.
template <class F>
void NeedExport(F* function, const char* name) {
    if (function == nullptr) {
        const std::string message = std::string(name) + ": not provided by this build of libirproc";
        PyErr_SetString(PyExc_NotImplementedError, message.c_str());
        throw py::error_already_set();
    }
}

// Python float to single precision as numpy.float32 converts it: a finite
// value beyond the float range becomes an infinity (a plain conversion
// would be undefined), NaN stays NaN.
float ToSingle(double v) {
    // FLT_MAX is 2^128 - 2^104, so limit is 2^128 - 2^103, which a double holds exactly. Rounding
    // to nearest, with ties to even, sends that midpoint itself up to infinity, hence >= and not
    // >.
    const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);  // halfway to the next power
    if (v >= limit) return std::numeric_limits<float>::infinity();
    if (v <= -limit) return -std::numeric_limits<float>::infinity();
    // Between FLT_MAX and the midpoint the nearest float is FLT_MAX, and it is returned by hand
    // because casting a double beyond the float range is undefined. NaN fails all four comparisons
    // and reaches the cast, as do ordinary values.
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

// ------------------------------------------------------------ array checks

template <class T>
const char* DtypeName();
// The general template has no definition, so using CheckFrame with a sample type not listed here
// fails at link time instead of printing a wrong name. The spelling must be numpy's, because the
// error text offers it as .astype(numpy.uint16).
template <> const char* DtypeName<uint16_t>() { return "uint16"; }
template <> const char* DtypeName<uint8_t>() { return "uint8"; }
template <> const char* DtypeName<int16_t>() { return "int16"; }
template <> const char* DtypeName<int32_t>() { return "int32"; }

// A checked view of a 2-D numpy array of samples T.
template <class T>
struct Frame {
    // Holds a reference to the numpy object, so the buffer is not freed by another Python thread
    // while the library works on it without the GIL.
    py::array array;
    int32_t width = 0;
    int32_t height = 0;
    // For planes checked with writes set: pybind11's mutable_data throws on a read-only array.
    // Inputs checked without it must be reached through cdata.
    T* data() { return static_cast<T*>(array.mutable_data()); }
    const T* cdata() const { return static_cast<const T*>(array.data()); }
};

std::string Described(const py::handle& object) {
    return py::str(py::type::of(object).attr("__name__")).cast<std::string>();
}

// Checks object as the frame argument `name` of `function`: exactly dtype
// T, 2-D, C-contiguous, sides within int32, writable when the export
// writes it.
template <class T>
Frame<T> CheckFrame(const py::object& object, const char* function, const char* name, bool writes) {
    const std::string what = std::string(function) + ": " + name;
    // This test has to come first: reinterpret_borrow below takes the object as an array without
    // looking at it.
    if (!py::isinstance<py::array>(object)) {
        throw py::type_error(what + " must be a numpy array of dtype " + DtypeName<T>() + ", not " +
                             Described(object));
    }
    Frame<T> f;
    f.array = py::reinterpret_borrow<py::array>(object);
    // Tests the dtype without converting. A converted copy would take the export's in-place
    // changes and then be thrown away, so the caller would see no effect. A uint16 array in
    // foreign byte order is refused as well.
    if (!py::isinstance<py::array_t<T>>(object)) {  // the same type in host byte order
        throw py::type_error(what + " must have dtype " + DtypeName<T>() + ", not " +
                             py::str(f.array.dtype()).cast<std::string>() + " (convert it with .astype(numpy." +
                             DtypeName<T>() + "))");
    }
    if (f.array.ndim() != 2) {
        throw py::value_error(what + " must be 2-D (rows, columns), not " + std::to_string(f.array.ndim()) + "-D");
    }
    // The exports receive a pointer, a width and a height but no row stride, so rows must follow
    // one another without gaps. A transposed view or a slice such as a[:, ::2] fails here.
    if (!(f.array.flags() & py::array::c_style)) {
        throw py::value_error(what + " must be C-contiguous (use numpy.ascontiguousarray)");
    }
    if (writes && !f.array.writeable()) {
        throw py::value_error(what + " is read-only, but " + function + " writes it (pass a writable copy)");
    }
    const py::ssize_t rows = f.array.shape(0), columns = f.array.shape(1);
    if (rows > std::numeric_limits<int32_t>::max() || columns > std::numeric_limits<int32_t>::max()) {
        throw py::value_error(what + " has a side beyond 2147483647 samples");
    }
    // Numpy's first axis is the rows: an array of shape (512, 640) gives height 512 and width 640.
    // The casts lose nothing after the check above.
    f.height = static_cast<int32_t>(rows);
    f.width = static_cast<int32_t>(columns);
    return f;
}

// A second plane of the export that must have the frame's shape.
template <class T, class U>
Frame<T> CheckPlane(const py::object& object, const char* function, const char* name, bool writes,
                    const Frame<U>& frame) {
    // Dtype, layout and writability go through CheckFrame before the shapes are compared. The
    // exports get one width and height for all their planes, so a smaller second plane would be
    // read or written past its end.
    Frame<T> f = CheckFrame<T>(object, function, name, writes);
    if (f.width != frame.width || f.height != frame.height) {
        throw py::value_error(std::string(function) + ": " + name + " must have the frame's shape (" +
                              std::to_string(frame.height) + ", " + std::to_string(frame.width) + "), not (" +
                              std::to_string(f.height) + ", " + std::to_string(f.width) + ")");
    }
    return f;
}

// A new zeroed array of the frame's shape.
template <class T, class U>
py::array_t<T> NewLike(const Frame<U>& frame) {
    py::array_t<T> out({static_cast<py::ssize_t>(frame.height), static_cast<py::ssize_t>(frame.width)});
    // pybind11 leaves a new array's memory uninitialised. The fill makes samples that an export
    // does not write come back as 0 rather than as leftover memory.
    std::fill_n(out.mutable_data(), out.size(), T{0});
    return out;
}

using Y16 = Frame<uint16_t>;
using Param = TiaoGuangParam;

// --------------------------------------------------------------- TiaoGuangParam

// Member accessors of the class; floats go through ToSingle.
template <int32_t TiaoGuangParam::*Member>
void IntMember(py::class_<TiaoGuangParam>& c, const char* name, const char* doc) {
    // The member is a template argument, so each instantiation has its own getter and setter with
    // nothing to capture. pybind11 converts the assigned value and raises TypeError for a float or
    // for an integer outside int32.
    c.def_property(name, [](const TiaoGuangParam& p) { return p.*Member; },
                   [](TiaoGuangParam& p, int32_t v) { p.*Member = v; }, doc);
}
template <float TiaoGuangParam::*Member>
void FloatMember(py::class_<TiaoGuangParam>& c, const char* name, const char* doc) {
    // The getter widens the stored float, so a value may not read back as it was written: 0.1
    // comes back as 0.10000000149011612. Assigning 1e39 stores infinity.
    c.def_property(name, [](const TiaoGuangParam& p) { return static_cast<double>(p.*Member); },
                   [](TiaoGuangParam& p, double v) { p.*Member = ToSingle(v); }, doc);
}

// One row per bound member. The name serves the keyword check in the constructor, the members list
// and the repr, where it is looked up as an attribute; it must therefore equal the name given to
// IntMember or FloatMember below.
struct MemberDoc {
    const char* name;
    bool real;
    const char* doc;
};

// The members in record order, as irproc.h describes them.
const MemberDoc ParamMembers[] = {
    {"dataMode", false, "1 = 14-bit samples (0..16383), 0 = 16-bit samples"},
    {"upperDiscard", true, "share ignored at the bright end (percent; per mille for the BBHE statistics)"},
    {"lowerDiscard", true, "the same at the dark end"},
    {"linearAnchor", false, "1 = range centre, 0 = frame mean goes to the target brightness; other = no offset"},
    {"mixMode", false, "0 = linear only, 1 = equalised only, other = automatic blend"},
    {"usePrevStats", false, "1 = map with the previous frame's statistics"},
    {"outLevels", false, "output grey levels, 1..256"},
    {"hePlateau", false, "per-bin clip limit before equalisation, >= 1"},
    {"brightness", false, "target brightness in percent, 50 = mid-grey"},
    {"contrast", false, "contrast in percent, 50 = useful range over all levels"},
    {"maxGain", false, "linear gain limit in hundredths (100 = 1.0)"},
    {"detailGain", true, "detail gain of the detail-enhancement exports"},
    {"claheClip", false, "CLAHE clip limit handed on by the detail-enhancement exports"},
    {"rangeSigma", false, "edge-stop parameter of the base smoothing"},
    {"adaptiveSplit", false, "BBHE mix: non-zero = split level and gain cap adapt to the scene"},
    {"claheTileGrid", false, "CLAHE tile grid handed on by one detail-enhancement export"},
    {"splitLevel", false, "bi-histogram equalisation: output level where the halves meet"},
    {"lowerPlateau", false, "bi-histogram equalisation: clip limit below the split"},
    {"upperPlateau", false, "bi-histogram equalisation: clip limit above the split"},
};

void BindParam(py::module_& m) {
    py::class_<TiaoGuangParam> c(m, "TiaoGuangParam",
                                 "Parameter record of the tone-mapping and detail-enhancement exports (passed by "
                                 "value). TiaoGuangParam() holds the irproc program's defaults; any member can be "
                                 "given as a keyword, e.g. TiaoGuangParam(dataMode=0, contrast=60). Floats are "
                                 "stored in single precision.");
    c.def(py::init([](const py::kwargs& kwargs) {
              // The defaults are the starting point, so keywords change only what they name.
              // py::cast copies p into a Python object, and from then on that copy is the one
              // being edited.
              TiaoGuangParam p = irproc_frontend::DefaultToneParam();
              py::object self = py::cast(p);
              for (const auto& item : kwargs) {
                  const std::string key = item.first.cast<std::string>();
                  bool known = false;
                  for (const MemberDoc& d : ParamMembers) known = known || key == d.name;
                  // An unknown keyword gets TypeError, as a Python function would give. Left to
                  // the assignment below, it would surface as AttributeError.
                  if (!known) throw py::type_error("TiaoGuangParam has no member '" + key + "'");
                  // Assigning through the attribute reuses the property setters, with their type
                  // checks and the ToSingle conversion. For dataMode=0, contrast=60 the two
                  // setters run in turn and the other members keep their defaults.
                  self.attr(item.first) = item.second;
              }
              return self.cast<TiaoGuangParam>();
          }),
          "TiaoGuangParam(**members): the program's defaults, with the members given changed.");
    // The indices tie each binding to its row by position only. A row inserted in ParamMembers
    // shifts every later index, and the compiler would not notice that the docs had moved to other
    // members.
    IntMember<&TiaoGuangParam::dataMode>(c, "dataMode", ParamMembers[0].doc);
    FloatMember<&TiaoGuangParam::upperDiscard>(c, "upperDiscard", ParamMembers[1].doc);
    FloatMember<&TiaoGuangParam::lowerDiscard>(c, "lowerDiscard", ParamMembers[2].doc);
    IntMember<&TiaoGuangParam::linearAnchor>(c, "linearAnchor", ParamMembers[3].doc);
    IntMember<&TiaoGuangParam::mixMode>(c, "mixMode", ParamMembers[4].doc);
    IntMember<&TiaoGuangParam::usePrevStats>(c, "usePrevStats", ParamMembers[5].doc);
    IntMember<&TiaoGuangParam::outLevels>(c, "outLevels", ParamMembers[6].doc);
    IntMember<&TiaoGuangParam::hePlateau>(c, "hePlateau", ParamMembers[7].doc);
    IntMember<&TiaoGuangParam::brightness>(c, "brightness", ParamMembers[8].doc);
    IntMember<&TiaoGuangParam::contrast>(c, "contrast", ParamMembers[9].doc);
    IntMember<&TiaoGuangParam::maxGain>(c, "maxGain", ParamMembers[10].doc);
    FloatMember<&TiaoGuangParam::detailGain>(c, "detailGain", ParamMembers[11].doc);
    IntMember<&TiaoGuangParam::claheClip>(c, "claheClip", ParamMembers[12].doc);
    IntMember<&TiaoGuangParam::rangeSigma>(c, "rangeSigma", ParamMembers[13].doc);
    IntMember<&TiaoGuangParam::adaptiveSplit>(c, "adaptiveSplit", ParamMembers[14].doc);
    IntMember<&TiaoGuangParam::claheTileGrid>(c, "claheTileGrid", ParamMembers[15].doc);
    IntMember<&TiaoGuangParam::splitLevel>(c, "splitLevel", ParamMembers[16].doc);
    IntMember<&TiaoGuangParam::lowerPlateau>(c, "lowerPlateau", ParamMembers[17].doc);
    IntMember<&TiaoGuangParam::upperPlateau>(c, "upperPlateau", ParamMembers[18].doc);
    c.def_property_readonly_static("members", [](const py::object&) {
        std::vector<std::string> names;
        for (const MemberDoc& d : ParamMembers) names.push_back(d.name);
        return names;
    }, "the member names in record order");
    // Built from the attributes in row order, in the form of a constructor call. For finite values
    // the text can be evaluated to an equal record, since a widened float converts back to the
    // same float.
    c.def("__repr__", [](const py::object& self) {
        std::string text = "TiaoGuangParam(";
        for (size_t i = 0; i < sizeof(ParamMembers) / sizeof(ParamMembers[0]); ++i) {
            text += (i ? ", " : "") + std::string(ParamMembers[i].name) + "=" +
                    py::repr(self.attr(ParamMembers[i].name)).cast<std::string>();
        }
        return text + ")";
    });
    // Compares the records byte by byte, so float members are equal only with the same bits: 0.0
    // and -0.0 differ. Because the class defines __eq__ without __hash__, pybind11 makes its
    // instances unhashable, and they cannot serve as dict keys.
    c.def("__eq__", [](const TiaoGuangParam& a, const TiaoGuangParam& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    });
    c.def("__copy__", [](const TiaoGuangParam& p) { return p; });
    c.def("__deepcopy__", [](const TiaoGuangParam& p, const py::object&) { return p; });
}

// ------------------------------------------------------------------ the exports

#define NEED(name) NeedExport(name, #name)
// pybind11 converts a default argument to a Python object when the function is defined, not when
// it is called. TiaoGuangParam must therefore already be registered at that point. Calls that omit
// param share the one default object of their function.
py::arg_v DefaultParamArg() { return py::arg("param") = irproc_frontend::DefaultToneParam(); }

// Each binding follows the same steps: test that the export exists, check the arrays, allocate the
// result if there is one, run the export in CallLibrary. Checks and allocation touch Python
// objects and so come before the call, where the GIL is still held. An exception from any of them
// leaves the library uncalled.
void BindToneMapping(py::module_& m) {
    m.def("MixTiaoGuangDll", [](const py::object& src, const Param& param) {
        NEED(MixTiaoGuangDll);
        // src is checked as writable although it is the input, since the export may re-centre it
        // in place. A caller who still needs the raw samples has to pass a copy, and a read-only
        // array is refused with ValueError.
        Y16 s = CheckFrame<uint16_t>(src, "MixTiaoGuangDll", "src", true);
        auto dst = NewLike<uint8_t>(s);
        uint8_t* d = dst.mutable_data();
        CallLibrary([&] { MixTiaoGuangDll(s.data(), d, s.width, s.height, param); });
        return dst;
    }, py::arg("src"), DefaultParamArg(),
    "Y16 to Y8: blend of a linear stretch and plateau equalisation. Returns the Y8 frame. In 14-bit mode a frame "
    "whose mean exceeds 24576 is re-centred in place in src.");

    m.def("BBHE_Y8", [](const py::object& src, const Param& param) {
        NEED(BBHE_Y8);
        Y16 s = CheckFrame<uint16_t>(src, "BBHE_Y8", "src", true);
        auto dst = NewLike<uint8_t>(s);
        uint8_t* d = dst.mutable_data();
        CallLibrary([&] { BBHE_Y8(s.data(), d, s.width, s.height, param); });
        return dst;
    }, py::arg("src"), DefaultParamArg(),
    "Bi-histogram equalisation to Y8; returns the Y8 frame. In 14-bit mode src may be re-centred in place.");

    m.def("BBHE_MixTiaoGuangDll", [](const py::object& src, const Param& param) {
        NEED(BBHE_MixTiaoGuangDll);
        Y16 s = CheckFrame<uint16_t>(src, "BBHE_MixTiaoGuangDll", "src", true);
        auto dst = NewLike<uint8_t>(s);
        uint8_t* d = dst.mutable_data();
        int32_t frameStats[5] = {0, 0, 0, 0, 0};
        CallLibrary([&] { BBHE_MixTiaoGuangDll(s.data(), d, s.width, s.height, param, frameStats); });
        return dst;
    }, py::arg("src"), DefaultParamArg(),
    "Linear mapping blended with bi-histogram equalisation steered by edge spread; returns the Y8 frame.");

    m.def("BBHE_MixTiaoGuangDll5286", [](const py::object& src, const Param& param) {
        NEED(BBHE_MixTiaoGuangDll5286);
        Y16 s = CheckFrame<uint16_t>(src, "BBHE_MixTiaoGuangDll5286", "src", true);
        auto dst = NewLike<uint8_t>(s);
        uint8_t* d = dst.mutable_data();
        int32_t frameStats[5] = {0, 0, 0, 0, 0};
        CallLibrary([&] { BBHE_MixTiaoGuangDll5286(s.data(), d, s.width, s.height, param, frameStats); });
        // The five values are copied into a vector, which pybind11 turns into a list, so Python
        // receives a frame and a list of five ints. The C array itself ends with this call.
        return py::make_tuple(dst, std::vector<int32_t>(frameStats, frameStats + 5));
    }, py::arg("src"), DefaultParamArg(),
    "Variant of BBHE_MixTiaoGuangDll. Returns (Y8 frame, frameStats): the five values the export writes.");

    m.def("ClaheMappingDll", [](const py::object& src, int32_t tileGrid, int32_t clipPerMille, const Param& param,
                                const py::object& dst, uint8_t useDstAsBase) {
        NEED(ClaheMappingDll);
        Y16 s = CheckFrame<uint16_t>(src, "ClaheMappingDll", "src", true);
        py::array out;
        if (dst.is_none()) {
            // With no dst the output is a fresh plane of zeros, which would then serve as the base
            // image; the combination is refused instead.
            if (useDstAsBase != 0) {
                throw py::value_error("ClaheMappingDll: useDstAsBase needs dst, the Y8 base image");
            }
            out = NewLike<uint8_t>(s);
        } else {
            // CheckPlane keeps a reference to the caller's own array, so the result is written
            // into it and the object returned below is dst itself, not a copy.
            out = CheckPlane<uint8_t>(dst, "ClaheMappingDll", "dst", true, s).array;
        }
        uint8_t* d = static_cast<uint8_t*>(out.mutable_data());
        CallLibrary([&] {
            ClaheMappingDll(s.data(), d, s.width, s.height, useDstAsBase, tileGrid, clipPerMille, param);
        });
        return out;
    }, py::arg("src"), py::arg("tileGrid"), py::arg("clipPerMille"), DefaultParamArg(), py::arg("dst") = py::none(),
    py::arg("useDstAsBase") = 0,
    "CLAHE over a tile grid. The base is a MixTiaoGuangDll mapping of src, or with useDstAsBase the Y8 image "
    "dst (then required), which is written in place. Returns the Y8 result (dst when given).");

    m.def("LogEnhanceLinear", [](const py::object& src) {
        NEED(LogEnhanceLinear);
        Y16 s = CheckFrame<uint16_t>(src, "LogEnhanceLinear", "src", true);
        auto dst = NewLike<uint8_t>(s);
        uint8_t* d = dst.mutable_data();
        CallLibrary([&] { LogEnhanceLinear(s.data(), d, s.width, s.height); });
        return dst;
    }, py::arg("src"), "Logarithmic local-contrast mapping; returns the Y8 frame. src may be re-centred in place.");

    m.def("ImgDeMean", [](const py::object& src) {
        NEED(ImgDeMean);
        Y16 s = CheckFrame<uint16_t>(src, "ImgDeMean", "src", false);
        auto dst = NewLike<uint16_t>(s);
        uint16_t* d = dst.mutable_data();
        CallLibrary([&] { ImgDeMean(s.cdata(), d, s.width, s.height); });
        return dst;
    }, py::arg("src"), "Mean removal; returns a new uint16 frame, src is not changed.");

    m.def("ImgPreProcess", [](const py::object& src) {
        NEED(ImgPreProcess);
        // The signed dtype is required, not reinterpreted: the bits 0xFFFF mean -1 in int16 and
        // 65535 in uint16, so a silent view of the wrong type would change the picture.
        Frame<int16_t> s = CheckFrame<int16_t>(src, "ImgPreProcess", "src", false);
        auto dst = NewLike<uint16_t>(s);
        uint16_t* d = dst.mutable_data();
        CallLibrary([&] { ImgPreProcess(s.cdata(), d, s.width, s.height); });
        return dst;
    }, py::arg("src"), "Preparation of signed (int16) raw samples; returns a new uint16 frame.");

    m.def("Mapping14to12", [](const py::object& src, const Param& param) {
        NEED(Mapping14to12);
        Y16 s = CheckFrame<uint16_t>(src, "Mapping14to12", "src", false);
        auto dst = NewLike<uint16_t>(s);
        uint16_t* d = dst.mutable_data();
        CallLibrary([&] { Mapping14to12(s.cdata(), d, s.width, s.height, param); });
        return dst;
    }, py::arg("src"), DefaultParamArg(), "14-bit to 12-bit mapping; returns a new uint16 frame.");

    // The order of the lambda's parameters and the order of the py::arg names after it must agree.
    // All the numbers here are int32, so swapping two in one list still compiles and only gives
    // the keywords the wrong meaning.
    m.def("NbitDeStripe", [](const py::object& image, int32_t bits, int32_t sampleStep, int32_t lowerPerMille,
                             int32_t upperPerMille, int32_t contrast, int32_t brightness, int32_t strength,
                             int32_t windowWidth, int32_t weightThreshold, int32_t limit) {
        NEED(NbitDeStripe);
        Y16 f = CheckFrame<uint16_t>(image, "NbitDeStripe", "image", true);
        CallLibrary([&] {
            NbitDeStripe(f.data(), f.width, f.height, bits, sampleStep, lowerPerMille, upperPerMille, contrast,
                         brightness, strength, windowWidth, weightThreshold, limit);
        });
    }, py::arg("image"), py::arg("bits"), py::arg("sampleStep"), py::arg("lowerPerMille"), py::arg("upperPerMille"),
    py::arg("contrast"), py::arg("brightness"), py::arg("strength"), py::arg("windowWidth"),
    py::arg("weightThreshold"), py::arg("limit"),
    "In place: reduces image to `bits` bits and removes its column offsets.");

    m.def("NUCto10bitDeStripe", [](const py::object& image, const py::object& nucOffset, const py::object& nucGain,
                                   int32_t nucLevel, int32_t bits, int32_t sampleStep, int32_t lowerPerMille,
                                   int32_t upperPerMille, int32_t contrast, int32_t brightness, int32_t strength,
                                   int32_t windowWidth, int32_t weightThreshold, int32_t limit) {
        NEED(NUCto10bitDeStripe);
        Y16 f = CheckFrame<uint16_t>(image, "NUCto10bitDeStripe", "image", true);
        // The two correction planes are only read, so they may be read-only arrays, but each must
        // match the image sample for sample because no size of their own is passed on.
        Y16 offset = CheckPlane<uint16_t>(nucOffset, "NUCto10bitDeStripe", "nucOffset", false, f);
        Y16 gain = CheckPlane<uint16_t>(nucGain, "NUCto10bitDeStripe", "nucGain", false, f);
        CallLibrary([&] {
            NUCto10bitDeStripe(f.data(), f.width, f.height, offset.cdata(), gain.cdata(), nucLevel, bits, sampleStep,
                               lowerPerMille, upperPerMille, contrast, brightness, strength, windowWidth,
                               weightThreshold, limit);
        });
    }, py::arg("image"), py::arg("nucOffset"), py::arg("nucGain"), py::arg("nucLevel"), py::arg("bits"),
    py::arg("sampleStep"), py::arg("lowerPerMille"), py::arg("upperPerMille"), py::arg("contrast"),
    py::arg("brightness"), py::arg("strength"), py::arg("windowWidth"), py::arg("weightThreshold"), py::arg("limit"),
    "In place: two-point NUC (nucOffset, nucGain: uint16 frames of the image's shape), reduction to `bits` bits "
    "and destriping.");
}

// A Y16 to Y8 export whose call is body(src, dst, width, height).
template <class Body>
py::array_t<uint8_t> ToY8(const py::object& src, const char* function, Body&& body) {
    // The shared path of the enhancement exports that turn Y16 into Y8. Nothing here tests the
    // export's address, so the caller has to use NEED first. body adapts the four common arguments
    // to the export's own order; it runs without the GIL and may use only plain values and
    // pointers.
    Y16 s = CheckFrame<uint16_t>(src, function, "src", true);
    auto dst = NewLike<uint8_t>(s);
    uint8_t* d = dst.mutable_data();
    CallLibrary([&] { body(s.data(), d, s.width, s.height); });
    return dst;
}

// Appended to docstrings below. The joined std::string is a temporary, but it lives to the end of
// the m.def statement, and pybind11 copies the text within that call.
const char* const EnhanceNote =
    " Returns the Y8 frame; src may be re-centred in place by the tone mapping (14-bit mode). autoGainRef is the "
    "value the export's autoGainRef points to.";

void BindEnhancement(py::module_& m) {
    m.def("LaplaceSharpenDll", [](const py::object& image, int32_t radiusX, int32_t radiusY, int32_t gain) {
        NEED(LaplaceSharpenDll);
        Y16 f = CheckFrame<uint16_t>(image, "LaplaceSharpenDll", "image", true);
        CallLibrary([&] { LaplaceSharpenDll(f.data(), f.width, f.height, radiusX, radiusY, gain); });
    }, py::arg("image"), py::arg("radiusX"), py::arg("radiusY"), py::arg("gain"), "In place: Laplacian sharpening.");

    m.def("LaplaceSharpenHighDll", [](const py::object& image, int32_t radius, int32_t gain) {
        NEED(LaplaceSharpenHighDll);
        Y16 f = CheckFrame<uint16_t>(image, "LaplaceSharpenHighDll", "image", false);
        // The detail plane is signed and wider than the samples, hence int32 rather than the
        // image's uint16. The image is only read here, unlike in the two sharpening exports beside
        // it, which overwrite it.
        auto detail = NewLike<int32_t>(f);
        int32_t* d = detail.mutable_data();
        CallLibrary([&] { LaplaceSharpenHighDll(f.cdata(), d, f.width, f.height, radius, gain); });
        return detail;
    }, py::arg("image"), py::arg("radius"), py::arg("gain"),
    "Limited Laplacian detail plane; returns a new int32 plane (entries the export leaves alone are 0).");

    m.def("LaplaceSharpenOrgDll", [](const py::object& image, int32_t gain) {
        NEED(LaplaceSharpenOrgDll);
        Y16 f = CheckFrame<uint16_t>(image, "LaplaceSharpenOrgDll", "image", true);
        CallLibrary([&] { LaplaceSharpenOrgDll(f.data(), f.width, f.height, gain); });
    }, py::arg("image"), py::arg("gain"), "In place: 3x3 Laplacian sharpening.");

    m.def("IDE_Enhancement_BFDll", [](const py::object& src, int32_t windowSize, int32_t rangeSigma,
                                      const Param& param, int32_t autoGainRef, int32_t showDetail) {
        NEED(IDE_Enhancement_BFDll);
        // rangeSigma follows windowSize in Python but comes after autoGainRef in the export's own
        // list. The export gets the address of the lambda's own autoGainRef, so a value it might
        // leave there does not reach the Python caller.
        return ToY8(src, "IDE_Enhancement_BFDll", [&](uint16_t* s, uint8_t* d, int32_t w, int32_t h) {
            IDE_Enhancement_BFDll(s, d, w, h, windowSize, param, &autoGainRef, rangeSigma, showDetail);
        });
    }, py::arg("src"), py::arg("windowSize"), py::arg("rangeSigma"), DefaultParamArg(), py::arg("autoGainRef") = 0,
    py::arg("showDetail") = 0, (std::string("Range-filter detail enhancement.") + EnhanceNote).c_str());

    m.def("IDE_Kestin_BFDll", [](const py::object& src, int32_t agcMode, uint8_t useClahe, const Param& param,
                                 int32_t autoGainRef, int32_t reserved) {
        NEED(IDE_Kestin_BFDll);
        // The fifth position, which holds windowSize in IDE_Enhancement_BFDll, takes reserved
        // here. useClahe is uint8 and pybind11 checks its range, so 256 raises TypeError and does
        // not wrap to 0.
        return ToY8(src, "IDE_Kestin_BFDll", [&](uint16_t* s, uint8_t* d, int32_t w, int32_t h) {
            IDE_Kestin_BFDll(s, d, w, h, reserved, param, &autoGainRef, agcMode, useClahe);
        });
    }, py::arg("src"), py::arg("agcMode"), py::arg("useClahe") = 0, DefaultParamArg(), py::arg("autoGainRef") = 0,
    py::arg("reserved") = 0,
    (std::string("Range-filter detail enhancement over a chosen base tone mapping.") + EnhanceNote).c_str());

    m.def("IDE_MSR_BFDll", [](const py::object& src, int32_t windowSize, const Param& param, int32_t autoGainRef) {
        NEED(IDE_MSR_BFDll);
        return ToY8(src, "IDE_MSR_BFDll", [&](uint16_t* s, uint8_t* d, int32_t w, int32_t h) {
            IDE_MSR_BFDll(s, d, w, h, windowSize, param, &autoGainRef);
        });
    }, py::arg("src"), py::arg("windowSize"), DefaultParamArg(), py::arg("autoGainRef") = 0,
    (std::string("Detail enhancement over the linear range smoothing, BBHE mix and CLAHE.") + EnhanceNote).c_str());

    m.def("IDE_Enhance_BiFilterDll", [](const py::object& src, int32_t windowSize, const Param& param,
                                        int32_t autoGainRef, int32_t reserved) {
        NEED(IDE_Enhance_BiFilterDll);
        // windowSize goes last and reserved fifth, the reverse of what the Python order suggests.
        // Both are int32, so the compiler would accept them exchanged.
        return ToY8(src, "IDE_Enhance_BiFilterDll", [&](uint16_t* s, uint8_t* d, int32_t w, int32_t h) {
            IDE_Enhance_BiFilterDll(s, d, w, h, reserved, param, &autoGainRef, windowSize);
        });
    }, py::arg("src"), py::arg("windowSize"), DefaultParamArg(), py::arg("autoGainRef") = 0, py::arg("reserved") = 0,
    (std::string("Laplacian detail over a range-filtered base.") + EnhanceNote).c_str());

    m.def("IDE_Enhance_LaplasDll", [](const py::object& src, int32_t radius, const Param& param,
                                      int32_t autoGainRef, int32_t reserved) {
        NEED(IDE_Enhance_LaplasDll);
        return ToY8(src, "IDE_Enhance_LaplasDll", [&](uint16_t* s, uint8_t* d, int32_t w, int32_t h) {
            IDE_Enhance_LaplasDll(s, d, w, h, reserved, param, &autoGainRef, radius);
        });
    }, py::arg("src"), py::arg("radius"), DefaultParamArg(), py::arg("autoGainRef") = 0, py::arg("reserved") = 0,
    (std::string("Laplacian detail enhancement.") + EnhanceNote).c_str());

    m.def("IDE_Enhancement_SobelDll", [](const py::object& src, const Param& param, int32_t autoGainRef,
                                         int32_t reserved, int32_t showGain) {
        NEED(IDE_Enhancement_SobelDll);
        return ToY8(src, "IDE_Enhancement_SobelDll", [&](uint16_t* s, uint8_t* d, int32_t w, int32_t h) {
            IDE_Enhancement_SobelDll(s, d, w, h, param, &autoGainRef, reserved, showGain);
        });
    }, py::arg("src"), DefaultParamArg(), py::arg("autoGainRef") = 0, py::arg("reserved") = 0,
    py::arg("showGain") = 0, (std::string("Gradient-steered detail enhancement.") + EnhanceNote).c_str());

    m.def("IDEnhanceDll", [](const py::object& src, int32_t kernelSize, const Param& param, int32_t autoGainRef) {
        NEED(IDEnhanceDll);
        return ToY8(src, "IDEnhanceDll", [&](uint16_t* s, uint8_t* d, int32_t w, int32_t h) {
            IDEnhanceDll(s, d, w, h, kernelSize, param, &autoGainRef);
        });
    }, py::arg("src"), py::arg("kernelSize"), DefaultParamArg(), py::arg("autoGainRef") = 0,
    (std::string("AGC base plus Gaussian unsharp detail, blur and gain from the scene (detailGain <= 0).") +
     EnhanceNote).c_str());

    m.def("IDEnhanceDll_GaussDll", [](const py::object& src, int32_t kernelSize, int32_t sigmaTenths,
                                      const Param& param, int32_t autoGainRef) {
        NEED(IDEnhanceDll_GaussDll);
        // sigmaTenths is handed on undivided, as a whole number of tenths: 15 stands for a blur
        // sigma of 1.5.
        return ToY8(src, "IDEnhanceDll_GaussDll", [&](uint16_t* s, uint8_t* d, int32_t w, int32_t h) {
            IDEnhanceDll_GaussDll(s, d, w, h, kernelSize, param, &autoGainRef, sigmaTenths);
        });
    }, py::arg("src"), py::arg("kernelSize"), py::arg("sigmaTenths"), DefaultParamArg(), py::arg("autoGainRef") = 0,
    (std::string("AGC base plus Gaussian unsharp detail, blur sigma (tenths) and gain from the caller.") +
     EnhanceNote).c_str());

    m.def("IDE_MultiScaleEnhanceDll", [](const py::object& src, int32_t windowSize, double gainFine, double gainMid,
                                         double gainCoarse, int32_t agcMode, const Param& param, int32_t autoGainRef,
                                         uint8_t showDetail, uint8_t useClahe) {
        NEED(IDE_MultiScaleEnhanceDll);
        return ToY8(src, "IDE_MultiScaleEnhanceDll", [&](uint16_t* s, uint8_t* d, int32_t w, int32_t h) {
            // The gains are Python floats in double precision, narrowed here by ToSingle. That is
            // plain arithmetic, so it may run inside the call, without the GIL.
            IDE_MultiScaleEnhanceDll(s, d, w, h, windowSize, ToSingle(gainFine), ToSingle(gainMid),
                                     ToSingle(gainCoarse), param, &autoGainRef, showDetail, agcMode, useClahe);
        });
    }, py::arg("src"), py::arg("windowSize"), py::arg("gainFine"), py::arg("gainMid"), py::arg("gainCoarse"),
    py::arg("agcMode"), DefaultParamArg(), py::arg("autoGainRef") = 0, py::arg("showDetail") = 0,
    py::arg("useClahe") = 0,
    "Multi-scale detail enhancement. Returns the Y8 frame; src is changed in place: on return it holds the "
    "smoothed frame.");

    // The spare arguments are named by their place in the export's list: spare2 is the second,
    // spare5 the fifth, spare13 the thirteenth. Counting along the call below shows the gaps
    // filled by the named ones, such as gainMid in seventh and weightMap in eleventh place. In
    // Python the spares come last and default to 0.
    m.def("IDE_MSR_BFDll_Y8", [](const py::object& image, const py::object& weightMap, double gainMid,
                                 const Param& param, uint8_t useClahe, int32_t showDetail, int32_t spare2,
                                 int32_t spare5, int32_t spare6, int32_t spare8, int32_t spare10, int32_t spare12,
                                 int32_t spare13) {
        NEED(IDE_MSR_BFDll_Y8);
        // The samples are 8-bit values in a uint16 array, so the dtype check cannot tell them from
        // a Y16 frame; keeping them within 0..255 is up to the caller.
        Y16 f = CheckFrame<uint16_t>(image, "IDE_MSR_BFDll_Y8", "image", true);
        Frame<int32_t> weights = CheckPlane<int32_t>(weightMap, "IDE_MSR_BFDll_Y8", "weightMap", false, f);
        CallLibrary([&] {
            IDE_MSR_BFDll_Y8(f.data(), spare2, f.width, f.height, spare5, spare6, ToSingle(gainMid), spare8, param,
                             spare10, weights.cdata(), spare12, spare13, useClahe, showDetail);
        });
    }, py::arg("image"), py::arg("weightMap"), py::arg("gainMid"), DefaultParamArg(), py::arg("useClahe") = 0,
    py::arg("showDetail") = 0, py::arg("spare2") = 0, py::arg("spare5") = 0, py::arg("spare6") = 0,
    py::arg("spare8") = 0, py::arg("spare10") = 0, py::arg("spare12") = 0, py::arg("spare13") = 0,
    "In place: multi-scale enhancement of an 8-bit image held in uint16 samples (0..255), with weightMap an "
    "int32 flatness plane of the image's shape.");
}

void BindDefects(py::module_& m) {
    m.def("BadPixelDeTect", [](const py::object& image, int32_t diffThreshold) {
        NEED(BadPixelDeTect);
        Y16 f = CheckFrame<uint16_t>(image, "BadPixelDeTect", "image", true);
        // The export writes its count here. It starts at 0 in each call, so the number returned
        // does not add up over calls; for a total the caller has to sum the results.
        int32_t newDefectCount = 0;
        CallLibrary([&] { BadPixelDeTect(f.data(), nullptr, f.width, f.height, nullptr, diffThreshold, &newDefectCount); });
        return newDefectCount;
    }, py::arg("image"), py::arg("diffThreshold"),
    "In place: spatial bad-pixel detection and replacement. Returns newDefectCount, the pixels this call marked. "
    "(reserved1 and reserved2, not read, are passed as NULL.)");

    m.def("BtmRemoveBadPixel", [](const py::object& image, int32_t windowSize, int32_t scoreThreshold,
                                  int32_t defectCount) {
        NEED(BtmRemoveBadPixel);
        Y16 f = CheckFrame<uint16_t>(image, "BtmRemoveBadPixel", "image", true);
        // The running total makes a round trip because a Python int cannot be changed in place:
        // the argument is copied in, the export works on the copy, and the copy is returned. Calls
        // that omit defectCount start again from 0, so a stream needs the form total =
        // BtmRemoveBadPixel(image, w, s, total).
        CallLibrary([&] { BtmRemoveBadPixel(f.data(), f.width, f.height, windowSize, scoreThreshold, &defectCount); });
        return defectCount;
    }, py::arg("image"), py::arg("windowSize"), py::arg("scoreThreshold"), py::arg("defectCount") = 0,
    "In place: temporal bad-pixel detection and replacement. defectCount is the caller's running total; returns "
    "it as the export leaves it (pass it back on the next call).");

    m.def("DeGuoGai", [](const py::object& image, int32_t loadTemplate, const py::object& shadingTemplate) {
        NEED(DeGuoGai);
        Y16 f = CheckFrame<uint16_t>(image, "DeGuoGai", "image", true);
        // An optional view, so that a template left out can be told from one given. A template is
        // checked whenever it is passed, even if loadTemplate is 0.
        std::optional<Y16> t;
        if (!shadingTemplate.is_none()) t = CheckPlane<uint16_t>(shadingTemplate, "DeGuoGai", "shadingTemplate", false, f);
        // Refused here because the export would otherwise be asked to load from a null pointer.
        if (loadTemplate != 0 && !t) throw py::value_error("DeGuoGai: loadTemplate needs shadingTemplate");
        const uint16_t* tp = t ? t->cdata() : nullptr;
        CallLibrary([&] { DeGuoGai(f.data(), f.width, f.height, loadTemplate, tp); });
    }, py::arg("image"), py::arg("loadTemplate") = 0, py::arg("shadingTemplate") = py::none(),
    "In place: shading removal. With loadTemplate non-zero, first loads shadingTemplate (uint16, the image's "
    "shape).");
}

// The non-local means exports take the frame as image16 (mode other than 8)
// or image8 (mode 8): here the dtype of image chooses.
struct EitherFrame {
    // mode tells which of the two views is filled; the other stays a default one of size 0. The
    // accessors follow it, so for mode 8 only p8 gives a pointer and for mode 16 only p16. Width
    // and height are copied out so that callers need not ask which view it is.
    uint8_t mode = 16;
    Frame<uint16_t> y16;
    Frame<uint8_t> y8;
    int32_t width = 0, height = 0;
    uint16_t* p16() { return mode == 8 ? nullptr : y16.data(); }
    uint8_t* p8() { return mode == 8 ? y8.data() : nullptr; }
};

EitherFrame CheckEither(const py::object& image, const char* function) {
    EitherFrame e;
    // Only uint8 is tested for. Everything else goes to the uint16 check, which accepts it or
    // raises, so a float64 array or a list ends in an error from there. The longer name passed to
    // that check makes the message mention both allowed dtypes.
    if (py::isinstance<py::array_t<uint8_t>>(image)) {
        e.mode = 8;
        e.y8 = CheckFrame<uint8_t>(image, function, "image", true);
        e.width = e.y8.width;
        e.height = e.y8.height;
    } else {
        e.y16 = CheckFrame<uint16_t>(image, function, "image (uint16, or uint8 for a Y8 frame)", true);
        e.width = e.y16.width;
        e.height = e.y16.height;
    }
    return e;
}

void BindDenoise(py::module_& m) {
    m.def("BilateralFilterDll", [](const py::object& image, int32_t rangeSigma, int32_t windowWidth,
                                   int32_t windowHeight) {
        NEED(BilateralFilterDll);
        Y16 f = CheckFrame<uint16_t>(image, "BilateralFilterDll", "image", true);
        CallLibrary([&] { BilateralFilterDll(f.data(), f.width, f.height, rangeSigma, windowWidth, windowHeight); });
    }, py::arg("image"), py::arg("rangeSigma"), py::arg("windowWidth"), py::arg("windowHeight"),
    "In place: range-weighted smoothing.");

    m.def("GuideFilter", [](const py::object& image, int32_t radius, double epsilon) {
        NEED(GuideFilter);
        Y16 f = CheckFrame<uint16_t>(image, "GuideFilter", "image", true);
        // epsilon is narrowed by ToSingle, so 1e40 reaches the export as infinity rather than
        // through an undefined conversion.
        CallLibrary([&] { GuideFilter(f.data(), f.width, f.height, radius, ToSingle(epsilon)); });
    }, py::arg("image"), py::arg("radius"), py::arg("epsilon"), "In place: self-guided filter.");

    m.def("NlMeansDll", [](const py::object& image, int32_t searchWidth, int32_t searchHeight, int32_t patchRadius,
                           int32_t strength) {
        NEED(NlMeansDll);
        EitherFrame f = CheckEither(image, "NlMeansDll");
        CallLibrary([&] {
            NlMeansDll(f.mode, f.p16(), f.p8(), f.width, f.height, searchWidth, searchHeight, patchRadius, strength);
        });
    }, py::arg("image"), py::arg("searchWidth"), py::arg("searchHeight"), py::arg("patchRadius"), py::arg("strength"),
    "In place: non-local means of a uint16 (Y16) or uint8 (Y8, mode 8) frame; the dtype sets mode.");

    m.def("NlMeansDll_newest", [](const py::object& image, int32_t searchWidth, int32_t searchHeight,
                                  int32_t patchRadius, int32_t strengthGain, int32_t reserved) {
        NEED(NlMeansDll_newest);
        EitherFrame f = CheckEither(image, "NlMeansDll_newest");
        CallLibrary([&] {
            NlMeansDll_newest(f.mode, f.p16(), f.p8(), f.width, f.height, searchWidth, searchHeight, patchRadius,
                              strengthGain, reserved);
        });
    }, py::arg("image"), py::arg("searchWidth"), py::arg("searchHeight"), py::arg("patchRadius"),
    py::arg("strengthGain"), py::arg("reserved") = 0,
    "In place: non-local means with an adaptive strength map; uint16 or uint8 frame (the dtype sets mode).");

    m.def("NlMeans_EstNoiseDll", [](const py::object& image, int32_t searchWidth, int32_t searchHeight,
                                    int32_t patchRadius, int32_t strengthGain, const py::object& noiseMap,
                                    int32_t showNoise) {
        NEED(NlMeans_EstNoiseDll);
        EitherFrame f = CheckEither(image, "NlMeans_EstNoiseDll");
        // CheckPlane compares with the view that was filled, y8 or y16. The other has size 0 and
        // would refuse every real map. The map's unit is 1/4096 grey level, so 4096 stands for one
        // level and 2048 for half a level.
        Frame<int32_t> noise = f.mode == 8 ? CheckPlane<int32_t>(noiseMap, "NlMeans_EstNoiseDll", "noiseMap", false, f.y8)
                                           : CheckPlane<int32_t>(noiseMap, "NlMeans_EstNoiseDll", "noiseMap", false, f.y16);
        CallLibrary([&] {
            NlMeans_EstNoiseDll(f.mode, f.p16(), f.p8(), f.width, f.height, searchWidth, searchHeight, patchRadius,
                                strengthGain, showNoise, noise.cdata());
        });
    }, py::arg("image"), py::arg("searchWidth"), py::arg("searchHeight"), py::arg("patchRadius"),
    py::arg("strengthGain"), py::arg("noiseMap"), py::arg("showNoise") = 0,
    "In place: non-local means with a noise map (int32, the image's shape, 1/4096 grey levels); uint16 or uint8 "
    "frame (the dtype sets mode).");
}

// An in-place Y16 export whose call is body(image, width, height).
template <class Body>
void InPlace(const py::object& image, const char* function, Body&& body) {
    // The shared path of exports that change one Y16 frame and return nothing. f keeps the array
    // alive across the call; body runs under the lock and without the GIL, so it may only handle
    // the raw pointer and numbers. As with ToY8, NEED has to come first in the caller.
    Y16 f = CheckFrame<uint16_t>(image, function, "image", true);
    CallLibrary([&] { body(f.data(), f.width, f.height); });
}

void BindStripes(py::module_& m) {
    // Nothing passed here tells one video stream from another: the export gets a frame and numbers
    // only. Frames of two streams fed in alternation would therefore meet in the filter's single
    // history.
    m.def("TimeNoiseFliterDll", [](const py::object& image, int32_t sigma, int32_t reserved) {
        NEED(TimeNoiseFliterDll);
        InPlace(image, "TimeNoiseFliterDll",
                [&](uint16_t* f, int32_t w, int32_t h) { TimeNoiseFliterDll(f, w, h, sigma, reserved); });
    }, py::arg("image"), py::arg("sigma"), py::arg("reserved") = 0, "In place: recursive temporal noise filter.");

    m.def("RemoveHorStripeNoise", [](const py::object& image, int32_t sigma, int32_t windowHeight,
                                     int32_t weightThreshold, int32_t limit) {
        NEED(RemoveHorStripeNoise);
        InPlace(image, "RemoveHorStripeNoise", [&](uint16_t* f, int32_t w, int32_t h) {
            RemoveHorStripeNoise(f, w, h, sigma, windowHeight, weightThreshold, limit);
        });
    }, py::arg("image"), py::arg("sigma"), py::arg("windowHeight"), py::arg("weightThreshold"), py::arg("limit"),
    "In place: removes row offsets (horizontal stripes).");

    // limit is int16, and pybind11 checks the range before the call. A limit of 40000 raises
    // TypeError; narrowed by a plain conversion it would wrap to -25536. The four-band and
    // per-pixel variants take an int32 limit.
    m.def("RemoveVecStripeNoise", [](const py::object& image, int32_t strength, int32_t windowWidth,
                                     int32_t weightThreshold, int16_t limit) {
        NEED(RemoveVecStripeNoise);
        InPlace(image, "RemoveVecStripeNoise", [&](uint16_t* f, int32_t w, int32_t h) {
            RemoveVecStripeNoise(f, w, h, strength, windowWidth, weightThreshold, limit);
        });
    }, py::arg("image"), py::arg("strength"), py::arg("windowWidth"), py::arg("weightThreshold"), py::arg("limit"),
    "In place: removes column offsets (vertical stripes); limit is a signed 16-bit value.");

    m.def("RemoveVecStripeNoise10bit", [](const py::object& image, int32_t strength, int32_t windowWidth,
                                          int32_t weightThreshold, int16_t limit, int32_t bits) {
        NEED(RemoveVecStripeNoise10bit);
        InPlace(image, "RemoveVecStripeNoise10bit", [&](uint16_t* f, int32_t w, int32_t h) {
            RemoveVecStripeNoise10bit(f, w, h, strength, windowWidth, weightThreshold, limit, bits);
        });
    }, py::arg("image"), py::arg("strength"), py::arg("windowWidth"), py::arg("weightThreshold"), py::arg("limit"),
    py::arg("bits"), "In place: column offset removal for N-bit data; limit is a signed 16-bit value.");

    // The offsets found in one call are applied in the next, so the frames have to arrive in
    // stream order, and a single call on a lone image does not show its own offsets removed.
    m.def("RemoveVecStripeNoiseByFourPart", [](const py::object& image, int32_t strength, int32_t windowWidth,
                                               int32_t weightThreshold, int32_t limit) {
        NEED(RemoveVecStripeNoiseByFourPart);
        InPlace(image, "RemoveVecStripeNoiseByFourPart", [&](uint16_t* f, int32_t w, int32_t h) {
            RemoveVecStripeNoiseByFourPart(f, w, h, strength, windowWidth, weightThreshold, limit);
        });
    }, py::arg("image"), py::arg("strength"), py::arg("windowWidth"), py::arg("weightThreshold"), py::arg("limit"),
    "In place: column offsets from the flattest of four row bands, applied one call later.");

    m.def("RemoveVecStripeNoiseByFourPart10bit", [](const py::object& image, int32_t strength, int32_t windowWidth,
                                                    int32_t weightThreshold, int32_t limit, int32_t bits) {
        NEED(RemoveVecStripeNoiseByFourPart10bit);
        InPlace(image, "RemoveVecStripeNoiseByFourPart10bit", [&](uint16_t* f, int32_t w, int32_t h) {
            RemoveVecStripeNoiseByFourPart10bit(f, w, h, strength, windowWidth, weightThreshold, limit, bits);
        });
    }, py::arg("image"), py::arg("strength"), py::arg("windowWidth"), py::arg("weightThreshold"), py::arg("limit"),
    py::arg("bits"), "In place: four-band column offset removal for N-bit data.");

    m.def("RemoveVecStripeNoiseOneByOne", [](const py::object& image, int32_t sigma, int32_t windowWidth,
                                             int32_t weightThreshold, int32_t limit) {
        NEED(RemoveVecStripeNoiseOneByOne);
        InPlace(image, "RemoveVecStripeNoiseOneByOne", [&](uint16_t* f, int32_t w, int32_t h) {
            RemoveVecStripeNoiseOneByOne(f, w, h, sigma, windowWidth, weightThreshold, limit);
        });
    }, py::arg("image"), py::arg("sigma"), py::arg("windowWidth"), py::arg("weightThreshold"), py::arg("limit"),
    "In place: per-pixel column offset removal over a vertical window.");

    m.def("VexaDeStripe", [](const py::object& image, int32_t flatThreshold, int32_t maxOffset) {
        NEED(VexaDeStripe);
        InPlace(image, "VexaDeStripe",
                [&](uint16_t* f, int32_t w, int32_t h) { VexaDeStripe(f, w, h, flatThreshold, maxOffset); });
    }, py::arg("image"), py::arg("flatThreshold"), py::arg("maxOffset"),
    "In place: removes the offset between even and odd columns.");
}

void BindResampling(py::module_& m) {
    m.def("bilinearResizeY8", [](const py::object& image, double scaleX, double scaleY) {
        NEED(bilinearResizeY8);
        // The zoomed picture is written back into the same buffer, so scaleX and scaleY change the
        // content and not the array's shape.
        Frame<uint8_t> f = CheckFrame<uint8_t>(image, "bilinearResizeY8", "image", true);
        CallLibrary([&] { bilinearResizeY8(f.data(), f.width, f.height, ToSingle(scaleX), ToSingle(scaleY)); });
    }, py::arg("image"), py::arg("scaleX"), py::arg("scaleY"), "In place: bilinear zoom of a uint8 frame within its size.");

    m.def("bilinearResizeY16", [](const py::object& image, double scaleX, double scaleY) {
        NEED(bilinearResizeY16);
        Y16 f = CheckFrame<uint16_t>(image, "bilinearResizeY16", "image", true);
        // The export is given half of each side: a canvas of 512 rows x 640 columns goes in as
        // width 320, height 256. With 641 columns the division would drop one, the export would
        // take rows to be 640 samples long, and each row would slip one sample further.
        if (f.width % 2 != 0 || f.height % 2 != 0) {
            throw py::value_error("bilinearResizeY16: image is the canvas of (2 height) x (2 width) samples: both "
                                  "sides must be even, not (" + std::to_string(f.height) + ", " +
                                  std::to_string(f.width) + ")");
        }
        CallLibrary([&] { bilinearResizeY16(f.data(), f.width / 2, f.height / 2, ToSingle(scaleX), ToSingle(scaleY)); });
    }, py::arg("image"), py::arg("scaleX"), py::arg("scaleY"),
    "In place: bilinear resampling of a Y16 canvas. image is the whole canvas, (2 height, 2 width) samples; the "
    "export's width and height are half its sides. The export appends a diagnostic dump to a file.");

    m.def("cubicResize", [](const py::object& image, double scaleX, double scaleY) {
        NEED(cubicResize);
        Frame<uint8_t> f = CheckFrame<uint8_t>(image, "cubicResize", "image", true);
        CallLibrary([&] { cubicResize(f.data(), f.width, f.height, ToSingle(scaleX), ToSingle(scaleY)); });
    }, py::arg("image"), py::arg("scaleX"), py::arg("scaleY"), "In place: bicubic zoom of a uint8 frame within its size.");

    m.def("NucBilIntensity", [](const py::object& image, int32_t keepState) {
        NEED(NucBilIntensity);
        // keepState is handed on with every frame, so the caller decides where a stream begins: 0
        // for its first frame, non-zero after it.
        InPlace(image, "NucBilIntensity", [&](uint16_t* f, int32_t w, int32_t h) { NucBilIntensity(f, w, h, keepState); });
    }, py::arg("image"), py::arg("keepState"),
    "In place: scene-based non-uniformity correction; keepState 0 starts a new stream.");
}
#undef NEED

// ---------------------------------------------------------------------- chains

// The stage table as plain data: a list of dicts.
py::list StagesAsData() {
    // Copies the table into plain Python objects, so a caller may change the returned dicts
    // without touching the stages themselves. A fresh list is built on each call.
    py::list out;
    for (const irproc_frontend::StageInfo& s : irproc_frontend::ListStages()) {
        py::list params;
        for (const irproc_frontend::StageParamInfo& p : s.params) {
            py::dict d;
            d["name"] = p.name;
            d["kind"] = p.kind;
            if (p.kind == "path") {
                // A path has no numeric default or range, so its dict has no min and max keys at
                // all. Code reading the list must look at kind first.
                d["default"] = py::none();
            } else if (p.kind == "integer") {
                // The numbers arrive as floating point. Rounding to the nearest whole number gives
                // Python an int, so a maximum of 31.0 appears as 31; real parameters stay floats.
                d["default"] = static_cast<long long>(std::llround(p.defaultValue));
                d["min"] = static_cast<long long>(std::llround(p.min));
                d["max"] = static_cast<long long>(std::llround(p.max));
            } else {
                d["default"] = p.defaultValue;
                d["min"] = p.min;
                d["max"] = p.max;
            }
            d["step"] = p.step;
            d["range"] = p.range;
            d["help"] = p.help;
            params.append(d);
        }
        py::dict d;
        d["name"] = s.name;
        d["export"] = s.exportName;
        d["summary"] = s.summary;
        d["available"] = s.available;
        // Two flags encode three kinds of stage. display wins: a stage with it set is Y8. One that
        // only works on a display frame is Y8ToY8, and one with neither flag is Y16, the corrected
        // frame.
        d["output"] = s.display ? "Y8" : (s.onDisplay ? "Y8ToY8" : "Y16");
        d["frames"] = s.frames;
        d["params"] = params;
        out.append(d);
    }
    return out;
}

// One stream of frames through a chain. The text is handed to the runner on construction, but the
// frame size is taken from the first frame processed and then holds for the life of the object.
// The runner's Started() separates the two states: before it Shape gives None, after it a frame of
// another size is refused.
class PyChain {
public:
    explicit PyChain(const std::string& text) : runner_(Checked(text)) {}

    py::array Process(const py::object& frame) {
        // The input is only read: the stages work on a copy made below, so read-only frames are
        // accepted and the caller's samples survive, unlike with the in-place exports.
        Y16 f = CheckFrame<uint16_t>(frame, "Chain.process", "frame", false);
        if (!runner_->Started()) {
            try {
                // The first frame sets the size here. A ChainError is turned into ValueError, the
                // same type Python callers get for an array of the wrong shape or layout.
                runner_->Start(f.width, f.height);
            } catch (const ChainError& e) {
                throw py::value_error(e.what());
            }
        } else if (f.width != runner_->Width() || f.height != runner_->Height()) {
            throw py::value_error("Chain.process: this chain runs on frames of " + std::to_string(runner_->Height()) +
                                  " rows x " + std::to_string(runner_->Width()) + " columns; the frame has " +
                                  std::to_string(f.height) + " x " + std::to_string(f.width) +
                                  " (a new stream needs a new Chain)");
        }
        py::array_t<uint16_t> work({static_cast<py::ssize_t>(f.height), static_cast<py::ssize_t>(f.width)});
        // Both arrays are C-contiguous and of equal shape, so one flat copy is enough: 512 x 640
        // gives 327680 samples.
        std::copy_n(f.cdata(), work.size(), work.mutable_data());
        // Without a display stage the result is the corrected Y16 copy itself, and the runner gets
        // a null display pointer.
        if (!runner_->EndsInDisplay()) {
            uint16_t* w = work.mutable_data();
            CallLibrary([&] { runner_->Process(w, nullptr); });
            return work;
        }
        // With a display stage at the end both buffers are needed: work is the Y16 frame the
        // stages correct, and the display frame is written to the second one. Only the Y8 frame is
        // returned; the corrected Y16 samples are dropped.
        auto display = NewLike<uint8_t>(f);
        uint16_t* w = work.mutable_data();
        uint8_t* d = display.mutable_data();
        // Processing takes the module-wide lock, so it does not overlap with a single export or
        // another chain, nor do two threads push frames through this chain at once.
        CallLibrary([&] { runner_->Process(w, d); });
        return display;
    }

    // Takes width before height, the reverse of numpy's shape: for an array of shape (512, 640)
    // the call is size_problem(640, 512).
    std::string SizeProblem(int32_t width, int32_t height) const { return runner_->SizeProblem(width, height); }
    bool EndsInDisplay() const { return runner_->EndsInDisplay(); }
    std::string Describe() const { return runner_->Describe(); }
    const std::string& Text() const { return runner_->Text(); }
    // None until the first frame has set the size, then (rows, columns), so it can be compared
    // directly with a frame's shape.
    py::object Shape() const {
        if (!runner_->Started()) return py::none();
        return py::make_tuple(runner_->Height(), runner_->Width());
    }

private:
    // A function of its own because the runner is built in the constructor's initialiser list,
    // which leaves no room for a try block around that one expression. No PyChain exists unless
    // its runner does, so the other methods use runner_ without a null test.
    static std::unique_ptr<ChainRunner> Checked(const std::string& text) {
        try {
            return std::make_unique<ChainRunner>(text);
        } catch (const ChainError& e) {
            throw py::value_error(e.what());
        }
    }
    std::unique_ptr<ChainRunner> runner_;
};

void BindChain(py::module_& m) {
    m.def("stages", &StagesAsData,
          "The stages a Chain can run, as a list of dicts: name, export, summary, available, output ('Y16' in "
          "place or 'Y8', ends a chain), frames (the sizes it handles) and params (name, kind, default, min, max, "
          "step, range, help).");
    py::class_<PyChain>(m, "_Chain")
        .def(py::init<const std::string&>(), py::arg("chain"))
        .def("process", &PyChain::Process, py::arg("frame"))
        .def("size_problem", &PyChain::SizeProblem, py::arg("width"), py::arg("height"))
        .def_property_readonly("ends_in_display", &PyChain::EndsInDisplay)
        .def_property_readonly("text", &PyChain::Text)
        .def_property_readonly("shape", &PyChain::Shape)
        .def("describe", &PyChain::Describe);
}

}  // namespace

// BindParam must come first: BindToneMapping and BindEnhancement use a TiaoGuangParam as a default
// argument, and pybind11 cannot convert one before its class is registered, so the import would
// fail. The other groups do not depend on one another.
PYBIND11_MODULE(_irproc, m) {
    m.doc() = "Bindings of libirproc's exports (see irproc/__init__.py).";
    BindParam(m);
    BindToneMapping(m);
    BindEnhancement(m);
    BindDefects(m);
    BindDenoise(m);
    BindStripes(m);
    BindResampling(m);
    BindChain(m);
    // Records for each listed export whether its weak address was resolved, for example
    // available["GuideFilter"] = True. Python code can look there without calling the function and
    // catching NotImplementedError.
    py::dict available;
#define IRPROC_AVAILABLE(name) available[#name] = (name != nullptr);
    IRPROC_EXPORTS(IRPROC_AVAILABLE)
#undef IRPROC_AVAILABLE
    m.attr("_available") = available;
}
