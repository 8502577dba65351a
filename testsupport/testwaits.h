#pragma once

// How long tests wait. A wait for an answer that must come ends as soon as it comes, so it can be
// long without slowing a passing run; it only bounds a failing one, and must hold on a loaded
// machine and under the sanitizers. A wait for an answer that must not come is the time a test
// gives it to show up anyway, and stays short.
namespace TestWaits {

// For answers that must come.
constexpr int kAnswerMs = 5000;
// For answers that must not come.
constexpr int kSilenceMs = 200;

static_assert(kAnswerMs >= 1500, "answers that must come get a long wait");

} // namespace TestWaits
