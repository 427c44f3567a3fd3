// A simulated infrared detector looking at a synthetic scene with a known
// ground truth, for the demo: the clean scene (a sky over warm ground with
// buildings, a road, people and cars moving across, fine texture, seen by a
// slowly panning camera) and the raw 14-bit frames of a detector that adds
// the faults the library corrects.
#ifndef IRPROC_TOOLS_DETECTOR_SIM_H
#define IRPROC_TOOLS_DETECTOR_SIM_H

#include <cstdint>
#include <vector>

#include "frame_io.h"

namespace irproc_cli {

enum DefectKind : uint8_t { GoodPixel = 0, DeadPixel = 1, HotPixel = 2 };

// The faults of the simulated detector, as planted.
struct DetectorFaults {
    std::vector<float> columnOffset;        // per column: vertical stripes
    std::vector<float> rowOffset;           // per row: horizontal stripes
    std::vector<float> pixelOffset;         // per pixel: fixed offset pattern, mean 0
    std::vector<uint16_t> shadingTemplate;  // the shading shape as a frame (what a calibration gives)
    std::vector<float> shadingShape;        // template minus its mean truncated: the shape the strength scales
    std::vector<uint8_t> defect;            // DefectKind per pixel
    std::vector<int32_t> defectIndex;       // the defective pixels
    double noiseSigma = 0.0;                // temporal noise, grey levels
    int32_t frames = 0;
    double ShadingStrength(int32_t t) const;  // drifts slowly from frame to frame
};

class DetectorSim {
public:
    DetectorSim(FrameSize size, int32_t frames, uint32_t seed);

    // Frame t: the clean scene (14-bit grey levels, not rounded) and what the
    // detector delivers.
    void Render(int32_t t, std::vector<float>& clean, std::vector<uint16_t>& raw);

    // A frame of a flat-field recording: the detector looking at a uniform
    // surface of the given level (the closed shutter) at time t, with every
    // fixed fault, the shading of that time and temporal noise from its own
    // generator (noise), so that the scene's frames stay as they are.
    void RenderFlat(double level, int32_t t, uint64_t& noise, std::vector<uint16_t>& raw) const;

    const DetectorFaults& Faults() const { return faults_; }
    FrameSize Size() const { return size_; }

private:
    struct Building {
        double u0, u1, top;  // world columns and top row
        float level;
    };
    struct Mover {
        bool car;
        double x0, y;   // screen position at frame 0 (column of the centre, row of the ground contact)
        double speed;   // columns per frame, either direction
        float level;
    };
    float Background(double u, double v) const;
    float StaticWorld(double u, double v) const;  // background and buildings
    float WorldAt(double u, double v) const;      // bilinear in the precomputed world
    float DrawMover(const Mover& m, double x, double y, double mx, double my, float under) const;
    double PanX(int32_t t) const;
    double PanY(int32_t t) const;
    double Horizon(double u) const;
    // What the detector makes of the scene clean at time t.
    void Degrade(int32_t t, const std::vector<float>& clean, uint64_t& noiseState, std::vector<uint16_t>& raw) const;
    FrameSize size_;
    std::vector<Building> buildings_;
    std::vector<Mover> movers_;
    // The static world on a pixel grid covering every view of the pan;
    // (worldLeft_, worldTop_) is the world position of its first sample.
    std::vector<float> world_;
    int32_t worldWidth_ = 0, worldHeight_ = 0;
    double worldLeft_ = 0.0, worldTop_ = 0.0;
    std::vector<float> gaussTable_;  // standard normal samples for the temporal noise
    double scale_;        // frame width / 640: the scene's layout and the pan
    double objectScale_;  // people, cars, windows: never below 0.6, so that they stay larger than defects
    uint32_t seed_;
    DetectorFaults faults_;
    uint64_t noiseState_;
};

}  // namespace irproc_cli

#endif
