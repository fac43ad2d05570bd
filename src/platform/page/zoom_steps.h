// The page zoom a window steps through with Ctrl+plus, Ctrl+minus and the Ctrl+wheel, as
// browsers do: fixed levels from 25 % to 500 %, Ctrl+0 back to 100 %.
#pragma once

namespace zaltor::shell {

inline constexpr double min_zoom = 0.25;
inline constexpr double max_zoom = 5.0;

enum class ZoomStep { in, out, reset };

// The level after `step` from `current`: the next level above (in) or below (out) it, a
// level between two fixed ones going to the nearer fixed one in that direction; the ends
// stay where they are.
double zoom_after(double current, ZoomStep step);

// A stored zoom made usable: a finite number within the levels' range, else 1.
double usable_zoom(double stored);

}  // namespace zaltor::shell
