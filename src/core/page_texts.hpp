#pragma once
// The texts of the shell's own pages (the title bar, the offline and "stopped" pages) in the
// user's language. A page carries its English texts; when it is served, its empty texts
// block is filled with their translations, so that the page needs no request of its own
// (the offline page may make none) and shows English where nothing is filled in.

#include <string>
#include <string_view>

namespace velmora::page_texts {

// The block a page holds for its texts, exactly as written in the page.
inline constexpr std::string_view kEmptyBlock = R"(<script type="application/json" id="velmora-texts">{}</script>)";

// The largest count a page shows a counted text for (the offline page's countdown).
inline constexpr int kLargestCount = 60;

// A JSON object from each English text the page `page` (such as "offline.html") uses to its
// translation; a counted text maps to an array of its forms for the counts 0 to
// kLargestCount. "{}" for a page without texts.
std::string texts_json(std::string_view page);

// `html` with its empty texts block filled with texts_json(page); `html` unchanged when it
// has no such block.
std::string with_texts(std::string html, std::string_view page);

}  // namespace velmora::page_texts
