// The names of one folder in the order the platform enumerates them, which
// is the order a search meets them in.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

std::vector<std::string> NamesInWalkOrder(const std::filesystem::path& folder);
