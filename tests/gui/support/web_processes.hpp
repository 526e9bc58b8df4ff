#pragma once
// WebKit's web processes of a program: the children of its process that render its pages.
#include <sys/types.h>

#include <set>

namespace gui {

std::set<pid_t> web_processes_of(pid_t parent);

}  // namespace gui
