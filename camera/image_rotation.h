// How the photographs were turned when taken. Orientation undoes the turn
// while it estimates the vertical; the render options carry the choice.
#pragma once

namespace sw {

enum class ImageRotation : int { None = 0, Clockwise = 1, Anticlockwise = 2, UpsideDown = 3 };

}  // namespace sw
