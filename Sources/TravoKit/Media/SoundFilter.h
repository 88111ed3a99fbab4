// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to the Media module: a libavfilter graph over 48 kHz planar float sound with one or
// more inputs ("[in0]", "[in1]", … in the description) and one output ("[out]"), pushed and
// pulled by the caller. The output is converted back to 48 kHz planar float with the channel
// count asked for, whatever the filters in between do.
//
// Thread-safety: one graph is used by one thread at a time.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/Error.h"

struct AVFilterGraph;
struct AVFilterContext;

namespace travo {

class SoundFilter {
public:
    static constexpr int kSampleRate = 48000;

    // `inputChannels[i]` channels on "[in<i>]"; `description` ends on "[out]".
    static Result<std::unique_ptr<SoundFilter>> make(const std::vector<int>& inputChannels, int outputChannels,
                                                     const std::string& description);
    ~SoundFilter();
    SoundFilter(const SoundFilter&) = delete;
    SoundFilter& operator=(const SoundFilter&) = delete;

    // Sends `count` samples of every channel (planes[c]) to input `input`; `count` 0 ends it.
    Status push(int input, const float* const* planes, int count);
    // Appends what the graph has ready to `out` (one vector per output channel); returns how
    // many samples came. After every input ended, `ended()` says when all has come out.
    Result<int> pull(std::vector<std::vector<float>>& out);
    bool ended() const { return ended_; }
    // The metadata of the last frame that came out (e.g. ebur128's "lavfi.r128.I").
    const std::map<std::string, std::string>& metadata() const { return metadata_; }

    // A runtime command to the filter named `target` (e.g. "afftdn"), as avfilter_graph_send_command.
    Status command(const std::string& target, const std::string& name, const std::string& argument);
    // The filter context called `name` in the description ("Parsed_<filter>_<n>"), or null.
    AVFilterContext* filter(const std::string& name) const;

private:
    SoundFilter() = default;
    struct GraphDeleter {
        void operator()(AVFilterGraph* g) const;
    };
    std::unique_ptr<AVFilterGraph, GraphDeleter> graph_;
    std::vector<AVFilterContext*> sources_;  // owned by the graph
    std::vector<int> channels_;
    std::vector<int64_t> pts_;
    AVFilterContext* sink_ = nullptr;
    int outputChannels_ = 0;
    bool ended_ = false;
    std::map<std::string, std::string> metadata_;
};

}  // namespace travo
