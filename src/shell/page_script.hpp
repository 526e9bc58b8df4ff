#pragma once
// The script the main window runs at document start in every document it loads, local or
// remote. Remote pages may call no command; the script turns their requests for new windows,
// links aimed at other windows and bill prints into navigations of the main window to the
// sentinel hosts, which the navigation policy acts on.
#include <string>

const std::string& main_page_script();
