// Reproducible texts for measuring and checking the link scan: a web page
// with many links, prose without any link, a long link list and a run of
// "http://". The same seed gives the same bytes on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class CorpusKind { kHtml, kProse, kUriList, kHttpRun };

inline constexpr CorpusKind kCorpusKinds[] = {CorpusKind::kHtml, CorpusKind::kProse,
                                              CorpusKind::kUriList, CorpusKind::kHttpRun};

inline constexpr std::uint64_t kCorpusSeed = 0x56454C554E4F52ULL;

// A short name, also the file's base name ("html", "prose", "uri-list", "http-run").
std::string_view CorpusName(CorpusKind kind);

// 8 MiB for the page, the prose and the list; 1 MiB for the run.
std::size_t CorpusDefaultSize(CorpusKind kind);

// A text of about size bytes (whole lines or blocks; the run is cut to
// exactly size).
//  - kHtml: an "HTML Format" payload (header lines, then markup) with
//    anchors whose queries hold "&amp;", images, magnet and rtsp links,
//    plain links in the text, style attributes and non-ASCII words.
//  - kProse: sentences in several languages, with colons but no link prefix.
//  - kUriList: a comment line, then one link per line, each ended by CR LF.
//  - kHttpRun: "see " followed by "http://" repeated, with no terminator.
std::string GenerateCorpus(CorpusKind kind, std::size_t size, std::uint64_t seed = kCorpusSeed);
