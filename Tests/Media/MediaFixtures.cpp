#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <sstream>

#include "TempDir.h"

namespace travo::test {

void ffmpeg(const std::string& args) {
    auto r = runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " 2>&1");
    ASSERT_EQ(r.status, 0) << "ffmpeg " << args << "\n" << r.out;
}

void makeVariableRateMovie(const std::filesystem::path& path, const std::string& codec, int frames, int width,
                           int height) {
    std::ostringstream args;
    args << "-f lavfi -i testsrc2=size=" << width << "x" << height << ":rate=30 -frames:v " << frames
         << " -vf \"settb=1/1000,setpts='(if(lt(N,10),N*0.1,1.5+(N-10)*0.05))/TB'\""
         << " -fps_mode passthrough -enc_time_base -1 -pix_fmt yuv420p -c:v " << codec
         << " -preset ultrafast -g 8 " << (codec == "libx265" ? "-x265-params log-level=error -tag:v hvc1 " : "")
         << "'" << path.string() << "'";
    ffmpeg(args.str());
}

std::vector<double> frameTimes(const std::filesystem::path& path) {
    auto r = runCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" +
                        path.string() + "'");
    std::vector<double> times;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) times.push_back(std::stod(line));
    return times;
}

std::string probe(const std::filesystem::path& path, const std::string& stream, const std::string& entry) {
    std::string select = stream.empty() ? "" : "-select_streams " + stream + " ";
    auto r = runCommand("ffprobe -v error " + select + "-show_entries " + entry +
                        " -of default=noprint_wrappers=1:nokey=1 '" + path.string() + "'");
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace travo::test
