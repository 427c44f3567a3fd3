/*
 * Maps a synthetic 14-bit thermal frame to an 8-bit display frame with the
 * mixed AGC and writes it as a binary PGM.
 *
 *   map_frame [OUT.pgm]      (default: frame.pgm)
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <irproc.h>

enum { W = 320, H = 256 };

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "frame.pgm";
    uint16_t* src = malloc(sizeof(uint16_t) * W * H);
    uint8_t* dst = malloc(W * H);
    if (!src || !dst) return 1;

    /* A warm gradient with a hot disc and some fine texture. */
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            double v = 6000.0 + 1500.0 * y / H + 300.0 * x / W;
            double dx = x - W * 0.6, dy = y - H * 0.45;
            if (dx * dx + dy * dy < 40.0 * 40.0) v += 2500.0;
            v += 40.0 * sin(x * 0.8) * cos(y * 0.5);
            src[y * W + x] = (uint16_t)v;
        }
    }

    TiaoGuangParam p = {0};
    p.dataMode = 1;        /* 14-bit samples */
    p.upperDiscard = 1.0f; /* ignore 1 % at each end */
    p.lowerDiscard = 1.0f;
    p.linearAnchor = 1;
    p.mixMode = 2; /* blend by dynamic range */
    p.outLevels = 256;
    p.hePlateau = 100;
    p.brightness = 50;
    p.contrast = 50;
    p.maxGain = 100;
    MixTiaoGuangDll(src, dst, W, H, p);

    FILE* f = fopen(path, "wb");
    if (!f) {
        perror(path);
        return 1;
    }
    fprintf(f, "P5\n%d %d\n255\n", W, H);
    size_t written = fwrite(dst, 1, W * H, f);
    if (fclose(f) != 0 || written != (size_t)(W * H)) {
        perror(path);
        return 1;
    }
    printf("wrote %s (%dx%d)\n", path, W, H);
    free(src);
    free(dst);
    return 0;
}
