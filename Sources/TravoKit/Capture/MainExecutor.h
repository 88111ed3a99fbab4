// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How engine objects that belong to the owner's main thread get back onto it: the owner hands in
// a function that runs a task there (a Qt queued call in the app, the CLI's own loop).

#include <functional>

namespace travo {

using MainExecutor = std::function<void(std::function<void()>)>;

}  // namespace travo
