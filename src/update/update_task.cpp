#include "update/update_task.hpp"

void update_task(platform::App&) {}
