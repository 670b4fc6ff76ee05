// The HTML pages of the world server.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "WorldStore.h"

namespace tw::world {

// &, <, >, " and ' as character references.
std::string HtmlEscape(std::string_view text);

// The world list: rank, name, score, note and date of every row given.
std::string RenderWorldPage(const std::vector<StoredScore>& rows);

// The publisher's home page (the game's Visit button).
std::string RenderHomePage();

}  // namespace tw::world
