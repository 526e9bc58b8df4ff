#include "session/pulse.hpp"

void pulse_loop(platform::App&, std::shared_ptr<Alerts>) {}
