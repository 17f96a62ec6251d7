#pragma once
// The window's own summary of an opened file, as it writes it to its log
// after the decoder's description: size, duration and one block per video
// or audio stream.
#include <string>
#include <vector>

class TCustomDecoder;

std::vector<std::string> FileSummaryLines(TCustomDecoder &decoder);
