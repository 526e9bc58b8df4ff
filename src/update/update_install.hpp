#pragma once
// Installing the pending update: at once with a relaunch when the user agrees, or at exit.
#include "platform/app.hpp"
#include "platform/launch.hpp"
#include "update/update_runtime.hpp"

// The update dialog's completion; runs off the UI thread.
void on_update_answer(const UpdateRuntime& runtime, const platform::DialogAnswer& answer);

// Takes the pending update out and installs it; with `restart`, relaunches on success.
void install_pending(const UpdateRuntime& runtime, bool restart);

// The run-event handler's share: the exit installs a waiting update, without a relaunch.
void on_run_event(const UpdateRuntime& runtime, platform::RunEvent event);
