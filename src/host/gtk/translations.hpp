#pragma once
// The program's translations: gettext catalogues of the text domain "velmora", installed under
// <datadir>/locale and found from the program's own folder, like its other private files.

#include <string>

namespace velmora::gtk {

inline constexpr const char* kTextDomain = "velmora";

// The folder that holds <language>/LC_MESSAGES/velmora.mo: the installed one beside the
// program's data, else the build tree's.
std::string locale_directory();

// Takes the user's locale from the environment and makes the program's texts (text::tr)
// come from its catalogues. Before anything is shown.
void install_translations();

}  // namespace velmora::gtk
