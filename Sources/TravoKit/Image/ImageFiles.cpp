// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageFiles.h"

#include <cairo.h>
#include <jpeglib.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "Base/AtomicFile.h"

namespace travo {

namespace {

// Decodes picture files into premultiplied four-byte pixels and encodes such bitmaps as PNG.
// readImageFile looks at the first 24 bytes, picks a decoder by signature and hands the path on;
// the decoder then opens the file again by itself. The declared size is checked before a Bitmap is
// allocated: in readImageFile for PNG, because readPNG takes no limits, and inside readJPEG and
// readWebP once their library has parsed the header. A new caller of readPNG must therefore check
// the size first.
Status checkDeclaredSize(const std::filesystem::path& path, uint64_t w, uint64_t h, const ImageLimits& limits) {
    // The sides are tested before the product, so w * h stays far below 64 bits. With the default
    // limits 16384 × 4096 just passes and 16384 × 4097 fails on the pixel count.
    if (w == 0 || h == 0 || w > uint64_t(limits.maxSide) || h > uint64_t(limits.maxSide) ||
        w * h > uint64_t(limits.maxPixels))
        return Error(path.string() + ": the picture is " + std::to_string(w) + " × " + std::to_string(h) +
                     " pixels, more than is allowed here (" + std::to_string(limits.maxSide) + " a side)");
    return {};
}

Result<std::shared_ptr<Bitmap>> readPNG(const std::filesystem::path& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // Cairo reports a failed load through the status of a surface object, not a null pointer, so
    // the surface is destroyed on this path too.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        std::string why = cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return Error(path.string() + ": " + why);
    }
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    cairo_format_t format = cairo_image_surface_get_format(s);
    auto b = std::make_shared<Bitmap>(w, h);
    const uint8_t* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = data + size_t(y) * stride;
        uint8_t* dst = b->row(y);
        // ARGB32 is premultiplied already and lies in memory as B G R A on little-endian machines,
        // so whole rows are copied.
        if (format == CAIRO_FORMAT_ARGB32) {
            std::memcpy(dst, src, size_t(w) * 4);
        } else if (format == CAIRO_FORMAT_RGB24) {
            for (int x = 0; x < w; ++x) {
                // RGB24 leaves the fourth byte undefined; alpha has to be written explicitly.
                std::memcpy(dst + 4 * x, src + 4 * x, 3);
                dst[4 * x + 3] = 255;
            }
        } else {
            // The format is the same for all rows, so this exit is taken at row 0, before any
            // pixel is copied.
            cairo_surface_destroy(s);
            return Error(path.string() + ": unsupported PNG pixel format");
        }
    }
    cairo_surface_destroy(s);
    b->updateOpaque();
    return b;
}

// libjpeg knows only about base. It must stay the first member, because error_exit casts the
// pointer to it back to the whole struct.
struct JpegError {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

Result<std::shared_ptr<Bitmap>> readJPEG(const std::filesystem::path& path, const ImageLimits& limits) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return Error(path.string() + ": " + std::strerror(errno));
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.base);
    // The default handler ends the process, and libjpeg does not expect a replacement to return,
    // so this one stores the text and jumps out.
    err.base.error_exit = [](j_common_ptr c) {
        auto* e = reinterpret_cast<JpegError*>(c->err);
        c->err->format_message(c, e->message);
        longjmp(e->jump, 1);
    };
    std::shared_ptr<Bitmap> b;
    // setjmp returns 0 at first; a nonzero return means that a libjpeg call below has failed and
    // jumped here, skipping its own cleanup code.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return Error(path.string() + ": " + err.message);
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (Status s = checkDeclaredSize(path, info.image_width, info.image_height, limits); !s) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return s.error();
    }
    // Has to come after jpeg_read_header, which sets a default, and before jpeg_start_decompress,
    // which fixes the format.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    b = std::make_shared<Bitmap>(int(info.output_width), int(info.output_height));
    // jpeg_read_scanlines advances output_scanline, so the loop needs no counter of its own.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = b->row(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    b->opaque = true;
    return b;
}

