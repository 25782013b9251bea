#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/output_file.h"

namespace yelto::Media {

// What ffprobe reports of a movie: its length in seconds and which kinds of stream it holds.
struct MovieInfo {
    double duration = 0;
    bool hasVideo = false;
    bool hasAudio = false;
};

// Reads the movie at an absolute path through ffprobe. Throws YeltoError: notFound
// "파일이 없습니다: PATH" for a missing file, failed "영상을 열 수 없습니다: PATH (…)" when ffprobe
// cannot read it or finds no duration, failed "ffprobe를 실행할 수 없습니다." without ffprobe.
MovieInfo probeMovie(const std::filesystem::path& source);

// The "file://" URL of an absolute path, every byte outside the unreserved set and "/"
// percent-escaped.
std::string fileURL(const std::filesystem::path& path);

// The filter graph that trims each (start, end) of ranges out of input 0 and joins them in list
// order into [v] and, when the movie has audio, [a]. Upright pixels: ffmpeg has already turned
// a rotated recording by its display matrix.
std::string cutFilter(const std::vector<std::pair<double, double>>& ranges, const MovieInfo& info);

// Writes the ranges of source, joined in list order, to output (H.264 and AAC; MPEG-4 when the
// extension lower-cased is "mp4", else QuickTime) through ffmpeg, via a temporary file in
// output's folder renamed into place, so an existing file is replaced only by a complete movie.
// Runs at most a minute plus ten times the source's length. Throws YeltoError: usage
// "저장 경로가 폴더입니다: PATH" or "출력 경로가 원본과 같습니다." (nothing written), usage
// "남길 구간이 없어 영상을 만들 수 없습니다." for no ranges, failed "영상을 내보내지 못했습니다: …"
// when ffmpeg fails or times out, failed "ffmpeg를 실행할 수 없습니다." without ffmpeg.
void exportCut(const std::filesystem::path& source, const MovieInfo& info,
               const std::vector<std::pair<double, double>>& ranges, const std::filesystem::path& output);
// The same into a checked output place (its checks replace the ones above): a file made
// meanwhile is not replaced unless the place allows it.
void exportCut(const std::filesystem::path& source, const MovieInfo& info,
               const std::vector<std::pair<double, double>>& ranges, const OutputFile& output);

}  // namespace yelto::Media
