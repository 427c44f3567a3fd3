// irprocfilter: a GStreamer element (a GstVideoFilter, so a GstBaseTransform)
// that runs a chain of the irproc program's stages on GRAY16_LE video, for
// example
//   ... ! video/x-raw,format=GRAY16_LE ! irprocfilter chain="badpixel,vstripe,tnr,idegauss" ! ...
// Its source pad is GRAY8 when the chain's last stage maps to Y8 and
// GRAY16_LE otherwise. The chain is checked when the element starts (READY to
// PAUSED); the frame size when caps are set, against every stage's limits.
//
// The library's stream state is process-wide, so one element at a time may
// run in a process: a second one that starts while another runs fails with
// a resource-busy error instead of mixing both streams.
#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chain_runner.h"

using irproc_frontend::ChainError;
using irproc_frontend::ChainRunner;

GST_DEBUG_CATEGORY_STATIC(irprocfilter_debug);
// GST_INFO_OBJECT and the element error macros log to the default category, so this define has to
// precede their first use; plugin_init initialises the category before an element can exist.
#define GST_CAT_DEFAULT irprocfilter_debug

namespace {

constexpr const char* DefaultChain = "none";

// The element that holds the library (null when none does) and its name.
std::mutex OwnerLock;
// Compared by address only and never dereferenced, so no reference is held. OwnerLock guards it
// together with the name.
GstElement* LibraryOwner = nullptr;
std::string LibraryOwnerName;

// Makes element the holder; false, with the holder's name, when another holds it.
bool ClaimLibrary(GstElement* element, std::string* holder) {
    // gst_object_get_name below takes the element's object lock while OwnerLock is held. A caller
    // must therefore not hold the object lock, or it would deadlock on itself.
    std::lock_guard<std::mutex> hold(OwnerLock);
    // An element that already holds the library passes and only refreshes its stored name.
    if (LibraryOwner != nullptr && LibraryOwner != element) {
        *holder = LibraryOwnerName;
        return false;
    }
    LibraryOwner = element;
    gchar* name = gst_object_get_name(GST_OBJECT(element));
    LibraryOwnerName = name != nullptr ? name : "";
    g_free(name);
    return true;
}

// Does nothing for an element that is not the holder, so a stray call cannot free another
// element's claim. The name may stay behind because it is read only while LibraryOwner is set.
void ReleaseLibrary(GstElement* element) {
    std::lock_guard<std::mutex> hold(OwnerLock);
    if (LibraryOwner == element) LibraryOwner = nullptr;
}

}  // namespace

// GObject allocates the instance as zeroed memory and runs no C++ constructors. The C++ members
// are therefore pointers, created in gst_irproc_filter_init and deleted in finalize.
struct GstIrprocFilter {
    GstVideoFilter parent;
    // Owned copy, guarded by the object lock and not null once init has run.
    gchar* chainText;                      // the property
    std::unique_ptr<ChainRunner>* runner;  // set between start and stop
    // width x height samples without row padding, sized in set_info; pixel (x, y) is element y *
    // width + x.
    std::vector<uint16_t>* work;           // one packed frame
    // One byte per pixel when the chain ends in a display stage, otherwise empty.
    std::vector<uint8_t>* display;
};

struct GstIrprocFilterClass {
    GstVideoFilterClass parent_class;
};

// Generates the get_type function that plugin_init registers and the parent_class pointer that
// finalize chains to; it binds the class_init and init functions below by their names.
G_DEFINE_TYPE(GstIrprocFilter, gst_irproc_filter, GST_TYPE_VIDEO_FILTER)

enum { PROP_0, PROP_CHAIN };

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("GRAY16_LE")));
// The template lists both possible outputs; once a chain is loaded, transform_caps narrows them to
// one.
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ GRAY16_LE, GRAY8 }")));

// Stores the text without parsing it. The runner is built from it in start, so text set while the
// element runs takes effect at the next start. A null string selects the default chain.
static void gst_irproc_filter_set_property(GObject* object, guint id, const GValue* value, GParamSpec* property) {
    GstIrprocFilter* self = reinterpret_cast<GstIrprocFilter*>(object);
    if (id != PROP_CHAIN) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
        return;
    }
    GST_OBJECT_LOCK(self);
    g_free(self->chainText);
    const gchar* text = g_value_get_string(value);
    self->chainText = g_strdup(text != nullptr ? text : DefaultChain);
    GST_OBJECT_UNLOCK(self);
}

