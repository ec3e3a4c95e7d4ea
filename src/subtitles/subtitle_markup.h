#pragma once
// The one markup rule of every subtitle source: Kate tracks carry plain text.
// Styling (SubRip and WebVTT tags, ASS override blocks) is dropped, line breaks
// are kept and carriage returns never reach the Kate text.

#include <string>
#include <string_view>

// SubRip text as plain text: tags such as <i>, </i>, <font color="red"> and
// ASS override blocks such as {\an8} are removed (a '<' or '{' that does not
// open one on the same line stays as it is), carriage returns are dropped.
std::string plain_subrip_text(std::string_view text);

// Every carriage return dropped.
void drop_carriage_returns(std::string &text);
