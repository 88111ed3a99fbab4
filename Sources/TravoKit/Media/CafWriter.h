// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes AAC sound into a Core Audio Format (.caf) file: the 'desc', 'kuki' (the encoder's
// configuration as an MPEG-4 ES descriptor), 'data' and 'pakt' chunks. FFmpeg's caf muxer does not
// take AAC, while its demuxer reads these files back; the encoder is libavcodec's native AAC.
//
// Input is 48000 Hz, 32-bit float, one plane per channel (1 or 2 channels). The 'data' chunk grows
// as packets are encoded; finish() flushes the encoder, writes the packet table and fixes the data
// size. The packet table records the encoder's priming frames (1024): readers that decode the
// packets get that many frames of encoder delay first and skip them to be sample-exact.
//
// Thread-safety: none; one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "Base/Error.h"

namespace travo {

class CafWriter {
public:
    static constexpr int kSampleRate = 48000;

    // Creates (truncates) the file and writes the header chunks.
    static Result<std::unique_ptr<CafWriter>> create(const std::filesystem::path& path, int channels, int bitRate);
    ~CafWriter();  // finishes the file when finish() was not called
    CafWriter(const CafWriter&) = delete;
    CafWriter& operator=(const CafWriter&) = delete;

    // Appends `frames` frames; planes[c] points at `frames` floats of channel c. After a write to
    // the file fails (a full disk: the error's code is the errno), nothing more is written.
    Status write(const float* const* planes, int64_t frames);
    // Completes the file; after a failed write, repairs it from its packet log instead, so that it
    // plays up to the last packet that reached the file.
    Status finish();

    // The packet log beside `file` ("system.caf" -> "system.caf.packets").
    static std::filesystem::path packetLogPath(const std::filesystem::path& file);

    struct Repair {
        bool repaired = false;       // false: the file was complete already
        double durationSeconds = 0;  // of the repaired file, encoder delay excluded
    };
    // Makes a cut-short file readable again from its packet log: cuts a torn last packet, writes
    // the packet table and the data size, removes the log. A complete file is left as it is.
    static Result<Repair> repair(const std::filesystem::path& file);

    int channels() const;
    int64_t framesWritten() const;

private:
    struct State;
    explicit CafWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace travo