static void gst_irproc_filter_get_property(GObject* object, guint id, GValue* value, GParamSpec* property) {
    GstIrprocFilter* self = reinterpret_cast<GstIrprocFilter*>(object);
    if (id != PROP_CHAIN) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
        return;
    }
    GST_OBJECT_LOCK(self);
    // g_value_set_string copies the text, so the caller's value stays valid when the property is
    // replaced later.
    g_value_set_string(value, self->chainText);
    GST_OBJECT_UNLOCK(self);
}

static void gst_irproc_filter_finalize(GObject* object) {
    GstIrprocFilter* self = reinterpret_cast<GstIrprocFilter*>(object);
    g_free(self->chainText);
    delete self->runner;
    delete self->work;
    delete self->display;
    // The parent's finalize comes last because it tears down the instance that the lines above
    // still read.
    G_OBJECT_CLASS(gst_irproc_filter_parent_class)->finalize(object);
}

// Claims the library first, then builds the runner. Each failure after the claim gives it back, so
// a bad chain does not keep other elements from starting.
static gboolean gst_irproc_filter_start(GstBaseTransform* base) {
    GstIrprocFilter* self = reinterpret_cast<GstIrprocFilter*>(base);
    std::string other;
    if (!ClaimLibrary(GST_ELEMENT(self), &other)) {
        GST_ELEMENT_ERROR(self, RESOURCE, BUSY,
                          ("another irprocfilter (%s) is already running in this process", other.c_str()),
                          ("libirproc keeps its stream state process-wide, so one process runs one irprocfilter at a "
                           "time; run the other pipeline in another process"));
        return FALSE;
    }
    GST_OBJECT_LOCK(self);
    // The text is copied so that parsing and error posting happen without the object lock; posting
    // a message takes that lock itself.
    const std::string text = self->chainText;
    GST_OBJECT_UNLOCK(self);
    // The caller is C code, so exceptions are turned into element errors here instead of unwinding
    // through it.
    try {
        *self->runner = std::make_unique<ChainRunner>(text);
    } catch (const ChainError& e) {
        GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("invalid chain '%s': %s", text.c_str(), e.what()), (nullptr));
        ReleaseLibrary(GST_ELEMENT(self));
        return FALSE;
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("chain '%s': %s", text.c_str(), e.what()), (nullptr));
        ReleaseLibrary(GST_ELEMENT(self));
        return FALSE;
    }
    GST_INFO_OBJECT(self, "chain %s", (*self->runner)->Describe().c_str());
    return TRUE;
}

// The runner is destroyed before the library is released, so the next holder never coexists with
// this element's runner. Clearing the vectors keeps their capacity for a restart.
static gboolean gst_irproc_filter_stop(GstBaseTransform* base) {
    GstIrprocFilter* self = reinterpret_cast<GstIrprocFilter*>(base);
    self->runner->reset();
    self->work->clear();
    self->display->clear();
    ReleaseLibrary(GST_ELEMENT(self));
    return TRUE;
}

// The output format for the element's current chain, or null before start.
static const char* OutputFormat(GstIrprocFilter* self) {
    if (*self->runner == nullptr) return nullptr;
    return (*self->runner)->EndsInDisplay() ? "GRAY8" : "GRAY16_LE";
}

