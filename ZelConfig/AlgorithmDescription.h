#pragma once
// The Russian paragraph that describes one alarm rule in the rule lists.
#include <string>

#include "ZelHost/AlgCfgBlock.h"

// A pattern, not finished text: "%1" stands for the input, "%2" for the
// output, "%3" and "%4" for the rule's "on" and "off" values, which only the
// caller can name and scale. Lines are separated by line feeds.
std::wstring algorithmDescription(const AlgCfgBlock& block);
