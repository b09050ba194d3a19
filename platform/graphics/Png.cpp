/*
 * Converts between premultiplied images and PNG bytes held in memory, using libpng. Errors inside
 * libpng jump back to the setjmp of the helper that is running. The helpers therefore hold no
 * objects with destructors, while the encoding and decoding functions own the buffers and destroy
 * the libpng structs once a helper returns. Decoding goes from signature to header, size check,
 * rows and premultiplying, and each step relies on the one before.
 */
#include "platform/graphics/Png.h"

#include "platform/foundation/Log.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace qvx {

namespace {

// Files bigger than this many pixels a side (or in all) are refused before any allocation.
constexpr png_uint_32 kMaxSide = 32767;
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 26;  // 8192 x 8192

struct WriteState {
    Data* out;
};

void writeToData(png_structp png, png_bytep bytes, png_size_t n) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    state->out->insert(state->out->end(), bytes, bytes + n);
}
void flushNothing(png_structp) {}

// libpng requires that an error handler does not return, hence the jump. The 256 must match the
// message buffers in encodePng and decodePng; longer texts are cut to fit.
void onError(png_structp png, png_const_charp message) {
    auto* text = static_cast<char*>(png_get_error_ptr(png));
    if (text) std::snprintf(text, 256, "%s", message);
    png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

// Kept free of objects with destructors: libpng leaves it by longjmp on any error.
bool writeRows(png_structp png, png_infop info, int width, int height, png_bytep* rows,
               bool fast) {
    // A jump buffer is valid only while the function that called setjmp is still running, so each
    // helper sets its own before its other libpng calls.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Costs file size, not quality: the pixels decode the same either way.
    if (fast) {
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

// A borrowed view of the input; `at` never passes `size`.
struct ReadSource {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at;
};

void readFromSpan(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<ReadSource*>(png_get_io_ptr(png));
    // Comparing with what is left cannot wrap, because `at` stays within `size`. With 100 bytes,
    // 96 of them read, a request for 8 exceeds the remaining 4 and fails; png_error does not
    // return.
    if (n > src->size - src->at) png_error(png, "the data ends inside the image");
    std::memcpy(out, src->bytes + src->at, n);
    src->at += n;
}

// Reads the header and sets up the conversions to 8-bit RGBA; false on damage.
bool readHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Must come before png_read_info, which checks the sides against these limits as it reads the
    // header.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    // Depth and type describe the file as stored, before any conversion below. A 1-bit grey pixel
    // of value 1, in a file without transparency, becomes 255, then three equal channels, then
    // gets alpha 255 from the filler.
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Brings the row size up to date with the conversions requested above, so it must follow them
    // all. The check after it guards the buffer decodePng allocates at four bytes a pixel; when
    // that check fails, no message has been written.
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == std::size_t(*width) * 4;
}

bool readRows(png_structp png, png_infop info, png_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    // Reads on to the end of the PNG, so data cut off after the last row still fails the decode.
    png_read_end(png, nullptr);
    return true;
}

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

std::optional<Data> encodePng(const Image& image, bool fast) {
    const int w = image.width(), h = image.height();
    // Straight RGBA rows. Unpremultiplying rounds to the nearest straight value; premultiplying
    // it again on decode gives back exactly the same word, so our own pixels round-trip.
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4);
    std::vector<png_bytep> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        // Output rows are packed, but the image's rows may be further apart than its width, as in
        // a crop, so each input row is looked up separately.
        std::uint8_t* out = pixels.data() + std::size_t(y) * std::size_t(w) * 4;
        rows[std::size_t(y)] = out;
        const PixelWord* in = image.row(y);
        for (int x = 0; x < w; ++x) {
            const PixelWord p = in[x];
            const std::uint8_t a = alphaOf(p);
            // Red 64 at alpha 128 becomes (64 * 255 + 64) / 128 = 128, and premultiplying 128
            // gives 64 again.
            out[4 * x + 0] = unpremultiplyChannel(redOf(p), a);
            out[4 * x + 1] = unpremultiplyChannel(greenOf(p), a);
            out[4 * x + 2] = unpremultiplyChannel(blueOf(p), a);
            out[4 * x + 3] = a;
        }
    }
    // onError writes here through the error pointer, so the buffer must outlive the libpng struct.
    char message[256] = "";
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, onError, onWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::nullopt;
    }
    Data out;
    WriteState state{&out};
    png_set_write_fn(png, &state, writeToData, flushNothing);
    const bool ok = writeRows(png, info, w, h, rows.data(), fast);
    // Runs on success and failure alike, since writeRows frees nothing itself.
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        logLine("graphics: PNG encoding failed: %s", message);
        return std::nullopt;
    }
    return out;
}

ImageRef decodePng(std::span<const std::uint8_t> bytes, std::string* error) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        setError(error, "not a PNG (bad signature)");
        return nullptr;
    }
    char message[256] = "";
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, message, onError, onWarning);
    if (!png) {
        setError(error, "out of memory");
        return nullptr;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        setError(error, "out of memory");
        return nullptr;
    }
    // Starts at 0 although the signature was already checked: that check consumed nothing, and
    // libpng reads those 8 bytes again.
    ReadSource src{bytes.data(), bytes.size(), 0};
    png_set_read_fn(png, &src, readFromSpan);

    png_uint_32 width = 0, height = 0;
    if (!readHeader(png, info, &width, &height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        setError(error, std::string("damaged PNG header: ") + message);
        return nullptr;
    }
    // Sides can pass their own limit and still fail here: 32767 x 3000 is 98,301,000 pixels, above
    // 67,108,864. This has to precede the buffers below, which at the limit take 256 MiB each for
    // bytes and words.
    if (width < 1 || height < 1 || std::uint64_t(width) * height > kMaxPixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        setError(error, "PNG too large or empty");
        return nullptr;
    }
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    std::vector<png_bytep> rows(height);
    // The row pointers aim into `pixels`, so it must not be resized until reading is done.
    // Interlaced files visit the same rows in several passes.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + std::size_t(y) * width * 4;
    const bool ok = readRows(png, info, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        setError(error, std::string("damaged PNG data: ") + message);
        return nullptr;
    }
    // Straight to premultiplied. Below full alpha several straight values share one
    // premultiplied value, so a file's colour under partial alpha may not survive a re-encode.
    std::vector<PixelWord> words(std::size_t(width) * height);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint8_t* p = pixels.data() + 4 * i;
        // Straight red 200 at alpha 128 is stored as 100, which encodePng would write back as 199.
        words[i] = premultipliedPixel(p[3], p[0], p[1], p[2]);
    }
    return Image::make(int(width), int(height), std::move(words));
}

ImageRef readPngFile(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        setError(error, "cannot open " + path.string());
        return nullptr;
    }
    // The extra parentheses keep this from being parsed as a function declaration. An empty file
    // gives no bytes and is reported as a bad signature.
    const Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decodePng(bytes, error);
}

}  // namespace qvx