// Answers which caps the other pad can have for the given ones. Only the format is rewritten;
// size, frame rate and other fields carry over. With a chain ending in Y8, sink caps of GRAY16_LE
// 640x512 give GRAY8 640x512, and those source caps give GRAY16_LE 640x512 back.
static GstCaps* gst_irproc_filter_transform_caps(GstBaseTransform* base, GstPadDirection direction, GstCaps* caps,
                                                 GstCaps* filter) {
    GstIrprocFilter* self = reinterpret_cast<GstIrprocFilter*>(base);
    const char* out = OutputFormat(self);
    GstCaps* result = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, i));
        if (direction == GST_PAD_SINK) {
            if (out != nullptr) {
                gst_structure_set(s, "format", G_TYPE_STRING, out, nullptr);
            } else {
                // Before start the chain is unknown, so both formats are offered, GRAY16_LE first
                // as the preferred one.
                GValue formats = G_VALUE_INIT, v = G_VALUE_INIT;
                gst_value_list_init(&formats, 2);
                g_value_init(&v, G_TYPE_STRING);
                g_value_set_string(&v, "GRAY16_LE");
                gst_value_list_append_value(&formats, &v);
                g_value_set_string(&v, "GRAY8");
                gst_value_list_append_value(&formats, &v);
                g_value_unset(&v);
                // The structure takes over the list, so formats must not be unset here; v was
                // copied on each append and is unset separately.
                gst_structure_take_value(s, "format", &formats);
            }
        } else {
            gst_structure_set(s, "format", G_TYPE_STRING, "GRAY16_LE", nullptr);
        }
        // Takes ownership of s and drops it when result already covers it. Source caps with a
        // GRAY16_LE and a GRAY8 entry of one size thus collapse into a single sink entry.
        result = gst_caps_merge_structure(result, s);
    }
    if (filter != nullptr) {
        // INTERSECT_FIRST keeps the order of filter, so the peer's preference decides among the
        // matches.
        GstCaps* both = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = both;
    }
    return result;
}

// Starts the runner on the first caps and checks later caps against the running size. It needs the
// runner made in start and must succeed before transform_frame does any work.
static gboolean gst_irproc_filter_set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*,
                                           GstVideoInfo* out) {
    GstIrprocFilter* self = reinterpret_cast<GstIrprocFilter*>(filter);
    ChainRunner* runner = self->runner->get();
    if (runner == nullptr) return FALSE;
    const gint width = GST_VIDEO_INFO_WIDTH(in), height = GST_VIDEO_INFO_HEIGHT(in);
    // transform_frame uses one width, height and sample size for writing the output, so any other
    // output layout has to be refused here.
    if (GST_VIDEO_INFO_WIDTH(out) != width || GST_VIDEO_INFO_HEIGHT(out) != height ||
        GST_VIDEO_INFO_FORMAT(out) != (runner->EndsInDisplay() ? GST_VIDEO_FORMAT_GRAY8 : GST_VIDEO_FORMAT_GRAY16_LE)) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("irprocfilter keeps the frame size and outputs %s",
                                                    OutputFormat(self)), (nullptr));
        return FALSE;
    }
    if (runner->Started()) {
        // New caps with the same size, such as a changed frame rate, keep the runner and both
        // buffers, so the stream continues without a restart.
        if (runner->Width() == width && runner->Height() == height) return TRUE;
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("irprocfilter runs on frames of %dx%d; it cannot change to %dx%d in the middle of a stream",
                           runner->Width(), runner->Height(), width, height),
                          (nullptr));
        return FALSE;
    }
    try {
        runner->Start(width, height);
    } catch (const ChainError& e) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("chain '%s' cannot process %dx%d frames: %s",
                                                    runner->Text().c_str(), width, height, e.what()),
                          (nullptr));
        return FALSE;
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("chain '%s': %s", runner->Text().c_str(), e.what()), (nullptr));
        return FALSE;
    }
    // Widened before multiplying, so the product is not formed in 32-bit gint.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    self->work->assign(pixels, 0);
    self->display->assign(runner->EndsInDisplay() ? pixels : 0, 0);
    return TRUE;
}

