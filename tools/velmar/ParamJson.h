// The parameters as JSON, in the form of the "parameters" object that
// "velmar check --json" prints:
//   {"width", "height", "rotation", "sphere_radius", "projection_distance",
//    "keystone": [[Ax, Ay], [Bx, By], [Cx, Cy]], "shear": [x, y], "scale": [x, y]}
#ifndef VELMAR_TOOL_PARAM_JSON_H
#define VELMAR_TOOL_PARAM_JSON_H

#include <velmarc.h>

#include <cstddef>
#include <string>

namespace velmar
{
namespace tool
{

// The most bytes of a JSON text of parameters: the cap of parameter files.
const std::size_t kMaxJsonBytes = 16u * 1024u * 1024u;

// Values before any source gives one: a 0 x 0 image, no rotation, no
// sphere, distance and plane 0, shear 0, scale 1.
inline velmar_parameters StartingValues()
{
    velmar_parameters values = {sizeof(velmar_parameters), 0, 0, 0.0f, 0, 0, {0, 0, 0, 0, 0, 0},
                                0.0f, 0.0f, 1.0f, 1.0f};
    return values;
}

// Which of the fifteen values a JSON text gave, by index of the name table.
struct SJsonValues
{
    bool bGiven[15] = {};
    velmar_parameters values = StartingValues();
};

// Reads strText: either the "parameters" object itself, or an object that
// holds one under "parameters" (the whole output of check --json; its other
// members are ignored). Any subset of the keys may be given. Integers must
// be whole numbers in the 32-bit range; reals are rounded to the nearest
// float from their decimal text, as the parameter reader rounds. False with
// a message for text that is not JSON, larger than kMaxJsonBytes or nested
// deeper than 64 levels, an unknown key (a member name is matched as a
// whole: "keystone.0.0" is no alias of a point), a value of the wrong type
// or shape (an array of the wrong length included), or a number out of
// range. A whole number written with a fraction or an exponent (640.0,
// 6.4e2) counts as one. Work and memory grow linearly with the text.
bool ParseParamJson(const std::string& strText, SJsonValues& json, std::string& strError);

} // namespace tool
} // namespace velmar

#endif
