#include "platform/imaging/BlurKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvx {

void copyPixelRows(PixelRows in, MutablePixelRows out) {
    for (int y = 0; y < in.height; ++y) {
        std::memcpy(out.row(y), in.row(y), std::size_t(in.width) * sizeof(PixelWord));
    }
}

std::array<int, 3> boxHalfWidthsForGaussian(double sigma) {
    std::array<int, 3> half{0, 0, 0};
    if (!(sigma > 0)) return half;
    // Three boxes of odd widths wl or wl + 2 whose variances ((w^2 - 1) / 12 each) add up to
    // about sigma^2; m of them take the smaller width.
    constexpr int n = 3;
    const double s2 = sigma * sigma;
    int wl = int(std::floor(std::sqrt(12.0 * s2 / n + 1.0)));
    if (wl % 2 == 0) --wl;
    wl = std::max(wl, 1);
    const int wu = wl + 2;
    const double mIdeal = (12.0 * s2 - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4.0);
    const int m = int(std::lround(mIdeal));
    for (int i = 0; i < n; ++i) half[i] = ((i < m ? wl : wu) - 1) / 2;
    return half;
}

namespace {

// Four lanes (a, r, g, b) added at once; the compiler maps them to one SSE register.
typedef std::uint32_t Uint4 __attribute__((vector_size(16)));
typedef float Float4 __attribute__((vector_size(16)));

inline Uint4 loadUint4(const std::uint32_t* p) {
    Uint4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Float4 load(PixelWord p) {
    return Float4{float(alphaOf(p)), float(redOf(p)), float(greenOf(p)), float(blueOf(p))};
}

// Rounds back to a word, holding each colour channel at or below alpha (float sums can drift
// by a hair either way; premultiplied colour above alpha would be an invalid pixel).
inline PixelWord store(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    const Float4 zero{0, 0, 0, 0};
    const Float4 top{255, 255, 255, 255};
    v = v > zero ? v : zero;  // also turns a NaN into 0
    v = v < top ? v : top;
    const Uint4 b = __builtin_convertvector(v + 0.5f, Uint4);
    const std::uint32_t a = b[0];
    return makePixel(std::uint8_t(a), std::uint8_t(std::min(b[1], a)),
                     std::uint8_t(std::min(b[2], a)), std::uint8_t(std::min(b[3], a)));
}

// One box pass of half-width r along a line of `n` entries of `Lanes` consecutive floats:
// entry i of the output is the mean of inputs i-r .. i+r, inputs outside [0, n) being zero.
// Several rows' pixels side by side in one entry give independent running sums, which the
// processor overlaps (one row alone would wait on each add).
template <int Lanes>
void boxPassLine(const float* in, float* out, int n, int r) {
    constexpr int kVectors = Lanes / 4;
    const Float4 inv = Float4{1, 1, 1, 1} / float(2 * r + 1);
    Float4 sum[kVectors] = {};
    auto at = [](const float* p, int i, int v) {
        Float4 f;
        std::memcpy(&f, p + std::size_t(i) * Lanes + std::size_t(v) * 4, sizeof f);
        return f;
    };
    for (int j = 0; j < r && j < n; ++j) {
        for (int v = 0; v < kVectors; ++v) sum[v] += at(in, j, v);
    }
    for (int i = 0; i < n; ++i) {
        if (i + r < n) {
            for (int v = 0; v < kVectors; ++v) sum[v] += at(in, i + r, v);
        }
        for (int v = 0; v < kVectors; ++v) {
            const Float4 mean = sum[v] * inv;
            std::memcpy(out + std::size_t(i) * Lanes + std::size_t(v) * 4, &mean, sizeof mean);
        }
        if (i - r >= 0) {
            for (int v = 0; v < kVectors; ++v) sum[v] -= at(in, i - r, v);
        }
    }
}

// The same pass down the columns of an image of `rows` rows, each `rowFloats` floats long.
// `acc` holds the running sums of one row.
void boxPassColumns(const float* in, float* out, int rows, std::size_t rowFloats, int r,
                    float* acc) {
    const float inv = 1.0f / float(2 * r + 1);
    std::fill(acc, acc + rowFloats, 0.f);
    for (int j = 0; j < r && j < rows; ++j) {
        const float* src = in + std::size_t(j) * rowFloats;
        for (std::size_t k = 0; k < rowFloats; ++k) acc[k] += src[k];
    }
    for (int i = 0; i < rows; ++i) {
        if (i + r < rows) {
            const float* add = in + std::size_t(i + r) * rowFloats;
            for (std::size_t k = 0; k < rowFloats; ++k) acc[k] += add[k];
        }
        float* dst = out + std::size_t(i) * rowFloats;
        for (std::size_t k = 0; k < rowFloats; ++k) dst[k] = acc[k] * inv;
        if (i - r >= 0) {
            const float* sub = in + std::size_t(i - r) * rowFloats;
            for (std::size_t k = 0; k < rowFloats; ++k) acc[k] -= sub[k];
        }
    }
}

}  // namespace

void gaussianBlurRows(PixelRows in, MutablePixelRows out, double sigma, FilterScratch& scratch) {
    if (in.isEmpty()) return;
    const std::array<int, 3> half = boxHalfWidthsForGaussian(sigma);
    const int spread = half[0] + half[1] + half[2];
    if (spread == 0) {
        copyPixelRows(in, out);
        return;
    }
    const int w = in.width;
    const int h = in.height;

    // Horizontal: each row padded by the total spread on both sides, so that the later passes
    // see what the earlier ones spread beyond the edge; only the middle w columns are kept.
    // The rows go into a column-padded image (spread empty rows above and below) for the
    // vertical passes.
    const int lineLength = w + 2 * spread;
    const int paddedRows = h + 2 * spread;
    const std::size_t rowFloats = std::size_t(w) * 4;
    std::vector<float>& image = scratch.linesA;
    std::vector<float>& other = scratch.linesB;
    image.assign(std::size_t(paddedRows) * rowFloats, 0.f);
    other.resize(std::size_t(paddedRows) * rowFloats);

    // Rows are blurred in groups of kGroup, their pixels interleaved in one line.
    constexpr int kGroup = 4;
    constexpr int kLanes = kGroup * 4;
    const std::size_t lineFloats = std::size_t(lineLength) * kLanes;
    scratch.columns.resize(std::max(rowFloats, 2 * lineFloats));
    float* lineA = scratch.columns.data();
    float* lineB = lineA + lineFloats;
    for (int y0 = 0; y0 < h; y0 += kGroup) {
        const int rows = std::min(kGroup, h - y0);
        std::fill(lineA, lineA + lineFloats, 0.f);
        bool any = false;
        for (int g = 0; g < rows; ++g) {
            const PixelWord* src = in.row(y0 + g);
            for (int x = 0; x < w; ++x) {
                if (src[x] == 0) continue;
                any = true;
                const Float4 p = load(src[x]);
                std::memcpy(lineA + std::size_t(x + spread) * kLanes + std::size_t(g) * 4, &p,
                            sizeof p);
            }
        }
        if (!any) continue;  // transparent rows stay transparent (the image starts zeroed)
        boxPassLine<kLanes>(lineA, lineB, lineLength, half[0]);
        boxPassLine<kLanes>(lineB, lineA, lineLength, half[1]);
        boxPassLine<kLanes>(lineA, lineB, lineLength, half[2]);
        for (int g = 0; g < rows; ++g) {
            float* dst = image.data() + std::size_t(y0 + g + spread) * rowFloats;
            const float* src = lineB + std::size_t(spread) * kLanes + std::size_t(g) * 4;
            for (int x = 0; x < w; ++x) {
                std::memcpy(dst + std::size_t(x) * 4, src + std::size_t(x) * kLanes, 4 * sizeof(float));
            }
        }
    }

    // Vertical: the same three passes down the columns, ping-ponging between the two images.
    float* acc = scratch.columns.data();
    boxPassColumns(image.data(), other.data(), paddedRows, rowFloats, half[0], acc);
    boxPassColumns(other.data(), image.data(), paddedRows, rowFloats, half[1], acc);
    boxPassColumns(image.data(), other.data(), paddedRows, rowFloats, half[2], acc);

    for (int y = 0; y < h; ++y) {
        const float* src = other.data() + std::size_t(y + spread) * rowFloats;
        PixelWord* dst = out.row(y);
        for (int x = 0; x < w; ++x) dst[x] = store(src + std::size_t(x) * 4);
    }
}

void discBlurRows(PixelRows in, MutablePixelRows out, double radius, FilterScratch& scratch) {
    if (in.isEmpty()) return;
    if (!(radius >= 1.0)) {
        copyPixelRows(in, out);
        return;
    }
    const int w = in.width;
    const int h = in.height;
    const int reach = int(std::floor(radius));

    // The disc as one horizontal span per row offset: half-widths for dy = -reach .. reach.
    std::vector<int> spans(std::size_t(2 * reach + 1));
    std::uint32_t count = 0;
    const double r2 = radius * radius;
    for (int dy = -reach; dy <= reach; ++dy) {
        const int hw = int(std::floor(std::sqrt(std::max(0.0, r2 - double(dy) * dy))));
        spans[std::size_t(dy + reach)] = hw;
        count += std::uint32_t(2 * hw + 1);
    }

    // Prefix sums of each row, per channel, over the row padded with `reach` transparent
    // pixels on both sides: sums[y * rowSums + k * 4 + c] is the sum of the padded row's first
    // k pixels. Integer sums keep the blur exact up to the final rounding, and the padding lets
    // every span be read without clamping.
    const int padded = w + 2 * reach;
    const std::size_t rowSums = std::size_t(padded + 1) * 4;
    std::vector<std::uint32_t>& sums = scratch.sums;
    sums.resize(rowSums * std::size_t(h));
    std::vector<bool> rowEmpty(std::size_t(h), true);
    for (int y = 0; y < h; ++y) {
        const PixelWord* src = in.row(y);
        std::uint32_t* s = sums.data() + rowSums * std::size_t(y);
        Uint4 total{0, 0, 0, 0};
        for (int k = 0; k <= padded; ++k) {
            std::memcpy(s + std::size_t(k) * 4, &total, sizeof total);
            const int x = k - reach;
            if (k == padded || x < 0 || x >= w) continue;
            const PixelWord p = src[x];
            if (p == 0) continue;
            rowEmpty[std::size_t(y)] = false;
            total += Uint4{alphaOf(p), redOf(p), greenOf(p), blueOf(p)};
        }
    }

    // Each output row adds up one span per disc row, for the whole row at once (the spans of a
    // disc row are the same prefix-sum difference shifted along), so the inner loop is a plain
    // stream of vector adds.
    std::vector<std::uint32_t>& rowTotals = scratch.rowTotals;  // w pixels of 4 channel sums
    rowTotals.resize(std::size_t(w) * 4);
    // Sums stay below 2^24 (255 * the largest disc), so floats hold them exactly; one rounded
    // product per channel, the same for all four, keeps colour at or below alpha.
    const Float4 inverse = Float4{1, 1, 1, 1} / float(count);
    for (int y = 0; y < h; ++y) {
        PixelWord* dst = out.row(y);
        const int dyLow = std::max(-reach, -y);
        const int dyHigh = std::min(reach, h - 1 - y);
        std::fill(rowTotals.begin(), rowTotals.end(), 0u);
        bool any = false;
        for (int dy = dyLow; dy <= dyHigh; ++dy) {
            if (rowEmpty[std::size_t(y + dy)]) continue;
            any = true;
            const int hw = spans[std::size_t(dy + reach)];
            const std::uint32_t* s = sums.data() + rowSums * std::size_t(y + dy);
            const std::uint32_t* hi = s + std::size_t(reach + hw + 1) * 4;
            const std::uint32_t* lo = s + std::size_t(reach - hw) * 4;
            std::uint32_t* acc = rowTotals.data();
            for (std::size_t i = 0; i < std::size_t(w) * 4; ++i) acc[i] += hi[i] - lo[i];
        }
        if (!any) {
            std::fill(dst, dst + w, PixelWord(0));
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const Uint4 total = loadUint4(rowTotals.data() + std::size_t(x) * 4);
            const Float4 mean = __builtin_convertvector(total, Float4) * inverse + 0.5f;
            const Uint4 bytes = __builtin_convertvector(mean, Uint4);
            dst[x] = makePixel(std::uint8_t(bytes[0]), std::uint8_t(bytes[1]),
                               std::uint8_t(bytes[2]), std::uint8_t(bytes[3]));
        }
    }
}

}  // namespace qvx
