// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraFrameDecoder.h"

#include <cstring>

#include "Media/FFmpeg.h"

namespace travo {

// Turns one captured buffer into a 4:2:0 picture the caller may keep. create() opens a codec for
// Motion-JPEG only; decode() describes YUYV bytes in place or sends a JPEG through that codec, and
// both paths end in convert(). The packet, the decoded frame and the scaler are reused from call
// to call, so calls must not overlap, while each converted picture gets a new buffer owned by the
// returned frame.
struct CameraFrameDecoder::Impl {
    Input input = Input::mjpeg;
    int width = 0, height = 0;
    int stride = 0;          // YUYV bytes per row
    ff::CodecContext codec;  // Motion-JPEG only
    ff::Packet packet;
    ff::Frame decoded;
    ff::Sws sws;

    // Converts `src` (any format FFmpeg knows) to a fresh 4:2:0 video-range frame.
    Result<SourceFrame> convert(const uint8_t* const* planes, const int* strides, AVPixelFormat format, int w, int h,
                                bool fullRange, double time) {
        // The call takes over the old context, returning it when size and format are unchanged and
        // freeing it otherwise; release() keeps `sws` from freeing it a second time.
        sws.reset(sws_getCachedContext(sws.release(), w, h, format, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                       nullptr, nullptr));
        if (!sws) return Error("Couldn't convert the camera's pictures.", "FFmpeg");
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        // Set on each call, since the range may differ between pictures that share a cached
        // context. The matrix is the same on both sides, so only the range changes: full-range
        // luma 255 becomes 235. 1 << 16 is 1.0 in 16.16 fixed point, leaving contrast and
        // saturation alone.
        sws_setColorspaceDetails(sws.get(), bt601, fullRange ? 1 : 0, bt601, 0, 0, 1 << 16, 1 << 16);
        ff::Frame out = ff::makeFrame();
        out->format = AV_PIX_FMT_YUV420P;
        out->width = w;
        out->height = h;
        int rc = av_frame_get_buffer(out.get(), 0);
        if (rc < 0) return ff::error("camera frame", rc);
        rc = sws_scale(sws.get(), planes, strides, 0, h, out->data, out->linesize);
        if (rc < 0) return ff::error("camera frame", rc);
        SourceFrame frame;
        frame.format = PixelFormat::yuv420VideoRange;
        frame.width = w;
        frame.height = h;
        for (int i = 0; i < 3; ++i) {
            frame.planes[i] = out->data[i];
            frame.strides[i] = out->linesize[i];
        }
        frame.time = time;
        // The planes above point into this AVFrame, so they stay valid as long as a copy of
        // `keeper` lives.
        frame.keeper = std::shared_ptr<AVFrame>(out.release(), ff::FrameDeleter());
        return frame;
    }
};

CameraFrameDecoder::CameraFrameDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CameraFrameDecoder::~CameraFrameDecoder() = default;

Result<std::unique_ptr<CameraFrameDecoder>> CameraFrameDecoder::create(Input input, int width, int height, int yuyvStride) {
    if (width < 2 || height < 2) return Error("The camera reports no picture size.", "FFmpeg");
    ff::routeLogging();
    auto impl = std::make_unique<Impl>();
    impl->input = input;
    impl->width = width;
    impl->height = height;
    // A stride too short for a row is replaced: at width 1280, 0 becomes 2560, while a padded 2688
    // is kept.
    impl->stride = yuyvStride >= width * 2 ? yuyvStride : width * 2;
    if (input == Input::mjpeg) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (!codec) return Error("This FFmpeg has no Motion-JPEG decoder.", "FFmpeg");
        impl->codec.reset(avcodec_alloc_context3(codec));
        impl->codec->width = width;
        impl->codec->height = height;
        int rc = avcodec_open2(impl->codec.get(), codec, nullptr);
        if (rc < 0) return ff::error("can't open the Motion-JPEG decoder", rc);
        impl->packet = ff::makePacket();
        impl->decoded = ff::makeFrame();
    }
    return std::unique_ptr<CameraFrameDecoder>(new CameraFrameDecoder(std::move(impl)));
}

Result<SourceFrame> CameraFrameDecoder::decode(const uint8_t* data, size_t size, double time) {
    Impl& d = *impl_;
    if (d.input == Input::yuyv) {
        // The last row may come without its padding: 1280 x 720 at stride 2688 needs 2688 x 719 +
        // 2560 = 1935232 bytes.
        const size_t needed = size_t(d.stride) * size_t(d.height - 1) + size_t(d.width) * 2;
        if (size < needed) return Error("A camera picture arrived incomplete.", "FFmpeg");
        const uint8_t* planes[4] = {data, nullptr, nullptr, nullptr};
        int strides[4] = {d.stride, 0, 0, 0};
        return d.convert(planes, strides, AV_PIX_FMT_YUYV422, d.width, d.height, false, time);
    }
    av_packet_unref(d.packet.get());
    // The copy gives the decoder the zeroed padding it may read past the end of the data, which a
    // camera's buffer need not have.
    int rc = av_new_packet(d.packet.get(), int(size));
    if (rc < 0) return ff::error("camera frame", rc);
    std::memcpy(d.packet->data, data, size);
    rc = avcodec_send_packet(d.codec.get(), d.packet.get());
    if (rc < 0) return ff::error("camera picture", rc);
    av_frame_unref(d.decoded.get());
    rc = avcodec_receive_frame(d.codec.get(), d.decoded.get());
    if (rc < 0) return ff::error("camera picture", rc);
    const AVFrame* f = d.decoded.get();
    const bool full = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P ||
                      f->format == AV_PIX_FMT_YUVJ422P || f->format == AV_PIX_FMT_YUVJ444P;
    // Size and format come from the decoded picture, so a JPEG that differs from the size given to
    // create() keeps its own.
    return d.convert(f->data, f->linesize, AVPixelFormat(f->format), f->width, f->height, full, time);
}

}  // namespace travo