// GNOME's own wallpapers are WebP. libwebp gives straight alpha; bitmaps are premultiplied.
Result<std::shared_ptr<Bitmap>> readWebP(const std::filesystem::path& path, const ImageLimits& limits) {
    // A wallpaper is a few megabytes; a larger file or picture is not one we can draw.
    constexpr std::uintmax_t kMaxBytes = 256u << 20;
    // Applies besides the caller's limits: a larger limits.maxSide does not raise it.
    constexpr int kMaxSide = 16384;
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return Error(path.string() + ": " + ec.message());
    if (size > kMaxBytes) return Error(path.string() + ": the WebP file is too large");
    std::string bytes(size_t(size), '\0');
    std::ifstream in(path, std::ios::binary);
    // A file that shrank since its size was taken gives a short read and fails here.
    if (!in.read(bytes.data(), std::streamsize(bytes.size()))) return Error(path.string() + ": can't read the file");
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int w = 0, h = 0;
    if (!WebPGetInfo(data, bytes.size(), &w, &h) || w <= 0 || h <= 0)
        return Error(path.string() + ": not a readable WebP image");
    if (w > kMaxSide || h > kMaxSide) return Error(path.string() + ": the WebP picture is too large");
    if (Status s = checkDeclaredSize(path, uint32_t(w), uint32_t(h), limits); !s) return s.error();
    auto b = std::make_shared<Bitmap>(w, h);
    if (!WebPDecodeBGRAInto(data, bytes.size(), b->pixels.data(), b->pixels.size(), int(b->stride)))
        return Error(path.string() + ": the WebP image is damaged");
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b->row(y);
        // The +127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        for (int x = 0; x < w; ++x, p += 4)
            if (p[3] != 255)
                for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * p[3] + 127) / 255);
    }
    b->updateOpaque();
    return b;
}

}  // namespace

Result<std::shared_ptr<Bitmap>> readImageFile(const std::filesystem::path& path, const ImageLimits& limits) {
    if (Status s = checkRegularFile(path, limits.within); !s) return s.error();
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error(path.string() + ": can't open the file");
    // The signature, then a PNG's first chunk, which must be IHDR: length, type, width, height.
    unsigned char head[24] = {};
    // A file under 24 bytes puts the stream in a failed state, but gcount() still tells how many
    // bytes are real.
    in.read(reinterpret_cast<char*>(head), sizeof head);
    auto got = in.gcount();
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return readJPEG(path, limits);
    if (got >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
        if (got < 24 || std::memcmp(head + 12, "IHDR", 4) != 0) return Error(path.string() + ": a damaged PNG image");
        // PNG numbers are big-endian: 00 00 07 80 is 7 * 256 + 128 = 1920. The casts come before
        // the shifts so that a high top byte does not overflow int.
        auto be32 = [&](int at) {
            return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 | head[at + 3];
        };
        if (Status s = checkDeclaredSize(path, be32(16), be32(20), limits); !s) return s.error();
        return readPNG(path);
    }
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return readWebP(path, limits);
    return Error(path.string() + ": not a PNG, JPEG or WebP image");
}

Status writePNG(const Bitmap& bitmap, const std::filesystem::path& path) {
    if (bitmap.isEmpty()) return Error(path.string() + ": nothing to write (empty image)");
    // The surface borrows the bitmap's memory and encoding only reads it, hence the const_cast. A
    // failed creation shows up in the write status below.
    cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<uint8_t*>(bitmap.pixels.data()),
                                                             CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height,
                                                             int(bitmap.stride));
    // Encoded in memory and written atomically, so a failure (a folder in the way, a full disk)
    // leaves nothing at the destination and no stray temporary file beside it.
    std::string bytes;
    cairo_status_t status = cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(s);
    if (status != CAIRO_STATUS_SUCCESS) return Error(path.string() + ": " + cairo_status_to_string(status));
    // Keeps what follows the first ": " of the writer's message and puts this path in front.
    if (Status written = writeFileAtomically(path, bytes); !written)
        return Error(path.string() + ": " + written.error().message.substr(written.error().message.find(": ") + 2));
    return {};
}

}  // namespace travo