// Copies the input into the packed work buffer, runs the chain there, then copies out either the
// display bytes or the processed samples. The input frame is only read.
static GstFlowReturn gst_irproc_filter_transform_frame(GstVideoFilter* filter, GstVideoFrame* in,
                                                       GstVideoFrame* out) {
    GstIrprocFilter* self = reinterpret_cast<GstIrprocFilter*>(filter);
    ChainRunner* runner = self->runner->get();
    if (runner == nullptr || !runner->Started()) return GST_FLOW_NOT_NEGOTIATED;
    const int32_t width = runner->Width(), height = runner->Height();
    const size_t w = static_cast<size_t>(width);
    uint16_t* work = self->work->data();
    // Rows in and out honour the frames' strides; samples are little-endian.
    const guint8* src = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(in, 0));
    const gint srcStride = GST_VIDEO_FRAME_PLANE_STRIDE(in, 0);
    for (int32_t y = 0; y < height; ++y) {
        const guint8* row = src + static_cast<size_t>(y) * static_cast<size_t>(srcStride);
        // Drops the row padding. At width 3 and stride 8, row 1 starts at byte 8 of the plane but
        // at element 3 of work.
        for (size_t x = 0; x < w; ++x) work[static_cast<size_t>(y) * w + x] = GST_READ_UINT16_LE(row + 2 * x);
    }
    try {
        // A null display buffer goes with a chain that does not end in Y8; its result is then read
        // back from work.
        runner->Process(work, runner->EndsInDisplay() ? self->display->data() : nullptr);
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("chain '%s': %s", runner->Text().c_str(), e.what()), (nullptr));
        return GST_FLOW_ERROR;
    }
    guint8* dst = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0));
    const gint dstStride = GST_VIDEO_FRAME_PLANE_STRIDE(out, 0);
    for (int32_t y = 0; y < height; ++y) {
        guint8* row = dst + static_cast<size_t>(y) * static_cast<size_t>(dstStride);
        if (runner->EndsInDisplay()) {
            // Copies w bytes, not the stride, so padding at the end of an output row is left
            // untouched.
            std::memcpy(row, self->display->data() + static_cast<size_t>(y) * w, w);
        } else {
            for (size_t x = 0; x < w; ++x) GST_WRITE_UINT16_LE(row + 2 * x, work[static_cast<size_t>(y) * w + x]);
        }
    }
    return GST_FLOW_OK;
}

static void gst_irproc_filter_class_init(GstIrprocFilterClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* transform = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* video = GST_VIDEO_FILTER_CLASS(klass);

    object->set_property = gst_irproc_filter_set_property;
    object->get_property = gst_irproc_filter_get_property;
    object->finalize = gst_irproc_filter_finalize;
    g_object_class_install_property(
        object, PROP_CHAIN,
        g_param_spec_string("chain", "Chain",
                            "Stages of libirproc in the irproc program's grammar, e.g. "
                            "\"badpixel(diff=2500),vstripe,tnr(sigma=20),idegauss\" ('irproc stages' lists them); "
                            "'none' copies the frames. A chain ending in a display stage (agc, ide, idegauss...) "
                            "outputs GRAY8, any other GRAY16_LE.",
                            DefaultChain,
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                     GST_PARAM_MUTABLE_READY)));

    gst_element_class_set_static_metadata(element, "irproc filter", "Filter/Effect/Video",
                                          "Infrared video correction and tone mapping with libirproc",
                                          "irproc developers");
    gst_element_class_add_static_pad_template(element, &sink_template);
    gst_element_class_add_static_pad_template(element, &src_template);

    transform->start = gst_irproc_filter_start;
    transform->stop = gst_irproc_filter_stop;
    transform->transform_caps = gst_irproc_filter_transform_caps;
    // With a GRAY16_LE output both pads can have equal caps. TRUE would then switch the base class
    // to passthrough and the chain would be skipped.
    transform->passthrough_on_same_caps = FALSE;
    video->set_info = gst_irproc_filter_set_info;
    // Only the two-frame callback is set, so the base class supplies a separate output buffer.
    video->transform_frame = gst_irproc_filter_transform_frame;
}

static void gst_irproc_filter_init(GstIrprocFilter* self) {
    // The property has no construct flag, so GObject does not apply its declared default; it is
    // set here from the same constant.
    self->chainText = g_strdup(DefaultChain);
    self->runner = new std::unique_ptr<ChainRunner>();
    self->work = new std::vector<uint16_t>();
    self->display = new std::vector<uint8_t>();
}

static gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(irprocfilter_debug, "irprocfilter", 0, "libirproc chains");
    // Rank NONE keeps autoplugging elements from choosing this filter; a pipeline has to name it.
    return gst_element_register(plugin, "irprocfilter", GST_RANK_NONE, gst_irproc_filter_get_type());
}

// GST_PLUGIN_DEFINE expands PACKAGE as the plugin's source package, so it must be defined before
// the macro is used.
#define PACKAGE "irproc"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, irproc, "Infrared video processing with libirproc",
                  plugin_init, IRPROC_VERSION_TEXT, "unknown", "irproc", "https://example.invalid/irproc")
