#pragma once
// After a restart into a new version the process is the same, so the helper processes of the
// version before it are still its children; they end when their connections close, and nothing
// in the new image waits for them.

namespace platform::updater {

// Collects, on a thread of its own, every child that the process already has when it is called.
// Call it before anything is started: a fresh program has no children then, so each one found
// belongs to the image that ran before the restart.
void reap_inherited_children();

}  // namespace platform::updater
